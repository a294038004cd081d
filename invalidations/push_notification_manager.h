// The push client as the host sees it.
//
// The host builds a PushNotificationManager from its options and four platform
// objects, calls Start once with the auth data it kept from the last run, and
// from then on learns every connection status (with the auth data to keep),
// every acknowledged notification and every final failure through the three
// callbacks it passed:
//
//   PushNotificationManagerOptions options;
//   options.exponential_backoff_start_ms = 1000;
//   options.exponential_backoff_limit_ms = 300000;
//   options.exponential_backoff_multiplier = 2;
//   PushNotificationManager manager(options, &network, &metrics, &executor,
//                                   &http);
//   manager.Start(
//       stored_auth_data, /*max_retries=*/-1,
//       [](Status status, const KpmAuthData& auth_data) { Keep(...); },
//       [](const std::string& topic, int64_t version) { Sync(...); },
//       [](Status status) { GiveUp(status); });
//
// Every result passes the retry policy (retry_policy.h): the initialize,
// connect and notification roads share one retry counter and the limit given
// to Start; subscriptions and purges report to their own callback and are
// retried without limit; every road shares the one back-off delay, and a retry
// of a result that says the device is offline waits for the network when the
// network delegate last reported offline.
//
// Authentication errors: on the connect or notification road the stored auth
// data is discarded and the manager registers afresh, at once when the refused
// connection used the host's stored data; when it used data registered just
// before, after the next back-off delay (the delay is not reset by that
// registration), so that a service that issues tokens but refuses the stream
// is retried with a growing delay up to exponential_backoff_limit_ms.
//
// Lifetime: the four platform objects are borrowed; the host keeps them alive
// longer than the manager and everything it handed out. Closures the manager
// posts, request delegates it hands to the HTTP client and the network-status
// callback it gives the network delegate do nothing once the manager is
// destroyed. There is no stop operation. The manager may be destroyed inside
// any of its callbacks; a C++ host must not destroy it inside another call
// the manager makes to it (a log line, a platform object's operation), since
// the manager's code goes on after that call returns. The Python module
// defers such a destruction until the library has returned to Python.
//
// Exceptions: none of its own. An exception from a host callback or a platform
// object propagates out of the call that caused it, after the manager's state
// is made consistent; when the connection-status callback throws, the status
// still goes through the retry policy first, and when the notification
// callback throws, the acknowledgements waiting behind it go on. Reports that
// have nothing to answer (InstrumentationProvider::Log,
// NetworkDelegate::RecordHollyrunHttpError, MetricsDelegate::RecordAssertion)
// come from every step and must not throw; the Python module hands an
// exception of their Python methods to sys.unraisablehook.
//
// Thread-safety: none. Every call, posted closure, delegate report and
// network-status report must come from one sequence, one at a time.
#ifndef QUARN_INVALIDATIONS_PUSH_NOTIFICATION_MANAGER_H_
#define QUARN_INVALIDATIONS_PUSH_NOTIFICATION_MANAGER_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "client/base/closure.h"
#include "client/base/exponential_backoff.h"
#include "client/base/liveness.h"
#include "client/base/network_change_notifier.h"
#include "client/base/task_executor.h"
#include "client/common/http_client.h"
#include "client/common/metrics_delegate.h"
#include "client/proto/invalidations.pb.h"
#include "dataservice/proto/status.pb.h"
#include "invalidations/auth_data.h"
#include "invalidations/kpm.h"
#include "invalidations/network_delegate.h"

namespace quarn {
namespace invalidations {

// The host's settings; read only by the manager's constructor.
struct PushNotificationManagerOptions {
  // Which push transport the connection manager builds.
  KpmImplementationType kpm_implementation_type = VPM_STREAM;
  // API key sent by the connection transport.
  std::string kpm_web_api_key;
  // Application identifier registered by the connection transport.
  std::string app_identifier;
  // The sender for which tokens are requested and topics subscribed; must not
  // be empty.
  std::string kpm_authorized_entity = "428193650271";
  // Base URI of the stream transport; must not be empty.
  std::string vpm_stream_base_uri = "https://vpm-stream.quarn.example";
  std::string vpm_connection_base_uri = "https://vpm-connection.quarn.example";
  std::string device_checkin_base_uri = "https://checkin.quarn.example";
  std::string device_registration_base_uri = "https://register.quarn.example";
  // Lifetime of a push token in seconds.
  int64_t kpm_token_ttl_secs = 604800;
  // Base URI of the topic-subscription service.
  std::string zandor_base_uri = "https://zandor.quarn.example";
  // The retry delay: first delay, greatest delay and growth factor. The host
  // must set all three (0 is a failed check and gives retries without delay).
  int64_t exponential_backoff_start_ms = 0;
  int64_t exponential_backoff_limit_ms = 0;
  int64_t exponential_backoff_multiplier = 0;
};

class PushNotificationManager {
 public:
  // The connection status and the auth data the host is to keep.
  using ConnectionCallback =
      std::function<void(zelto::ds::Status, const KpmAuthData&)>;
  // An acknowledged notification: topic and change-log version.
  using NotificationCallback =
      std::function<void(const std::string& topic, int64_t version)>;
  using StatusCallback = std::function<void(zelto::ds::Status)>;

