// A joiner for N results: hands out N result callbacks and runs one final
// callback with all results, in callback order, once every callback has
// reported.
//
//   auto all = internal::PromiseAllInvoker<bool>::Create();
//   StartA(all->NewCallback());
//   StartB(all->NewCallback());
//   all->Then([](std::vector<bool> results) { ... });  // results[0] from A
//
// Hand out every callback before calling Then; results may arrive before or
// after it. Each callback keeps the joiner alive. The final callback runs once:
// results that arrive after it ran are stored and counted, and call nothing.
//
// Thread-safety: none. The callbacks, Then and the final callback must run on
// one sequence.
#ifndef QUARN_CLIENT_BASE_PROMISE_ALL_H_
#define QUARN_CLIENT_BASE_PROMISE_ALL_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "client/base/closure.h"

namespace quarn {
namespace internal {

template <typename T>
class PromiseAllInvoker
    : public std::enable_shared_from_this<PromiseAllInvoker<T>> {
 public:
  static std::shared_ptr<PromiseAllInvoker> Create() {
    return std::shared_ptr<PromiseAllInvoker>(new PromiseAllInvoker());
  }

  PromiseAllInvoker(const PromiseAllInvoker&) = delete;
  PromiseAllInvoker& operator=(const PromiseAllInvoker&) = delete;

  // A callback whose result lands at the next index (0, 1, ...).
  std::function<void(T)> NewCallback() {
    const uint32_t index = expected_++;
    using Method = void (PromiseAllInvoker::*)(uint32_t, T);
    return Function<void(T)>(
        std::make_shared<MethodInvokerImpl<
            void(T), std::shared_ptr<PromiseAllInvoker>, Method, uint32_t>>(
            &PromiseAllInvoker::OnResult, this->shared_from_this(), index));
  }

  // Records `value` as the result of callback `index`.
  void OnResult(uint32_t index, T value) {
    ++received_;
    if (results_.size() < static_cast<size_t>(index) + 1) {
      results_.resize(static_cast<size_t>(index) + 1, T());
    }
    results_[index] = std::move(value);
    MaybeRun();
  }

  // Sets the final callback (replacing an earlier one) and runs it at once when
  // every callback handed out has reported (also when none was handed out).
  void Then(std::function<void(std::vector<T>)> on_all) {
    on_all_ = std::move(on_all);
    if (results_.size() < expected_) results_.resize(expected_, T());
    MaybeRun();
  }

  // For inspection: callbacks handed out, results received, results held.
  uint32_t expected() const { return expected_; }
  uint32_t received() const { return received_; }
  const std::vector<T>& results() const { return results_; }

 private:
  PromiseAllInvoker() = default;

  void MaybeRun() {
    if (received_ != expected_ || !on_all_) return;
    // Moved out first, so the callback may drop the last reference to this
    // object.
    std::function<void(std::vector<T>)> on_all = std::move(on_all_);
    std::vector<T> results = std::move(results_);
    on_all_ = nullptr;
    results_.clear();
    on_all(std::move(results));
  }

  uint32_t expected_ = 0;
  uint32_t received_ = 0;
  std::vector<T> results_;
  std::function<void(std::vector<T>)> on_all_;
};

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_CLIENT_BASE_PROMISE_ALL_H_
