// The connection transport's check-in and registration exchanges: the request
// bodies, the request delegates that read the replies, and the masking of the
// replies where they are logged.
//
// The transport (vpm_connection.cc) builds each request and hands it to the
// host with one of these delegates:
//
//   ExecuteRequest(http_client, checkin_request,
//                  MakeCheckinDelegate(network, metrics, on_credentials),
//                  owner, /*body_secrets=*/{});
//   const std::string form =
//       RegistrationForm(credentials, app_identifier, sender, false);
//   ExecuteRequest(http_client, register_request,
//                  MakeRegisterDelegate(network, metrics, form, on_token),
//                  owner, RegistrationFormSecrets(credentials));
//
// Neither delegate maps its response code to a status or reports it to the
// network delegate: a transport failure is passed on unchanged, every other
// failure is INVALID_ARGUMENT. Replies are logged only on failure, and only
// with the credentials and tokens in them masked.
#ifndef QUARN_INVALIDATIONS_VPM_CONNECTION_REGISTER_H_
#define QUARN_INVALIDATIONS_VPM_CONNECTION_REGISTER_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/common/http_delegate.h"
#include "client/common/metrics_delegate.h"
#include "client/proto/invalidations.pb.h"
#include "dataservice/proto/status.pb.h"
#include "invalidations/network_delegate.h"

namespace quarn {
namespace invalidations {
namespace internal {

// The check-in request's whole body, sent as "application/json" (the service
// reads it with single quotes; 29 bytes).
inline constexpr char kCheckinBody[] = "{'checkin': {}, 'version': 3}";

// The status and the credentials obtained (empty on failure).
using CheckinCallback =
    std::function<void(zelto::ds::Status, const KpmCredentials&)>;
// The status and the token obtained (empty on failure).
using RegisterCallback =
    std::function<void(zelto::ds::Status, const KpmToken&)>;

// True when client id, security token and version info are all non-empty and
// can be sent in a header value (visible ASCII and spaces only). Other
// credentials are of no use: a check-in reply carrying them is refused, and
// the transport checks in afresh instead of registering or connecting with
// stored ones.
bool CredentialsComplete(const KpmCredentials& credentials);

// The delegate of a check-in (body kCheckinBody). At completion `callback`
// runs once: with the transport status when it is not SUCCESS; with
// INVALID_ARGUMENT after an error line when the code is neither 200 nor 201,
// the reply is not JSON, or it lacks a non-empty "pellam_id",
// "security_token" or "version_info" (a member that is an array or an object,
// or a reply that is no object, counts as lacking); otherwise with SUCCESS and
// client_id = "pellam_id", security_token and version_info, each read as
// JsonCpp's asString reads it (a number as its decimal text). Both pointers
// are borrowed and must outlive the delegate.
std::unique_ptr<HttpDelegate> MakeCheckinDelegate(
    NetworkDelegate* network_delegate, MetricsDelegate* metrics_delegate,
    CheckinCallback callback);

// The delegate of a registration or unregistration whose body is `body`. At
// completion `callback` runs once: with the transport status when it is not
// SUCCESS; with INVALID_ARGUMENT after an error line when the code is neither
// 200 nor 201 or the reply is not a registration reply (see
// ParseRegistrationReply); otherwise with SUCCESS and a token whose value is
// the reply's token and whose creation time is SystemTimeMs() at completion.
// Both pointers are borrowed and must outlive the delegate.
std::unique_ptr<HttpDelegate> MakeRegisterDelegate(
    NetworkDelegate* network_delegate, MetricsDelegate* metrics_delegate,
    std::string body, RegisterCallback callback);

// The registration form, sent as "application/x-www-form-urlencoded":
//   "&device=" client_id "&info=" version_info "&app=" app_identifier
//   "&sender=" authorized_entity "&X-scope=*" ["&delete=1"]
// It begins with "&" (an empty first pair). Each value is percent-encoded:
// every byte other than an ASCII letter, digit, '-', '.', '_' or '~' becomes
// '%' and two upper-case hex digits, so that no value can add or change a
// field; letters and digits go out as they are.
std::string RegistrationForm(const KpmCredentials& credentials,
                             const std::string& app_identifier,
                             const std::string& authorized_entity,
                             bool unregister);

// The values of RegistrationForm(credentials, ...) that must never be logged:
// the client id and the version info, as they are and as the form carries
// them (the security token goes in the request's Authorization header).
std::vector<std::string> RegistrationFormSecrets(
    const KpmCredentials& credentials);

// True when the whole of `body` is "token=" followed by at least one byte and
// no line feed or carriage return; `*token` is then everything after
// "token=" (equals signs and ampersands included). `*token` is untouched
// otherwise. REQUIRES: `token` is not null.
bool ParseRegistrationReply(const std::string& body, std::string* token);

// A check-in reply as it may be logged: the value of every "pellam_id" and
// "version_info" member (JSON or form shape, letters of the key written as
// themselves or as JSON escapes; the value a quoted string, a bare run up to
// ',', ';', '&', '}', ']' or white space, or an object, an array or an
// unclosed comment, which hides the rest of the text; comments before it
// are hidden with it) becomes "<redacted>", and so does every value
// MaskSecretsInReply hides (the security token among them).
std::string MaskCheckinReply(const std::string& reply);

// A registration reply as it may be logged: after every "token=" the text up
// to the end of its line becomes "<redacted>" (the token of a registration
// reply runs to the end of the line, '&' and '=' included), and so does every
// value MaskSecretsInReply hides.
std::string MaskRegistrationReply(const std::string& reply);

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn

#endif  // QUARN_INVALIDATIONS_VPM_CONNECTION_REGISTER_H_
