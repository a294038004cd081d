// The push transport, as the connection manager sees it.
//
// The connection manager owns exactly one KpmImplementation for its whole life
// and talks to the push service only through it. A transport never calls the
// manager except through the callbacks passed to each operation; every
// exchange is an HTTP request handed to the host's HttpClient with a request
// delegate of the transport's own, and results come back later, from inside
// the host's calls to that delegate.
//
//   std::unique_ptr<KpmImplementation> transport = CreateVpmStream(
//       authorized_entity, base_uri, token_ttl_secs, network_delegate,
//       metrics_delegate, http_client);
//   if (!transport->CanReuseAuthData(auth_data)) {
//     transport->Initialize(auth_data, [](Status status,
//                                         const KpmAuthData& new_auth_data) {
//       ...
//     });
//   }
//
// Every operation returns before any request it starts has completed, and
// calls none of its callbacks itself, except PurgeAuthData, whose callback
// may run before it returns (the stream transport answers at once). A
// precondition that a caller breaks is a failed internal check (reported to
// the metrics delegate and logged); the operation goes on all the same.
//
// Thread-safety: none. The manager calls the operations, and the host calls
// the delegates, one call at a time from one sequence; every callback runs on
// that sequence.
#ifndef QUARN_INVALIDATIONS_KPM_IMPLEMENTATION_H_
#define QUARN_INVALIDATIONS_KPM_IMPLEMENTATION_H_

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/common/http_client.h"
#include "client/common/metrics_delegate.h"
#include "dataservice/proto/status.pb.h"
#include "invalidations/auth_data.h"
#include "invalidations/network_delegate.h"

namespace quarn {
namespace invalidations {
namespace internal {

class KpmImplementation {
 public:
  // Status and the auth data obtained (empty auth data on failure for the
  // stream transport).
  using InitializeCallback =
      std::function<void(zelto::ds::Status, const KpmAuthData&)>;
  using StatusCallback = std::function<void(zelto::ds::Status)>;
  // Polled whenever the host asks whether to cancel the streaming request.
  using ShouldStopCallback = std::function<bool()>;
  // One data message: its id, its topic (the sender, on the stream transport)
  // and its data.
  using MessageCallback =
      std::function<void(const std::string& message_id,
                         const std::string& topic, const Json::Value& data)>;
  using DrainCallback = std::function<void()>;

  virtual ~KpmImplementation();

  // Whether `auth_data` is complete enough to connect and acknowledge with,
  // so that no Initialize is needed. No request, no side effect.
  virtual bool CanReuseAuthData(const KpmAuthData& auth_data) const = 0;

  // Obtains new auth data from the service, starting from
  // `partial_auth_data`. REQUIRES: !CanReuseAuthData(partial_auth_data).
  // `callback` runs once, when the transport's last request for it has
  // completed: with SUCCESS and auth data that CanReuseAuthData accepts, or
  // with the failure status and the auth data the transport holds then.
  virtual void Initialize(const KpmAuthData& partial_auth_data,
                          InitializeCallback callback) = 0;

  // Opens the long-lived streaming request. REQUIRES:
  // CanReuseAuthData(auth_data). While the request lives:
  //   - `connected_callback` runs each time the host reports a response code,
  //     with the status the code maps to (SUCCESS for 200);
  //   - `should_stop_callback` is polled each time the host asks whether to
  //     cancel; true has the host cancel the request;
  //   - `message_callback` runs once per data message, in stream order;
  //   - when the host completes the request, exactly one closing callback
  //     runs, once: `drain_callback` when the service ended the stream in
  //     order (transport and response status both SUCCESS), `error_callback`
  //     otherwise. A request that the transport's delegate cancelled itself
  //     (too much data buffered, a termination message) ends with
  //     `error_callback(TEMPORARILY_UNAVAILABLE)`, whatever the host's
  //     completion; a request cancelled because `should_stop_callback`
  //     answered true ends with the status the host completes it with.
  // No callback of the request runs after the closing one.
  virtual void Connect(const KpmAuthData& auth_data,
                       StatusCallback connected_callback,
                       ShouldStopCallback should_stop_callback,
                       MessageCallback message_callback,
                       DrainCallback drain_callback,
                       StatusCallback error_callback) = 0;

  // Acknowledges the message `message_id`. REQUIRES:
  // CanReuseAuthData(auth_data). `callback` runs once, when the request
  // completes, with SUCCESS or the failure status.
  virtual void Ack(const KpmAuthData& auth_data, const std::string& message_id,
                   StatusCallback callback) = 0;

  // Withdraws `auth_data` at the service where the transport has something to
  // withdraw. `callback` runs once with the outcome, possibly before this
  // returns: enter any "purging" state before calling.
  virtual void PurgeAuthData(const KpmAuthData& auth_data,
                             StatusCallback callback) = 0;
};

// The stream transport: a bare push token obtained with a form POST to
// `base_uri` + "/vpm/connect/subscribe", a length-prefixed JSON stream from
// "/vpm/connect/bind" and JSON acknowledgements to "/vpm/connect/ack". It
// reuses auth data whose credentials are empty and whose token is not; no
// expiry applies. Purging makes no request and reports SUCCESS at once.
//
// The texts are copied. `network_delegate`, `metrics_delegate` and
// `http_client` are borrowed: they must outlive the transport and every
// request delegate it hands to the host.
std::unique_ptr<KpmImplementation> CreateVpmStream(
    const std::string& authorized_entity, const std::string& base_uri,
    int64_t token_ttl_secs, NetworkDelegate* network_delegate,
    MetricsDelegate* metrics_delegate, HttpClient* http_client);

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn

#endif  // QUARN_INVALIDATIONS_KPM_IMPLEMENTATION_H_
