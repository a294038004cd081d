// The connection transport's downstream request and acknowledgements: the
// headers both carry, the streaming delegate that turns the binary body into
// data messages, and the acknowledgement's body and delegate.
//
// The transport (vpm_connection.cc) builds each request and hands it to the
// host with one of these delegates:
//
//   request.headers = ConnectionHeaders(web_api_key, auth_data.credentials);
//   ExecuteRequest(http_client, request,
//                  MakeDownstreamDelegate(network, metrics, on_connected,
//                                         should_stop, on_message, on_drain,
//                                         on_error),
//                  owner, {auth_data.token.value()});
//
// Thread-safety: none; the host calls the delegates one call at a time from
// one sequence, and every callback runs inside such a call.
#ifndef QUARN_INVALIDATIONS_VPM_CONNECTION_DOWNSTREAM_H_
#define QUARN_INVALIDATIONS_VPM_CONNECTION_DOWNSTREAM_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/common/http_delegate.h"
#include "client/common/metrics_delegate.h"
#include "client/proto/invalidations.pb.h"
#include "invalidations/kpm_implementation.h"
#include "invalidations/network_delegate.h"

namespace quarn {
namespace invalidations {
namespace internal {

// "checkin " + client_id + ":" + security_token + " " + version_info, the
// texts as they are; empty fields keep their separators.
std::string CheckinAuthorization(const KpmCredentials& credentials);

// The three headers of both connection-service requests, in order:
// "X-Corv-Api-Key" (`web_api_key`, also when empty), "Authorization"
// (CheckinAuthorization) and "Content-Type" "application/x-protobuf".
std::vector<std::pair<std::string, std::string>> ConnectionHeaders(
    const std::string& web_api_key, const KpmCredentials& credentials);

// The binary AckRequest acknowledging `message_id`: "abc" gives the seven
// bytes 0A 05 0A 03 61 62 63, "" gives 0A 00.
std::string AckRequestBody(const std::string& message_id);

// The delegate of the downstream GET, with the callbacks of
// KpmImplementation::Connect:
//   - each response code is mapped (VPM_CONNECTION, recorded with the network
//     delegate when not 200) and the status goes to `connected_callback`;
//   - the body is split into StreamBody records (StreamBodyReader); each
//     `messages` entry that is a ConnectDownstreamResponse holding a message
//     reaches `message_callback` with its id, its topic and its data map as a
//     JSON object of strings (null for an empty map); an entry that does not
//     parse is logged and skipped, one without a message is skipped;
//   - 10001 bytes held without a record log an error line and have the host
//     cancel the request; nothing that arrives afterwards is read;
//   - `should_stop_callback` answers the host's cancellation polls;
//   - at completion one closing callback runs: `drain_callback` when the
//     transport status and the last response code's status are SUCCESS,
//     `error_callback` otherwise with the transport status, or else the
//     response status (UNKNOWN_STATUS when no code came). A request that the
//     delegate had cancelled for its size ends with TEMPORARILY_UNAVAILABLE
//     whatever the host reports, unless `should_stop_callback` had also asked
//     for the cancel.
// Both pointers are borrowed and must outlive the delegate.
std::unique_ptr<HttpDelegate> MakeDownstreamDelegate(
    NetworkDelegate* network_delegate, MetricsDelegate* metrics_delegate,
    KpmImplementation::StatusCallback connected_callback,
    KpmImplementation::ShouldStopCallback should_stop_callback,
    KpmImplementation::MessageCallback message_callback,
    KpmImplementation::DrainCallback drain_callback,
    KpmImplementation::StatusCallback error_callback);

// The delegate of an acknowledgement with body `body`. At completion
// `callback` runs once: with the transport status when it is not SUCCESS;
// otherwise with the response code mapped (VPM_CONNECTION, recorded with the
// network delegate when not 200), after the error line "Ack failure %s %s"
// when that is not SUCCESS. Both pointers are borrowed and must outlive the
// delegate.
std::unique_ptr<HttpDelegate> MakeConnectionAckDelegate(
    NetworkDelegate* network_delegate, MetricsDelegate* metrics_delegate,
    std::string body, KpmImplementation::StatusCallback callback);

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn

#endif  // QUARN_INVALIDATIONS_VPM_CONNECTION_DOWNSTREAM_H_
