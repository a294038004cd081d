#include "invalidations/kpm.h"

#include <utility>

#include "client/base/logging.h"
#include "client/base/scope_guard.h"
#include "client/common/check.h"
#include "client/proto/options.pb.h"
#include "invalidations/secret_masking.h"
#include "invalidations/vpm_connection.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

using zelto::ds::Status;

class UnsupportedKpmImplementation : public KpmImplementation {
 public:
  bool CanReuseAuthData(const KpmAuthData&) const override { return false; }

  void Initialize(const KpmAuthData& partial_auth_data,
                  InitializeCallback callback) override {
    LogUnavailable("Initialize");
    callback(zelto::ds::UNSUPPORTED, partial_auth_data);
  }

  void Connect(const KpmAuthData&, StatusCallback, ShouldStopCallback,
               MessageCallback, DrainCallback,
               StatusCallback error_callback) override {
    LogUnavailable("Connect");
    error_callback(zelto::ds::UNSUPPORTED);
  }

  void Ack(const KpmAuthData&, const std::string&,
           StatusCallback callback) override {
    LogUnavailable("Ack");
    callback(zelto::ds::UNSUPPORTED);
  }

  void PurgeAuthData(const KpmAuthData&, StatusCallback callback) override {
    LogUnavailable("PurgeAuthData");
    callback(zelto::ds::UNSUPPORTED);
  }

 private:
  static void LogUnavailable(const char* operation) {
    QUARN_LOG_ERROR("KPM transport not available, %s reports UNSUPPORTED",
                    operation);
  }
};

}  // namespace

std::unique_ptr<KpmImplementation> CreateKpmImplementation(
    KpmImplementationType type, const KpmTransportSettings& settings) {
  if (type == VPM_STREAM) {
    return CreateVpmStream(settings.authorized_entity, settings.stream_base_uri,
                           settings.token_ttl_secs, settings.network_delegate,
                           settings.metrics_delegate, settings.http_client);
  }
  if (type == VPM_CONNECTION) {
    return CreateVpmConnection(
        settings.web_api_key, settings.app_identifier,
        settings.authorized_entity, settings.connection_base_uri,
        settings.device_checkin_base_uri, settings.device_registration_base_uri,
        settings.token_ttl_secs, settings.network_delegate,
        settings.metrics_delegate, settings.http_client);
  }
  return CreateUnsupportedKpmImplementation();
}

std::unique_ptr<KpmImplementation> CreateUnsupportedKpmImplementation() {
  return std::make_unique<UnsupportedKpmImplementation>();
}

}  // namespace internal

namespace {

using zelto::ds::Status;

const char* StatusName(Status status) {
  return zelto::ds::Status_Name(status).c_str();
}

}  // namespace

KPM::KPM(KpmImplementationType type, const std::string& web_api_key,
         const std::string& app_identifier,
         const std::string& authorized_entity,
         const std::string& stream_base_uri,
         const std::string& connection_base_uri,
         const std::string& device_checkin_base_uri,
         const std::string& device_registration_base_uri,
         int64_t token_ttl_secs, const std::string& zandor_base_uri,
         NetworkDelegate* network_delegate, MetricsDelegate* metrics_delegate,
         TaskExecutor* task_executor, HttpClient* http_client)
    : KPM(type, web_api_key, app_identifier, authorized_entity, stream_base_uri,
          connection_base_uri, device_checkin_base_uri,
          device_registration_base_uri, token_ttl_secs, zandor_base_uri,
          network_delegate, metrics_delegate, task_executor, http_client,
          &internal::CreateKpmImplementation) {}

