#include "invalidations/hollyrun_status.h"

#include "client/base/logging.h"
#include "client/common/check.h"

namespace quarn {
namespace invalidations {
namespace internal {

zelto::ds::Status GetAndRecordStatusFromHollyrunHttpCode(
    const std::string& delegate_name,
    KpmImplementationType kpm_implementation_type, int http_code,
    NetworkDelegate* network_delegate, MetricsDelegate* metrics_delegate) {
  QUARN_CHECK(metrics_delegate, http_code > 0);
  if (http_code == 200) return zelto::ds::SUCCESS;
  network_delegate->RecordHollyrunHttpError(kpm_implementation_type, http_code);
  if (http_code == 400) return zelto::ds::INVALID_ARGUMENT;
  if (http_code == 429) return zelto::ds::TEMPORARILY_UNAVAILABLE;
  if (http_code >= 401 && http_code <= 499) return zelto::ds::AUTH_ERROR;
  QUARN_LOG_ERROR("Hollyrun %s got unexpected response code %d",
                  delegate_name.c_str(), http_code);
  return zelto::ds::TEMPORARILY_UNAVAILABLE;
}

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
