// The connection transport's class: its settings, the reuse rule, and the
// requests of each operation. The replies are read by the delegates of
// vpm_connection_register.cc and vpm_connection_downstream.cc.
#include "invalidations/vpm_connection.h"

#include <string>
#include <utility>
#include <vector>

#include "client/base/clock.h"
#include "client/base/liveness.h"
#include "client/base/logging.h"
#include "client/common/check.h"
#include "invalidations/execute_request.h"
#include "invalidations/vpm_connection_downstream.h"
#include "invalidations/vpm_connection_register.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

using zelto::ds::Status;

constexpr char kCheckinPath[] = "/checkin";
constexpr char kRegisterPath[] = "/register";
constexpr char kConnectDownstreamPath[] = "/v1alpha1:connectDownstream";
constexpr char kAckPath[] = "/v1alpha1:ack";
// The downstream request idles for long stretches between messages.
constexpr int32_t kDownstreamMaxIdleSeconds = 7200;

// The connection service's requests carry the credentials in their headers
// and no token at all; but the push back end issued the token for them and
// may echo it in a reply or on the stream.
std::vector<std::string> PushTokenSecret(const KpmAuthData& auth_data) {
  return {auth_data.token.value()};
}

// The transport returned by CreateVpmConnection holds copied settings and borrowed host pointers,
// and decides whether stored auth data is reusable. Each KpmImplementation operation becomes one
// or two requests, handed to ExecuteRequest with a delegate that reads the reply and calls back.
class VpmConnection : public KpmImplementation {
 public:
  // The TTL is converted to milliseconds once here, so each reuse check only adds: 3600 seconds
  // gives 3600000 ms.
  VpmConnection(const std::string& web_api_key,
                const std::string& app_identifier,
                const std::string& authorized_entity,
                const std::string& connection_base_uri,
                const std::string& checkin_base_uri,
                const std::string& registration_base_uri,
                int64_t token_ttl_secs, NetworkDelegate* network_delegate,
                MetricsDelegate* metrics_delegate, HttpClient* http_client)
      : web_api_key_(web_api_key),
        app_identifier_(app_identifier),
        authorized_entity_(authorized_entity),
        connection_base_uri_(connection_base_uri),
        checkin_base_uri_(checkin_base_uri),
        registration_base_uri_(registration_base_uri),
        // Wraps instead of overflowing for an absurd setting.
        token_ttl_ms_(static_cast<int64_t>(
            static_cast<uint64_t>(token_ttl_secs) * 1000u)),
        network_delegate_(network_delegate),
        metrics_delegate_(metrics_delegate),
        http_client_(http_client) {}

  // Invalidating first means a step wrapped by liveness_.Guard, such as Initialize's registration
  // step, no longer runs when a check-in completes after the transport is gone.
  ~VpmConnection() override { liveness_.Invalidate(); }

  // Needs all credential fields, a non-empty token value and a creation time plus TTL still ahead
  // of the clock. For example, created at 1000 ms with a 3600 s TTL gives an expiry of 3601000; at
  // 3600999 the data is reusable, and at 3601000 it is not.
  bool CanReuseAuthData(const KpmAuthData& auth_data) const override {
    if (!CredentialsComplete(auth_data.credentials) ||
        auth_data.token.value().empty()) {
      return false;
    }
    // The sum wraps as two's complement rather than overflowing: a stored
    // creation time near the end of the range gives an expired token.
    const auto expiry = static_cast<int64_t>(
        static_cast<uint64_t>(auth_data.token.creation_time_ms()) +
        static_cast<uint64_t>(token_ttl_ms_));
    // Strictly less than, so the token counts as expired at the exact expiry millisecond.
    return SystemTimeMs() < expiry;
  }

  void Initialize(const KpmAuthData& partial_auth_data,
                  InitializeCallback callback) override {
    // Initialize is meant only for auth data that cannot be reused. As the tests show for Connect
    // and Ack, a failed check is recorded with the metrics delegate and the call still goes on.
    QUARN_CHECK(metrics_delegate_, !CanReuseAuthData(partial_auth_data));
    // Registers `credentials` and reports them with the token obtained, on
    // failure too. It calls into this transport, so it runs only while the
    // transport exists.
    auto register_step =
        liveness_.Guard([this, callback](const KpmCredentials& credentials) {
          Register(
              credentials, /*unregister=*/false,
              [credentials, callback](Status status, const KpmToken& token) {
                KpmAuthData auth_data;
                auth_data.credentials = credentials;
                auth_data.token = token;
                callback(status, auth_data);
              });
        });
    // Complete credentials skip the check-in, but the token in partial_auth_data is dropped: a
    // fresh registration always supplies the new one.
    if (CredentialsComplete(partial_auth_data.credentials)) {
      QUARN_LOG_INFO("VpmConnection checkin credentials already set.");
      register_step(partial_auth_data.credentials);
      return;
    }
    // Registration starts only from inside the check-in's completion, so the two requests are
    // always sent one after the other, never together.
    Checkin([register_step, callback](
                Status status, const KpmCredentials& credentials) mutable {
      if (status == zelto::ds::SUCCESS) {
        QUARN_LOG_INFO("VpmConnection checkin success.");
        register_step(credentials);
        return;
      }
      QUARN_LOG_ERROR("VpmConnection checkin failure: %s",
                      zelto::ds::Status_Name(status).c_str());
      // A failed check-in sends no registration and reports default auth data, with neither
      // credentials nor token.
      callback(status, KpmAuthData());
    });
  }

