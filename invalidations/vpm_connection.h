// The connection transport: device credentials from a check-in, a push token
// for them from a registration, a long-lived GET whose body is a stream of
// binary StreamBody records, and binary acknowledgements.
//
//   std::unique_ptr<KpmImplementation> transport = CreateVpmConnection(
//       web_api_key, app_identifier, authorized_entity, connection_base_uri,
//       checkin_base_uri, registration_base_uri, token_ttl_secs,
//       network_delegate, metrics_delegate, http_client);
//
// Requests (all through the host's HttpClient; a header value with CR or LF
// is refused, see execute_request.h):
//   - check-in: POST checkin_base_uri + "/checkin", "application/json", body
//     "{'checkin': {}, 'version': 3}";
//   - registration: POST registration_base_uri + "/register", headers
//     "Authorization" "PidLogin <client_id>:<security_token>" and
//     "Content-Type" "application/x-www-form-urlencoded", body
//     RegistrationForm (vpm_connection_register.h); unregistration is the
//     same with "&delete=1" appended;
//   - downstream: GET connection_base_uri + "/v1alpha1:connectDownstream",
//     idle limit 7200 s, and acknowledgement: POST connection_base_uri +
//     "/v1alpha1:ack" with a binary AckRequest; both with ConnectionHeaders
//     (vpm_connection_downstream.h).
// The base URIs are used as given: nothing is added, escaped or normalised.
//
// Auth data: the credentials come from the check-in; the token from the
// registration, with its creation time (SystemTimeMs when the reply was
// read). Auth data is reusable while all three credential fields and the token
// are non-empty and SystemTimeMs() < creation_time_ms + token_ttl_secs * 1000
// (64-bit, wrapping as two's complement; at exactly the sum the token has
// expired).
//
// Operations (see KpmImplementation for the common contract):
//   - Initialize: with complete credentials in `partial_auth_data`, registers
//     them at once for a new token (the token given is never reused);
//     otherwise checks in first and registers the new credentials from inside
//     the check-in's completion. The callback receives SUCCESS with the
//     credentials and the new token; a failed check-in its status and empty
//     auth data; a failed registration its status, the credentials used and an
//     empty token. Failures other than the host's transport failures are
//     INVALID_ARGUMENT, whatever the response code.
//   - PurgeAuthData: unregisters complete credentials (SUCCESS only for a
//     registration reply); without complete credentials it reports SUCCESS
//     before returning and sends nothing.
//   - Connect and Ack: see MakeDownstreamDelegate and
//     MakeConnectionAckDelegate (vpm_connection_downstream.h).
//
// Lifetime: the texts are copied; `network_delegate`, `metrics_delegate` and
// `http_client` are borrowed and must outlive the transport and every
// delegate it hands to the host. A check-in that completes after the
// transport is destroyed registers nothing and reports nothing.
//
// Thread-safety: none (see KpmImplementation).
#ifndef QUARN_INVALIDATIONS_VPM_CONNECTION_H_
#define QUARN_INVALIDATIONS_VPM_CONNECTION_H_

#include <cstdint>
#include <memory>
#include <string>

#include "client/common/http_client.h"
#include "client/common/metrics_delegate.h"
#include "invalidations/kpm_implementation.h"
#include "invalidations/network_delegate.h"

namespace quarn {
namespace invalidations {
namespace internal {

std::unique_ptr<KpmImplementation> CreateVpmConnection(
    const std::string& web_api_key, const std::string& app_identifier,
    const std::string& authorized_entity,
    const std::string& connection_base_uri, const std::string& checkin_base_uri,
    const std::string& registration_base_uri, int64_t token_ttl_secs,
    NetworkDelegate* network_delegate, MetricsDelegate* metrics_delegate,
    HttpClient* http_client);

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn

#endif  // QUARN_INVALIDATIONS_VPM_CONNECTION_H_
