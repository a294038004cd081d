// The push-notification manager's retry policy: what happens to each result
// that the connection manager hands back.
//
// Two steps, both named HandleStatus:
//  - the counting step, for the initialize, connect and notification roads,
//    which share one retry counter and apply the host's retry limit, then
//    hands over to
//  - the dispatching step, used directly by topic subscriptions and purges,
//    which never count.
//
//   internal::HandleStatus(&backoff, &notifier, status, max_retries,
//                          &num_retries, /*on_failure=*/report,
//                          /*retry=*/connect_again, /*on_success=*/deliver);
//
// The dispatching step, by status:
//   SUCCESS, CANCELLED          reset the delay, run on_success
//   AUTH_ERROR                  reset the delay, run on_failure
//   UNAVAILABLE_WHILE_OFFLINE   when the notifier says offline: reset the delay
//                               and queue `retry` until the network is back;
//                               otherwise post `retry` after the next delay
//   anything else               log "KPM failed with error <name>, schedule
//                               retry" and post `retry` after the next delay
// The counting step first sets the counter to 0 for SUCCESS, AUTH_ERROR and
// CANCELLED, leaves it for UNAVAILABLE_WHILE_OFFLINE, and counts every other
// status; a counted status that finds the counter at the limit (unless the
// limit is -1) is final: it logs, zeroes the counter, resets the delay and runs
// on_failure instead of dispatching.
//
// Steps run inside the call or later (posted through the back-off timer, or
// from the notifier's online report); the caller guards them against its own
// destruction. Every exception a step throws propagates; the counter and the
// delay are updated before any step runs.
//
// Thread-safety: none; the manager's single sequence.
#ifndef QUARN_INVALIDATIONS_RETRY_POLICY_H_
#define QUARN_INVALIDATIONS_RETRY_POLICY_H_

#include <cstdint>

#include "client/base/closure.h"
#include "client/base/exponential_backoff.h"
#include "client/base/network_change_notifier.h"
#include "dataservice/proto/status.pb.h"

namespace quarn {
namespace invalidations {
namespace internal {

// The dispatching step (see the file comment). `backoff` and `notifier` are
// borrowed for the call. `reset_delay_on_success` false keeps the current delay
// on SUCCESS and CANCELLED: the manager uses it for a registration that follows
// a refused connection with freshly issued auth data, so that a service that
// keeps issuing tokens and refusing the stream is retried with a growing delay.
void HandleStatus(ExponentialBackoff* backoff, NetworkChangeNotifier* notifier,
                  zelto::ds::Status status, const Closure& on_failure,
                  Closure retry, const Closure& on_success,
                  bool reset_delay_on_success = true);

// The counting step (see the file comment). `max_retries` -1 means no limit;
// any other negative limit makes every counted failure final. `num_retries` is
// updated in place.
void HandleStatus(ExponentialBackoff* backoff, NetworkChangeNotifier* notifier,
                  zelto::ds::Status status, int64_t max_retries,
                  int64_t* num_retries, const Closure& on_failure,
                  Closure retry, const Closure& on_success,
                  bool reset_delay_on_success = true);

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn

#endif  // QUARN_INVALIDATIONS_RETRY_POLICY_H_