  // Connect opens the long-lived downstream GET; its idle limit lets the stream stay quiet between
  // messages. The push token goes to ExecuteRequest as a secret even though no header carries it.
  void Connect(const KpmAuthData& auth_data, StatusCallback connected_callback,
               ShouldStopCallback should_stop_callback,
               MessageCallback message_callback, DrainCallback drain_callback,
               StatusCallback error_callback) override {
    QUARN_CHECK(metrics_delegate_, CanReuseAuthData(auth_data));
    RequestContext request;
    request.http_method = GET;
    request.url = connection_base_uri_ + kConnectDownstreamPath;
    request.headers = ConnectionHeaders(web_api_key_, auth_data.credentials);
    request.max_idle_seconds = kDownstreamMaxIdleSeconds;
    ExecuteRequest(
        http_client_, std::move(request),
        MakeDownstreamDelegate(
            network_delegate_, metrics_delegate_, std::move(connected_callback),
            std::move(should_stop_callback), std::move(message_callback),
            std::move(drain_callback), std::move(error_callback)),
        liveness_.Watch(), PushTokenSecret(auth_data));
  }

  // Ack serializes the body first so its byte length can go into request_body_size. The delegate
  // then holds the body, which the host reads back through it; an id of "abc" gives a size of 7.
  void Ack(const KpmAuthData& auth_data, const std::string& message_id,
           StatusCallback callback) override {
    QUARN_CHECK(metrics_delegate_, CanReuseAuthData(auth_data));
    std::string body = AckRequestBody(message_id);
    RequestContext request =
        PostRequest(connection_base_uri_ + kAckPath, body.size());
    request.headers = ConnectionHeaders(web_api_key_, auth_data.credentials);
    ExecuteRequest(
        http_client_, std::move(request),
        MakeConnectionAckDelegate(network_delegate_, metrics_delegate_,
                                  std::move(body), std::move(callback)),
        liveness_.Watch(), PushTokenSecret(auth_data));
  }

  // Unregistering sends the same registration form with the unregister flag. Whatever token the
  // reply carries is discarded, and only the status reaches the caller.
  void PurgeAuthData(const KpmAuthData& auth_data,
                     StatusCallback callback) override {
    // Incomplete credentials mean nothing was ever registered, so the callback runs synchronously,
    // before PurgeAuthData returns.
    if (!CredentialsComplete(auth_data.credentials)) {
      // Nothing was registered with the service.
      callback(zelto::ds::SUCCESS);
      return;
    }
    Register(auth_data.credentials, /*unregister=*/true,
             [callback](Status status, const KpmToken& /*token*/) {
               callback(status);
             });
  }

 private:
  // Shared by every POST: it marks that a body will be sent and states its size. Callers add their
  // own headers afterwards.
  static RequestContext PostRequest(std::string url, size_t body_size) {
    RequestContext request;
    request.http_method = POST;
    request.url = std::move(url);
    request.has_body_data_sender = true;
    request.request_body_size = static_cast<int64_t>(body_size);
    return request;
  }

  void Checkin(CheckinCallback callback) {
    RequestContext request =
        PostRequest(checkin_base_uri_ + kCheckinPath, sizeof(kCheckinBody) - 1);
    request.headers.emplace_back("Content-Type", "application/json");
    ExecuteRequest(http_client_, std::move(request),
                   MakeCheckinDelegate(network_delegate_, metrics_delegate_,
                                       std::move(callback)),
                   liveness_.Watch(), /*body_secrets=*/{});
  }

  // Register is used both to register and to unregister; unregister only changes the form produced
  // by RegistrationForm.
  void Register(const KpmCredentials& credentials, bool unregister,
                RegisterCallback callback) {
    std::string body = RegistrationForm(credentials, app_identifier_,
                                        authorized_entity_, unregister);
    RequestContext request =
        PostRequest(registration_base_uri_ + kRegisterPath, body.size());
    // Carries the security token: never logged.
    request.headers.emplace_back("Authorization",
                                 "PidLogin " + credentials.client_id() + ":" +
                                     credentials.security_token());
    request.headers.emplace_back("Content-Type",
                                 "application/x-www-form-urlencoded");
    ExecuteRequest(http_client_, std::move(request),
                   MakeRegisterDelegate(network_delegate_, metrics_delegate_,
                                        std::move(body), std::move(callback)),
                   liveness_.Watch(), RegistrationFormSecrets(credentials));
  }

  const std::string web_api_key_;
  const std::string app_identifier_;
  const std::string authorized_entity_;
  const std::string connection_base_uri_;
  const std::string checkin_base_uri_;
  const std::string registration_base_uri_;
  // The TTL is kept in milliseconds, the same unit as the token's creation time and SystemTimeMs.
  const int64_t token_ttl_ms_;
  NetworkDelegate* const network_delegate_;
  MetricsDelegate* const metrics_delegate_;
  HttpClient* const http_client_;
  // Guards the registration step that a check-in's delegate holds.
  LivenessToken liveness_;
};

}  // namespace

// The class stays private to this file; callers see it only through the KpmImplementation
// interface.
std::unique_ptr<KpmImplementation> CreateVpmConnection(
    const std::string& web_api_key, const std::string& app_identifier,
    const std::string& authorized_entity,
    const std::string& connection_base_uri, const std::string& checkin_base_uri,
    const std::string& registration_base_uri, int64_t token_ttl_secs,
    NetworkDelegate* network_delegate, MetricsDelegate* metrics_delegate,
    HttpClient* http_client) {
  return std::make_unique<VpmConnection>(
      web_api_key, app_identifier, authorized_entity, connection_base_uri,
      checkin_base_uri, registration_base_uri, token_ttl_secs, network_delegate,
      metrics_delegate, http_client);
}

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
