/*
 * Drives the push client's life: Start stores the host's callbacks and enters Initialize, which
 * either connects with reusable auth data or first registers through the KPM transport.
 * OnInitialize, HandleConnectStatus and HandleOperationStatus pass each result to
 * internal::HandleStatus together with the one shared back-off timer and network-change notifier.
 * The initialize and connect roads also share num_retries_ and the Start limit, while
 * subscriptions and purges use the overload without a counter. Every closure handed out or
 * scheduled for later is wrapped by liveness_.Guard, and the destructor invalidates that token.
 */
#include "invalidations/push_notification_manager.h"

#include <exception>
#include <utility>

#include "client/base/logging.h"
#include "client/base/scope_guard.h"
#include "client/common/check.h"
#include "invalidations/retry_policy.h"

namespace quarn {
namespace invalidations {
namespace {

using zelto::ds::Status;

// Team topics are this prefix followed by the team id, e.g. id "42" gives "team-zelto-42".
constexpr char kTeamZeltoTopicPrefix[] = "team-zelto-";

}  // namespace

// Delegates to the full constructor with the default transport factory.
PushNotificationManager::PushNotificationManager(
    const PushNotificationManagerOptions& options,
    NetworkDelegate* network_delegate, MetricsDelegate* metrics_delegate,
    TaskExecutor* task_executor, HttpClient* http_client)
    : PushNotificationManager(options, network_delegate, metrics_delegate,
                              task_executor, http_client,
                              &internal::CreateKpmImplementation) {}

PushNotificationManager::PushNotificationManager(
    const PushNotificationManagerOptions& options,
    NetworkDelegate* network_delegate, MetricsDelegate* metrics_delegate,
    TaskExecutor* task_executor, HttpClient* http_client,
    const internal::KpmImplementationFactory& factory)
    : kpm_(options.kpm_implementation_type, options.kpm_web_api_key,
           options.app_identifier, options.kpm_authorized_entity,
           options.vpm_stream_base_uri, options.vpm_connection_base_uri,
           options.device_checkin_base_uri,
           options.device_registration_base_uri, options.kpm_token_ttl_secs,
           options.zandor_base_uri, network_delegate, metrics_delegate,
           task_executor, http_client, factory),
      backoff_(options.exponential_backoff_start_ms,
               options.exponential_backoff_limit_ms,
               options.exponential_backoff_multiplier, task_executor),
      metrics_delegate_(metrics_delegate) {
  // QUARN_CHECK reports a failed check through the metrics delegate; construction then goes on.
  QUARN_CHECK(metrics_delegate_, !options.kpm_authorized_entity.empty());
  QUARN_CHECK(metrics_delegate_, !options.vpm_stream_base_uri.empty());
  QUARN_CHECK(metrics_delegate_, options.exponential_backoff_start_ms);
  QUARN_CHECK(metrics_delegate_, options.exponential_backoff_limit_ms);
  QUARN_CHECK(metrics_delegate_, options.exponential_backoff_multiplier);
  // Seeds the notifier with the current state before the listener is registered, so it holds a
  // state even before the first change report.
  network_change_notifier_.OnNetworkChanged(network_delegate->IsOnline());
  network_delegate->ListenForNetworkStatusChange(
      NetworkDelegate::NetworkStatusCallback(
          liveness_.Guard([this](bool online) {
            network_change_notifier_.OnNetworkChanged(online);
          })));
}

// Invalidating first makes any guarded closure still held by the executor, HTTP client or network
// delegate a no-op from here on.
PushNotificationManager::~PushNotificationManager() { liveness_.Invalidate(); }

void PushNotificationManager::Start(const KpmAuthData& auth_data,
                                    int64_t max_retries,
                                    ConnectionCallback on_connection_callback,
                                    NotificationCallback notification_callback,
                                    StatusCallback failure_callback) {
  // Both stored callbacks must still be empty, which holds only on the first Start.
  QUARN_CHECK(metrics_delegate_, !on_connection_callback_);
  QUARN_CHECK(metrics_delegate_, !notification_callback_);
  QUARN_CHECK(metrics_delegate_, on_connection_callback);
  QUARN_CHECK(metrics_delegate_, notification_callback);
  max_retries_ = max_retries;
  on_connection_callback_ = std::move(on_connection_callback);
  notification_callback_ = std::move(notification_callback);
  failure_callback_ = std::move(failure_callback);
  // The host's kept data is kStored, so if a connection with it is refused, registration follows
  // at once.
  Initialize(auth_data, AuthOrigin::kStored, /*after_refusal=*/false);
}

void PushNotificationManager::Restart() {
  QUARN_CHECK(metrics_delegate_, on_connection_callback_);
  QUARN_CHECK(metrics_delegate_, notification_callback_);
  Initialize(KpmAuthData(), AuthOrigin::kStored, /*after_refusal=*/false);
}

void PushNotificationManager::Initialize(const KpmAuthData& auth_data,
                                         AuthOrigin origin,
                                         bool after_refusal) {
  // Reusable data skips registration and keeps the caller's origin.
  if (kpm_.CanReuseAuthData(auth_data)) {
    QUARN_LOG_INFO("Reusing KPM auth_data");
    Connect(auth_data, origin);
    return;
  }
  // After registration, the guarded callback carries after_refusal on to OnInitialize.
  kpm_.Initialize(
      auth_data,
      liveness_.Guard([this, after_refusal](Status status,
                                            const KpmAuthData& new_auth_data) {
        OnInitialize(status, new_auth_data, after_refusal);
      }));
}

void PushNotificationManager::OnInitialize(Status status,
                                           const KpmAuthData& auth_data,
                                           bool after_refusal) {
  internal::HandleStatus(
      &backoff_, &network_change_notifier_, status, max_retries(),
      &num_retries_,
      /*on_failure=*/
      [this, status, auth_data] {
        // A refused non-empty auth data is dropped, and registration starts again with empty data.
        // Other failures, and AUTH_ERROR on empty data, end at the host's failure callback.
        if (status == zelto::ds::AUTH_ERROR && !IsEmpty(auth_data)) {
          Initialize(KpmAuthData(), AuthOrigin::kIssued,
                     /*after_refusal=*/false);
        } else {
          failure_callback_(status);
        }
      },
      /*retry=*/
      liveness_.Guard([this, auth_data, after_refusal] {
        // Data that was not reusable must still not be, so the retry goes to registration again
        // rather than to Connect.
        QUARN_CHECK(metrics_delegate_, !kpm_.CanReuseAuthData(auth_data));
        Initialize(auth_data, AuthOrigin::kIssued, after_refusal);
      }),
      /*on_success=*/
      [this, auth_data] {
        QUARN_LOG_INFO("Successfully initialized PushNotificationManager.");
        Connect(auth_data, AuthOrigin::kIssued);
      },
      /*reset_delay_on_success=*/!after_refusal);
}

void PushNotificationManager::Connect(const KpmAuthData& auth_data,
                                      AuthOrigin origin) {
  // The first callback receives connection statuses, and the second receives each notification
  // with its own status.
  kpm_.Connect(
      auth_data, liveness_.Guard([this, auth_data, origin](Status status) {
        // The watcher is taken before the host callback, which may destroy the manager.
        LivenessWatcher alive = liveness_.Watch();
        // Should the host's callback fail, the connection has not: the
        // status still gets its retry (or re-registration), or the road would
        // stall.
        const std::exception_ptr error =
            CallCatching([&] { on_connection_callback_(status, auth_data); });
        // The callback may have destroyed the manager.
        if (alive.IsAlive()) {
          // Statuses on the connection road have nothing further to do on success, hence the empty
          // closure.
          HandleConnectStatus(auth_data, origin, status, [] {});
        }
        if (error) std::rethrow_exception(error);
      }),
      liveness_.Guard([this, auth_data, origin](Status status,
                                                const std::string& topic,
                                                int64_t version) {
        // On the notification road, success means handing topic and version to the host; errors go
        // through the same policy as connection statuses.
        HandleConnectStatus(auth_data, origin, status, [this, topic, version] {
          notification_callback_(topic, version);
        });
      }));
}

void PushNotificationManager::HandleConnectStatus(const KpmAuthData& auth_data,
                                                  AuthOrigin origin,
                                                  Status status,
                                                  const Closure& on_success) {
  // Only issued data takes this delayed path; a refusal of stored data falls through to the
  // immediate re-registration below.
  if (status == zelto::ds::AUTH_ERROR && origin == AuthOrigin::kIssued) {
    // Data issued moments ago was refused: registering again at once would
    // loop as fast as the service answers. The counter is reset as for every
    // authentication error; the delay keeps growing.
    QUARN_SITE_LOCATION_(reregister_site);
    QUARN_LOG_INFO(
        "New KPM auth data refused, registering again after back-off");
    // The counter is zeroed, but ComputeNextDelay first grows the delay, so each refusal of
    // freshly issued data waits longer than the last.
    num_retries_ = 0;
    backoff_.ComputeNextDelay();
    backoff_.Schedule(reregister_site, liveness_.Guard([this] {
      Initialize(KpmAuthData(), AuthOrigin::kIssued, /*after_refusal=*/true);
    }));
    return;
  }
  internal::HandleStatus(
      &backoff_, &network_change_notifier_, status, max_retries(),
      &num_retries_,
      /*on_failure=*/
      [this, status] {
        // AUTH_ERROR registers afresh with empty data at once; any other final status goes to the
        // host's failure callback.
        if (status == zelto::ds::AUTH_ERROR) {
          Initialize(KpmAuthData(), AuthOrigin::kIssued,
                     /*after_refusal=*/false);
        } else {
          failure_callback_(status);
        }
      },
      /*retry=*/
      liveness_.Guard(
          [this, auth_data, origin] { Connect(auth_data, origin); }),
      on_success);
}

void PushNotificationManager::HandleOperationStatus(
    Status status, const StatusCallback& callback, Closure retry) {
  // One closure serves both failure and success, so the host's callback receives whatever final
  // status arrives.
  const Closure report = [callback, status] { callback(status); };
  internal::HandleStatus(&backoff_, &network_change_notifier_, status, report,
                         std::move(retry), report);
}

void PushNotificationManager::SubscribeToMyZelto(
    const std::string& access_token, const std::string& subscriber_token,
    const StatusCallback& callback) {
  QUARN_CHECK(metrics_delegate_, !access_token.empty());
  QUARN_CHECK(metrics_delegate_, !subscriber_token.empty());
  // The lambdas capture copies of the tokens and callback, because they run after this call has
  // returned.
  kpm_.Subscribe(
      access_token, subscriber_token, internal::kMyZeltoTopic,
      liveness_.Guard([this, access_token, subscriber_token,
                       callback](Status status) {
        HandleOperationStatus(
            status, callback,
            liveness_.Guard([this, access_token, subscriber_token, callback] {
              // The retry re-enters the public method, so the checks run again and a new Subscribe
              // request is made.
              SubscribeToMyZelto(access_token, subscriber_token, callback);
            }));
      }));
}

void PushNotificationManager::SubscribeToTeamZelto(
    const std::string& access_token, const std::string& subscriber_token,
    const std::string& team_zelto_id, const StatusCallback& callback) {
  QUARN_CHECK(metrics_delegate_, !access_token.empty());
  QUARN_CHECK(metrics_delegate_, !subscriber_token.empty());
  QUARN_CHECK(metrics_delegate_, !team_zelto_id.empty());
  ChangeTopic(/*subscribe=*/true, access_token, subscriber_token, team_zelto_id,
              callback);
}

void PushNotificationManager::UnsubscribeFromTeamZelto(
    const std::string& access_token, const std::string& subscriber_token,
    const std::string& team_zelto_id, const StatusCallback& callback) {
  QUARN_CHECK(metrics_delegate_, !access_token.empty());
  QUARN_CHECK(metrics_delegate_, !subscriber_token.empty());
  QUARN_CHECK(metrics_delegate_, !team_zelto_id.empty());
  ChangeTopic(/*subscribe=*/false, access_token, subscriber_token,
              team_zelto_id, callback);
}

void PushNotificationManager::ChangeTopic(bool subscribe,
                                          const std::string& access_token,
                                          const std::string& subscriber_token,
                                          const std::string& team_zelto_id,
                                          const StatusCallback& callback) {
  // Built once per call; a retry rebuilds it by re-entering the public method.
  const std::string topic = kTeamZeltoTopicPrefix + team_zelto_id;
  StatusCallback result =
      liveness_.Guard([this, subscribe, access_token, subscriber_token,
                       team_zelto_id, callback](Status status) {
        HandleOperationStatus(
            status, callback,
            liveness_.Guard([this, subscribe, access_token, subscriber_token,
                             team_zelto_id, callback] {
              // The captured flag sends the retry back to the same public method, repeating its
              // checks.
              if (subscribe) {
                SubscribeToTeamZelto(access_token, subscriber_token,
                                     team_zelto_id, callback);
              } else {
                UnsubscribeFromTeamZelto(access_token, subscriber_token,
                                         team_zelto_id, callback);
              }
            }));
      });
  // Both directions share the same result handling; only the transport call differs.
  if (subscribe) {
    kpm_.Subscribe(access_token, subscriber_token, topic, result);
  } else {
    kpm_.Unsubscribe(access_token, subscriber_token, topic, result);
  }
}

void PushNotificationManager::PurgeAuthData(const KpmAuthData& auth_data,
                                            StatusCallback callback) {
  kpm_.PurgeAuthData(
      auth_data, liveness_.Guard([this, auth_data, callback](Status status) {
        HandleOperationStatus(status, callback,
                              liveness_.Guard([this, auth_data, callback] {
                                // The retry repeats the purge with the same auth data and the same
                                // callback.
                                PurgeAuthData(auth_data, callback);
                              }));
      }));
}

}  // namespace invalidations
}  // namespace quarn
