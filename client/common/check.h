// Failed internal checks.
//
// QUARN_CHECK states a condition that must hold. When it does not, the check is
// reported to the metrics delegate, logged at kError and then the code goes on:
// a failed check never stops the operation, returns early or reports an error.
//
//   QUARN_CHECK(metrics_delegate_, http_code > 0);
//
// On failure, in this order:
//   1. `metrics_delegate->RecordAssertion(site)` with the site's code
//      location (built once per site, thread-safely);
//   2. the line "Assertion failed: http_code > 0" at kError through the
//      usual log-site pattern (written when the file's threshold is kError
//      or lower);
//   3. if `metrics_delegate->break_on_failed_check()`, a breakpoint trap
//      (SIGTRAP), but only while a debugger is attached: without one the
//      trap would end the process, and a failed check must never stop the
//      operation.
// A condition that holds calls nothing and logs nothing.
//
// REQUIRES: `metrics_delegate` (a MetricsDelegate*) is not null; it is
// evaluated once, and only when the condition fails. Thread-safety: takes no
// lock of its own; RecordAssertion runs on the calling thread.
#ifndef QUARN_CLIENT_COMMON_CHECK_H_
#define QUARN_CLIENT_COMMON_CHECK_H_

#include "client/base/location.h"
#include "client/base/logging.h"
#include "client/common/metrics_delegate.h"

namespace quarn {
namespace internal {

// Raises SIGTRAP when a debugger is attached to the process; otherwise does
// nothing.
void BreakIntoDebuggerIfAttached();

}  // namespace internal
}  // namespace quarn

#define QUARN_CHECK(metrics_delegate, condition)                 \
  do {                                                           \
    if (!(condition)) {                                          \
      ::quarn::MetricsDelegate* const quarn_check_delegate_ =    \
          (metrics_delegate);                                    \
      QUARN_SITE_LOCATION_(quarn_check_site_);                   \
      quarn_check_delegate_->RecordAssertion(quarn_check_site_); \
      QUARN_LOG_ERROR("Assertion failed: %s", #condition);       \
      if (quarn_check_delegate_->break_on_failed_check()) {      \
        ::quarn::internal::BreakIntoDebuggerIfAttached();        \
      }                                                          \
    }                                                            \
  } while (false)

#endif  // QUARN_CLIENT_COMMON_CHECK_H_
