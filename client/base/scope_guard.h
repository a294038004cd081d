// State that must be restored when a call into the host throws, said once at
// the place it is set up.
//
//   busy_ = true;
//   OnThrow restore([&] { busy_ = false; });  // nothing was started
//   host_->Start(...);                        // may throw
//
// OnThrow runs its action only when its scope is left by an exception (the
// exception then propagates); a normal exit, return included, leaves the
// state as the call made it. For work that must run after a call whether it
// returned or threw, and that may throw itself, use CallCatching: an action
// run during unwinding must not throw.
#ifndef QUARN_CLIENT_BASE_SCOPE_GUARD_H_
#define QUARN_CLIENT_BASE_SCOPE_GUARD_H_

#include <exception>
#include <utility>

namespace quarn {

// Runs `restore` when the scope is left by an exception thrown after its
// construction. REQUIRES: `restore` does not throw (it runs during unwinding).
template <typename Restore>
class OnThrow {
 public:
  explicit OnThrow(Restore restore)
      : restore_(std::move(restore)), exceptions_(std::uncaught_exceptions()) {}
  OnThrow(const OnThrow&) = delete;
  OnThrow& operator=(const OnThrow&) = delete;
  ~OnThrow() {
    if (std::uncaught_exceptions() > exceptions_) restore_();
  }

 private:
  Restore restore_;
  const int exceptions_;
};

// Calls `call` and returns the exception it threw, or null when it returned:
// the caller finishes its work and then rethrows it
// (std::rethrow_exception), so that the exception still reaches the host.
template <typename Call>
std::exception_ptr CallCatching(Call&& call) {
  try {
    std::forward<Call>(call)();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

}  // namespace quarn

#endif  // QUARN_CLIENT_BASE_SCOPE_GUARD_H_
