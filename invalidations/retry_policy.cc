/*
 * Turns each result into its next step: the counting HandleStatus updates the shared counter and
 * either ends the road with on_failure or passes the status to the dispatching one, which resets
 * or grows the back-off delay, then runs a closure, posts retry or queues it for the network.
 */
#include "invalidations/retry_policy.h"

#include <utility>

#include "client/base/logging.h"

namespace quarn {
namespace invalidations {
namespace internal {

using zelto::ds::Status;

void HandleStatus(ExponentialBackoff* backoff, NetworkChangeNotifier* notifier,
                  Status status, const Closure& on_failure, Closure retry,
                  const Closure& on_success, bool reset_delay_on_success) {
  // Names the retries this step posts.
  QUARN_SITE_LOCATION_(retry_site);
  switch (status) {
    case zelto::ds::SUCCESS:
    case zelto::ds::CANCELLED:
      if (reset_delay_on_success) backoff->Reset();
      on_success();
      return;
    case zelto::ds::AUTH_ERROR:
      backoff->Reset();
      on_failure();
      return;
    case zelto::ds::UNAVAILABLE_WHILE_OFFLINE:
      // Offline, the delay is reset rather than grown, so the queued retry waits only for the
      // network and a later failure starts from the reset delay.
      if (!notifier->IsOnline()) {
        backoff->Reset();
        notifier->RunWhenOnline(std::move(retry));
        return;
      }
      backoff->ComputeNextDelay();
      backoff->Schedule(retry_site, std::move(retry));
      return;
    default:
      backoff->ComputeNextDelay();
      QUARN_LOG_ERROR("KPM failed with error %s, schedule retry",
                      zelto::ds::Status_Name(status).c_str());
      backoff->Schedule(retry_site, std::move(retry));
      return;
  }
}

void HandleStatus(ExponentialBackoff* backoff, NetworkChangeNotifier* notifier,
                  Status status, int64_t max_retries, int64_t* num_retries,
                  const Closure& on_failure, Closure retry,
                  const Closure& on_success, bool reset_delay_on_success) {
  switch (status) {
    case zelto::ds::SUCCESS:
    case zelto::ds::AUTH_ERROR:
    case zelto::ds::CANCELLED:
      *num_retries = 0;
      break;
    case zelto::ds::UNAVAILABLE_WHILE_OFFLINE:
      // Neither counted nor cleared, so waiting for the network spends no retries.
      break;
    default:
      // With max_retries 3, the first three counted failures raise the counter to 1, 2 and 3 and
      // are retried; the fourth finds 3 >= 3 and is final. A limit of 0 makes the first counted
      // failure final.
      if (max_retries != -1 && *num_retries >= max_retries) {
        QUARN_LOG_ERROR(
            "KPM failed with error %s and exceeded maximum number of retries "
            "(%lld), stop",
            zelto::ds::Status_Name(status).c_str(),
            static_cast<long long>(max_retries));
        *num_retries = 0;
        backoff->Reset();
        on_failure();
        return;
      }
      ++*num_retries;
      break;
  }
  HandleStatus(backoff, notifier, status, on_failure, std::move(retry),
               on_success, reset_delay_on_success);
}

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
