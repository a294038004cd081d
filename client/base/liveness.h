// Liveness tokens for work that an object hands out.
//
// Closures posted to the host's executor, request delegates held by the host
// and callbacks given to the host or a timer outlive the object that made them
// whenever the host keeps them after dropping it. Each of them carries a weak
// watcher of its owner's token and does nothing once the owner is gone:
//
//   class Manager {
//    public:
//     ~Manager() { liveness_.Invalidate(); }
//     void Later() {
//       PostTask(executor_, location, liveness_.Guard([this] { Retry(); }));
//     }
//    private:
//     LivenessToken liveness_;
//   };
//
// An owner calls Invalidate first thing in its destructor, so that work that
// runs while its members are being destroyed already sees it gone.
//
// Thread-safety: none; the owner and its watchers live on one sequence.
#ifndef QUARN_CLIENT_BASE_LIVENESS_H_
#define QUARN_CLIENT_BASE_LIVENESS_H_

#include <memory>
#include <type_traits>
#include <utility>

namespace quarn {

// A weak view of a LivenessToken; a plain, copyable value.
class LivenessWatcher {
 public:
  LivenessWatcher() = default;
  explicit LivenessWatcher(std::weak_ptr<const void> token)
      : token_(std::move(token)) {}

  // True while the token that made this watcher exists and is not invalidated.
  bool IsAlive() const { return !token_.expired(); }

 private:
  std::weak_ptr<const void> token_;
};

// Wraps a callable: calls it only while the watched owner is alive; otherwise
// does nothing and returns a value-initialised result (false, 0, empty).
template <typename F>
class LivenessGuarded {
 public:
  LivenessGuarded(LivenessWatcher watcher, F callable)
      : watcher_(std::move(watcher)), callable_(std::move(callable)) {}

  template <typename... A>
  auto operator()(A&&... args) -> std::invoke_result_t<F&, A&&...> {
    using Result = std::invoke_result_t<F&, A&&...>;
    if (!watcher_.IsAlive()) {
      if constexpr (std::is_void_v<Result>) {
        return;
      } else {
        return Result();
      }
    }
    return callable_(std::forward<A>(args)...);
  }

 private:
  LivenessWatcher watcher_;
  F callable_;
};

// The owner's side: alive from construction until Invalidate or destruction.
// Neither copied nor moved, so that a token always belongs to one owner.
class LivenessToken {
 public:
  LivenessToken() : token_(std::make_shared<char>(0)) {}
  LivenessToken(const LivenessToken&) = delete;
  LivenessToken& operator=(const LivenessToken&) = delete;

  // Every watcher reports dead from now on.
  void Invalidate() { token_.reset(); }

  LivenessWatcher Watch() const { return LivenessWatcher(token_); }

  // `callable` wrapped so that it does nothing once the owner is gone.
  template <typename F>
  LivenessGuarded<F> Guard(F callable) const {
    return LivenessGuarded<F>(Watch(), std::move(callable));
  }

 private:
  std::shared_ptr<char> token_;
};

}  // namespace quarn

#endif  // QUARN_CLIENT_BASE_LIVENESS_H_