KPM::KPM(KpmImplementationType type, const std::string& web_api_key,
         const std::string& app_identifier,
         const std::string& authorized_entity,
         const std::string& stream_base_uri,
         const std::string& connection_base_uri,
         const std::string& device_checkin_base_uri,
         const std::string& device_registration_base_uri,
         int64_t token_ttl_secs, const std::string& zandor_base_uri,
         NetworkDelegate* network_delegate, MetricsDelegate* metrics_delegate,
         TaskExecutor* task_executor, HttpClient* http_client,
         const internal::KpmImplementationFactory& factory)
    : implementation_type_(type),
      authorized_entity_(authorized_entity),
      zandor_base_uri_(zandor_base_uri),
      network_delegate_(network_delegate),
      metrics_delegate_(metrics_delegate),
      http_client_(http_client) {
  internal::KpmTransportSettings settings;
  settings.web_api_key = web_api_key;
  settings.app_identifier = app_identifier;
  settings.authorized_entity = authorized_entity;
  settings.stream_base_uri = stream_base_uri;
  settings.connection_base_uri = connection_base_uri;
  settings.device_checkin_base_uri = device_checkin_base_uri;
  settings.device_registration_base_uri = device_registration_base_uri;
  settings.token_ttl_secs = token_ttl_secs;
  settings.network_delegate = network_delegate;
  settings.metrics_delegate = metrics_delegate;
  settings.http_client = http_client;

  switch (type) {
    case VPM_CONNECTION:
      QUARN_LOG_INFO("Using VPM Connection implementation.");
      kpm_implementation_ = factory(VPM_CONNECTION, settings);
      break;
    case UNKNOWN_KPM_IMPLEMENTATION_TYPE:
      QUARN_LOG_INFO("KPM implementation unknown, defaulting to VPM Stream.");
      [[fallthrough]];
    case VPM_STREAM:
      QUARN_LOG_INFO("Using VPM Stream implementation.");
      kpm_implementation_ = factory(VPM_STREAM, settings);
      break;
    default:
      break;
  }
  QUARN_CHECK(metrics_delegate_, kpm_implementation_);
  // Without a transport every operation would have nothing to call; one that
  // answers UNSUPPORTED keeps the callers' roads going.
  if (!kpm_implementation_) {
    kpm_implementation_ = internal::CreateUnsupportedKpmImplementation();
  }

  options::TokenBucketOptions bucket_options;
  bucket_options.set_min_qps(0.09f);
  bucket_options.set_max_qps(0.11f);
  token_bucket_ = TokenBucket::Create(task_executor, bucket_options);
}

KPM::~KPM() { liveness_.Invalidate(); }

bool KPM::CanReuseAuthData(const KpmAuthData& auth_data) const {
  return kpm_implementation_->CanReuseAuthData(auth_data);
}

bool KPM::IsConnectedState() const {
  return state_ == State::kConnecting || state_ == State::kConnected ||
         state_ == State::kDisconnecting;
}

bool KPM::PrepareAuthDataCall(std::function<void()> again) {
  QUARN_CHECK(metrics_delegate_, state_ != State::kInitializing);
  QUARN_CHECK(metrics_delegate_, state_ != State::kDraining);
  QUARN_CHECK(metrics_delegate_, state_ != State::kPurgingAuthData);
  LivenessWatcher alive = liveness_.Watch();
  FlushPendingOperations();
  // A cancelled operation's callback may have destroyed the manager.
  if (!alive.IsAlive()) return false;
  if (IsConnectedState()) {
    Disconnect(std::move(again));
    return false;
  }
  return true;
}

OnThrow<std::function<void()>> KPM::RestoreStateOnThrow(State during,
                                                        State after) {
  return OnThrow<std::function<void()>>(
      [this, alive = liveness_.Watch(), during, after] {
        if (alive.IsAlive() && state_ == during) state_ = after;
      });
}

void KPM::Initialize(const KpmAuthData& auth_data,
                     const InitializeCallback& callback) {
  if (!PrepareAuthDataCall(
          [this, auth_data, callback] { Initialize(auth_data, callback); })) {
    return;
  }
  state_ = State::kInitializing;
  // Nothing was started: do not stay waiting for an answer that never comes.
  const auto restore =
      RestoreStateOnThrow(State::kInitializing, State::kUninitialized);
  kpm_implementation_->Initialize(
      auth_data,
      liveness_.Guard(
          [this, callback](Status status, const KpmAuthData& new_auth_data) {
            if (status == zelto::ds::SUCCESS) {
              state_ = State::kInitialized;
              QUARN_LOG_INFO("KPM successfully initiated.");
            } else {
              state_ = State::kUninitialized;
              QUARN_LOG_ERROR("KPM initialize failure: %s", StatusName(status));
            }
            callback(status, new_auth_data);
          }));
}

void KPM::Connect(const KpmAuthData& auth_data,
                  const StatusCallback& connect_callback,
                  const NotificationCallback& notification_callback) {
  QUARN_CHECK(metrics_delegate_, state_ != State::kInitializing);
  QUARN_CHECK(metrics_delegate_, state_ != State::kPurgingAuthData);
  if (IsConnectedState()) {
    Disconnect([this, auth_data, connect_callback, notification_callback] {
      Connect(auth_data, connect_callback, notification_callback);
    });
    return;
  }
  const bool drained = state_ == State::kDraining;
  state_ = State::kConnecting;
  if (!kpm_implementation_->CanReuseAuthData(auth_data)) {
    QUARN_LOG_ERROR("KPM connect failure: auth data is not valid");
    OnConnectError(connect_callback, zelto::ds::AUTH_ERROR);
    return;
  }
  LivenessWatcher alive = liveness_.Watch();
  // No request exists: the state must not claim one.
  const auto restore =
      RestoreStateOnThrow(State::kConnecting, State::kInitialized);
  kpm_implementation_->Connect(
      auth_data,
      liveness_.Guard(
          [this, auth_data, connect_callback, drained](Status status) {
            OnConnected(auth_data, connect_callback, drained, status);
          }),
      // A stream whose manager is gone has nobody to deliver to: stop it.
      [this, alive] {
        return !alive.IsAlive() || state_ == State::kDisconnecting;
      },
      liveness_.Guard([this, route = std::make_shared<const AckRoute>(
                                 AckRoute{auth_data, notification_callback})](
                          const std::string& message_id,
                          const std::string& topic, const Json::Value& data) {
        OnNotification(route, message_id, topic, data);
      }),
      liveness_.Guard(
          [this, auth_data, connect_callback, notification_callback] {
            OnConnectDrain(auth_data, connect_callback, notification_callback);
          }),
      liveness_.Guard([this, connect_callback](Status status) {
        OnConnectError(connect_callback, status);
      }));
}