  // Builds the connection manager and the back-off timer from `options`,
  // reports (without stopping) a failed check for an empty authorized entity or
  // stream base URI and for each back-off field left at 0, asks the network
  // delegate IsOnline and then registers the network-status callback with it.
  // REQUIRES: the four pointers are not null (see Lifetime above).
  PushNotificationManager(const PushNotificationManagerOptions& options,
                          NetworkDelegate* network_delegate,
                          MetricsDelegate* metrics_delegate,
                          TaskExecutor* task_executor, HttpClient* http_client);
  // As above, with the connection manager's transport made by `factory` (see
  // KPM); tests use it to put in a fake transport.
  PushNotificationManager(const PushNotificationManagerOptions& options,
                          NetworkDelegate* network_delegate,
                          MetricsDelegate* metrics_delegate,
                          TaskExecutor* task_executor, HttpClient* http_client,
                          const internal::KpmImplementationFactory& factory);
  PushNotificationManager(const PushNotificationManager&) = delete;
  PushNotificationManager& operator=(const PushNotificationManager&) = delete;
  ~PushNotificationManager();

  // Stores the retry limit (-1: none) and the three callbacks, then connects
  // with `auth_data` when the transport can reuse it, or registers first. Meant
  // to be called once, before anything else; a second call (a failed check)
  // replaces limit and callbacks and starts again. Empty connection or
  // notification callbacks are failed checks (and stored all the same).
  void Start(const KpmAuthData& auth_data, int64_t max_retries,
             ConnectionCallback on_connection_callback,
             NotificationCallback notification_callback,
             StatusCallback failure_callback);

  // Registers afresh with empty auth data (a new token), touching neither the
  // retry counter nor the delay. REQUIRES: Start has run (a failed check
  // otherwise).
  void Restart();

  // Subscribes the user's change topic "Zelto"; `callback` receives SUCCESS,
  // CANCELLED or AUTH_ERROR, every other status being retried without limit.
  // Empty tokens are failed checks; the subscription is made all the same.
  void SubscribeToMyZelto(const std::string& access_token,
                          const std::string& subscriber_token,
                          const StatusCallback& callback);
  // As SubscribeToMyZelto, for the topic "team-zelto-" + `team_zelto_id`.
  void SubscribeToTeamZelto(const std::string& access_token,
                            const std::string& subscriber_token,
                            const std::string& team_zelto_id,
                            const StatusCallback& callback);
  void UnsubscribeFromTeamZelto(const std::string& access_token,
                                const std::string& subscriber_token,
                                const std::string& team_zelto_id,
                                const StatusCallback& callback);

  // Withdraws `auth_data` (stopping an open connection first, without a
  // connection-status report); `callback` receives SUCCESS, CANCELLED or
  // AUTH_ERROR, every other status being retried without limit. The manager
  // stays disconnected until Restart.
  void PurgeAuthData(const KpmAuthData& auth_data, StatusCallback callback);

 private:
  // Where the auth data of a road comes from: the host's stored data, or data
  // the transport has just issued. Decides how a refusal of it is retried.
  enum class AuthOrigin { kStored, kIssued };

  // Connects with `auth_data` when reusable, otherwise registers. `origin`
  // describes reusable data; `after_refusal` marks a registration that follows
  // a refused connection with issued data (its success keeps the delay).
  void Initialize(const KpmAuthData& auth_data, AuthOrigin origin,
                  bool after_refusal);
  void Connect(const KpmAuthData& auth_data, AuthOrigin origin);
  void OnInitialize(zelto::ds::Status status, const KpmAuthData& auth_data,
                    bool after_refusal);
  void HandleConnectStatus(const KpmAuthData& auth_data, AuthOrigin origin,
                           zelto::ds::Status status, const Closure& on_success);
  // The result of a subscription or purge: the dispatching step with
  // `callback` for success and failure.
  void HandleOperationStatus(zelto::ds::Status status,
                             const StatusCallback& callback, Closure retry);
  void ChangeTopic(bool subscribe, const std::string& access_token,
                   const std::string& subscriber_token,
                   const std::string& team_zelto_id,
                   const StatusCallback& callback);

  int64_t max_retries() const { return max_retries_.value_or(-1); }

  KPM kpm_;
  ExponentialBackoff backoff_;
  ConnectionCallback on_connection_callback_;
  NotificationCallback notification_callback_;
  StatusCallback failure_callback_;
  NetworkChangeNotifier network_change_notifier_;
  MetricsDelegate* const metrics_delegate_;
  // Empty until Start; the counting step then treats it as no limit.
  std::optional<int64_t> max_retries_;
  int64_t num_retries_ = 0;
  // Guards everything the manager hands out; invalidated first on destruction.
  LivenessToken liveness_;
};

}  // namespace invalidations
}  // namespace quarn

#endif  // QUARN_INVALIDATIONS_PUSH_NOTIFICATION_MANAGER_H_
