// The status of a push-service or topic-service reply, from its HTTP code.
//
//   Status status = GetAndRecordStatusFromHollyrunHttpCode(
//       "Ack", VPM_STREAM, http_code, network_delegate, metrics_delegate);
//
// | code                          | status                                  |
// |-------------------------------|-----------------------------------------|
// | 200                           | SUCCESS (nothing reported)              |
// | 400                           | INVALID_ARGUMENT                        |
// | 429                           | TEMPORARILY_UNAVAILABLE                 |
// | 401 to 499 other than 429     | AUTH_ERROR                              |
// | anything else (1xx, other 2xx,| TEMPORARILY_UNAVAILABLE, after the error|
// |   3xx, 5xx, 0, negative)      | line "Hollyrun %s got unexpected        |
// |                               | response code %d"                       |
//
// Every code other than 200 is first reported to the network delegate's
// RecordHollyrunHttpError with `kpm_implementation_type`, once. A code that is
// not positive is also a failed check "http_code > 0" (the exchange ended
// without a response code).
#ifndef QUARN_INVALIDATIONS_HOLLYRUN_STATUS_H_
#define QUARN_INVALIDATIONS_HOLLYRUN_STATUS_H_

#include <string>

#include "client/common/metrics_delegate.h"
#include "client/proto/invalidations.pb.h"
#include "dataservice/proto/status.pb.h"
#include "invalidations/network_delegate.h"

namespace quarn {
namespace invalidations {
namespace internal {

// `delegate_name` names the calling delegate in the log line only.
// REQUIRES: both delegates are valid.
zelto::ds::Status GetAndRecordStatusFromHollyrunHttpCode(
    const std::string& delegate_name,
    KpmImplementationType kpm_implementation_type, int http_code,
    NetworkDelegate* network_delegate, MetricsDelegate* metrics_delegate);

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn

#endif  // QUARN_INVALIDATIONS_HOLLYRUN_STATUS_H_