void KPM::PurgeAuthData(const KpmAuthData& auth_data,
                        const StatusCallback& callback) {
  if (!PrepareAuthDataCall([this, auth_data, callback] {
        PurgeAuthData(auth_data, callback);
      })) {
    return;
  }
  // Set before the call: a transport may answer inside it.
  state_ = State::kPurgingAuthData;
  // Nothing was started: no answer will end the purge.
  const auto restore =
      RestoreStateOnThrow(State::kPurgingAuthData, State::kUninitialized);
  kpm_implementation_->PurgeAuthData(
      auth_data, liveness_.Guard([this, callback](Status status) {
        state_ = State::kUninitialized;
        if (status == zelto::ds::SUCCESS) {
          QUARN_LOG_INFO("KPM auth data successfully purged.");
        } else {
          QUARN_LOG_ERROR("KPM auth data purging failure: %s",
                          StatusName(status));
        }
        callback(status);
      }));
}

void KPM::Disconnect(std::function<void()> continuation) {
  QUARN_CHECK(metrics_delegate_, state_ == State::kConnecting ||
                                     state_ == State::kConnected ||
                                     state_ == State::kDisconnecting);
  QUARN_LOG_INFO("Signaling KPM connection to disconnect");
  state_ = State::kDisconnecting;
  // Moved out before the old one is destroyed: its captures may be what the
  // new one was built from.
  std::function<void()> replaced = std::move(disconnect_callback_);
  disconnect_callback_ = std::move(continuation);
}

void KPM::FinishDisconnect() {
  QUARN_LOG_INFO("KPM connection successfully disconnected, running callback");
  state_ = State::kInitialized;
  // Taken out before it runs, so that it may store a new continuation, and so
  // that none is left behind when it throws.
  std::function<void()> continuation = std::move(disconnect_callback_);
  disconnect_callback_ = nullptr;
  if (continuation) continuation();
}

void KPM::OnConnected(const KpmAuthData& auth_data,
                      const StatusCallback& connect_callback, bool drained,
                      Status status) {
  if (state_ == State::kDisconnecting) return;
  if (status != zelto::ds::SUCCESS) {
    QUARN_LOG_ERROR("KPM connect failure: %s", StatusName(status));
    return;
  }
  state_ = State::kConnected;
  QUARN_LOG_INFO("KPM successfully connected.");
  QUARN_LOG_FINE("KPM token = %s", MaskSecret(auth_data.token.value()).c_str());
  if (!drained) connect_callback(zelto::ds::SUCCESS);
}

void KPM::OnConnectDrain(const KpmAuthData& auth_data,
                         const StatusCallback& connect_callback,
                         const NotificationCallback& notification_callback) {
  if (state_ == State::kDisconnecting) {
    // The stream ended in order while it was being stopped: that ends the
    // disconnect just as an error end would, and the waiting request runs.
    // Re-connecting here would strand the waiting request.
    DropPendingAcks();
    FinishDisconnect();
    return;
  }
  QUARN_CHECK(metrics_delegate_, state_ == State::kConnected);
  QUARN_LOG_INFO("KPM connection drained, re-connecting");
  state_ = State::kDraining;
  Connect(auth_data, connect_callback, notification_callback);
}

void KPM::OnConnectError(const StatusCallback& connect_callback,
                         Status status) {
  QUARN_CHECK(metrics_delegate_, state_ == State::kConnecting ||
                                     state_ == State::kConnected ||
                                     state_ == State::kDisconnecting);
  // The waiting messages go unacknowledged; the one in progress completes.
  DropPendingAcks();
  if (state_ == State::kDisconnecting) {
    FinishDisconnect();
    return;
  }
  QUARN_LOG_ERROR("KPM connection error: %s", StatusName(status));
  state_ = State::kInitialized;
  std::function<void()> unrun = std::move(disconnect_callback_);
  disconnect_callback_ = nullptr;
  unrun = nullptr;
  connect_callback(status);
}

}  // namespace invalidations
}  // namespace quarn
