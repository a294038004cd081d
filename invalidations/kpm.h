// The push-connection manager: one state machine over obtaining auth data,
// connecting, draining, disconnecting and purging, plus the acknowledgement of
// every received message before it is handed on.
//
// The push-notification manager owns one KPM and is its only caller. KPM owns
// the push transport (internal::KpmImplementation) and turns the transport's
// callbacks into the few callbacks its caller hands it:
//
//   KPM kpm(VPM_STREAM, "", "", entity, stream_uri, "", "", "", ttl_secs,
//           topic_uri, network, metrics, executor, http);
//   if (!kpm.CanReuseAuthData(stored)) {
//     kpm.Initialize(stored, [&](Status status, const KpmAuthData& fresh) {
//       ...  // on SUCCESS: kpm.Connect(fresh, on_connect, on_notification)
//     });
//   }
//
// States (the "connected states" are kConnecting, kConnected and
// kDisconnecting, in which a streaming request exists):
//   kUninitialized -Initialize-> kInitializing -done-> kInitialized / back
//   kInitialized / kUninitialized -Connect-> kConnecting -200-> kConnected
//   kConnected -drain-> kDraining -> kConnecting (a new request at once)
//   connected state -Initialize/Connect/PurgeAuthData-> kDisconnecting: the
//     request is stored and runs once the stream has ended; a later request
//     made while disconnecting replaces it (the earlier one's callback never
//     runs)
//   end of the stream -> kInitialized; kPurgingAuthData -done-> kUninitialized
// Operations in an unexpected state report a failed check and go on.
//
// Acknowledgements: each data message is acknowledged through the transport,
// one at a time; messages that arrive meanwhile wait and are acknowledged
// newest first. After its acknowledgement completes, notification_callback
// receives the acknowledgement's status, the topic and the change-log version
// (the message's "version" plus one). A failed acknowledgement, and the end of
// the connection, drop the waiting messages unacknowledged. A callback that
// throws does not: the next waiting message's acknowledgement is started as if
// it had returned, and then its exception propagates.
//
// Topic operations: Subscribe and Unsubscribe queue one request to the topic
// service each. The queue is paced by a token bucket (one request takes about
// ten seconds of tokens) and runs one operation at a time, newest first; after
// a success the next token is requested at once. A failed operation reports to
// its callback and the queue then waits until the next Subscribe or
// Unsubscribe requests a token. Initialize and PurgeAuthData report CANCELLED
// to every waiting operation, newest first; one already sent completes as
// usual.
//
// Lifetime: the collaborators passed to the constructor are borrowed and must
// outlive the KPM and everything it hands out. Callbacks that the KPM gives to
// the transport (and through it to the host's HTTP client) do nothing once the
// KPM is destroyed; a stream whose KPM is gone is asked to stop.
//
// Exceptions: the KPM throws none of its own and catches none for good. When a
// callback (the caller's, and through it the host's) or the transport throws,
// the KPM's own state is made consistent first (no acknowledgement left marked
// in progress, no state left waiting for a request that was never made) and
// the exception propagates.
//
// Thread-safety: none. Every call, every callback from the transport and every
// closure run by the executor must come from one sequence, one at a time.
#ifndef QUARN_INVALIDATIONS_KPM_H_
#define QUARN_INVALIDATIONS_KPM_H_

#include <json/json.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/base/liveness.h"
#include "client/base/scope_guard.h"
#include "client/base/task_executor.h"
#include "client/common/http_client.h"
#include "client/common/metrics_delegate.h"
#include "client/common/token_bucket.h"
#include "client/proto/invalidations.pb.h"
#include "dataservice/proto/status.pb.h"
#include "invalidations/auth_data.h"
#include "invalidations/kpm_implementation.h"
#include "invalidations/network_delegate.h"

namespace quarn {
namespace invalidations {
namespace internal {

// The user's own change topic; every other topic is a public one.
inline constexpr char kMyZeltoTopic[] = "Zelto";

// Everything a transport may be built from; the texts are the caller's
// settings, the pointers the host's borrowed collaborators.
struct KpmTransportSettings {
  std::string web_api_key;
  std::string app_identifier;
  std::string authorized_entity;
  std::string stream_base_uri;
  std::string connection_base_uri;
  std::string device_checkin_base_uri;
  std::string device_registration_base_uri;
  int64_t token_ttl_secs = 0;
  NetworkDelegate* network_delegate = nullptr;
  MetricsDelegate* metrics_delegate = nullptr;
  HttpClient* http_client = nullptr;
};

// Makes the transport for `type`, which is VPM_STREAM or VPM_CONNECTION (the
// KPM resolves UNKNOWN_KPM_IMPLEMENTATION_TYPE to VPM_STREAM first). Must
// return a transport.
using KpmImplementationFactory =
    std::function<std::unique_ptr<KpmImplementation>(
        KpmImplementationType type, const KpmTransportSettings& settings)>;

// The production factory: CreateVpmStream for VPM_STREAM, CreateVpmConnection
// for VPM_CONNECTION; any other value gets
// CreateUnsupportedKpmImplementation().
std::unique_ptr<KpmImplementation> CreateKpmImplementation(
    KpmImplementationType type, const KpmTransportSettings& settings);

// A transport that has nothing to talk to: it never reuses auth data, and every
// operation logs an error line and reports UNSUPPORTED to its callback at once
// (Initialize hands the partial auth data back unchanged).
std::unique_ptr<KpmImplementation> CreateUnsupportedKpmImplementation();

}  // namespace internal

class KPM {
 public:
  // Stored and compared as 32 bits.
  enum class State : int32_t {
    kUninitialized = 0,    // nothing obtained, last initialize failed, purged
    kInitializing = 1,     // the transport is obtaining auth data
    kInitialized = 2,      // auth data obtained, or a connection ended
    kConnecting = 3,       // streaming request open, no successful code yet
    kDraining = 4,         // drained; a new connection is being opened
    kConnected = 5,        // the streaming request answered with success
    kDisconnecting = 6,    // the host is being asked to cancel the stream
    kPurgingAuthData = 7,  // the transport is withdrawing auth data
  };

  using InitializeCallback =
      std::function<void(zelto::ds::Status, const KpmAuthData&)>;
  using StatusCallback = std::function<void(zelto::ds::Status)>;
  // The acknowledgement's status, the topic and the change-log version.
  using NotificationCallback = std::function<void(
      zelto::ds::Status, const std::string& topic, int64_t version)>;

  // Chooses and builds the transport by `type` (logging the choice at kInfo):
  // VPM_STREAM, or UNKNOWN_KPM_IMPLEMENTATION_TYPE ("KPM implementation
  // unknown, defaulting to VPM Stream." first), gets the stream transport;
  // VPM_CONNECTION gets the connection transport (see
  // internal::CreateKpmImplementation). Any other value fails the check
  // "kpm_implementation_" and leaves a transport that reports UNSUPPORTED.
  // Builds the token bucket of topic operations (min 0.09, max 0.11 queries
  // per second) on `task_executor`, which is used for nothing else and not
  // kept. The texts are copied; the four pointers are borrowed (see the file
  // comment) and must not be null.
  KPM(KpmImplementationType type, const std::string& web_api_key,
      const std::string& app_identifier, const std::string& authorized_entity,
      const std::string& stream_base_uri,
      const std::string& connection_base_uri,
      const std::string& device_checkin_base_uri,
      const std::string& device_registration_base_uri, int64_t token_ttl_secs,
      const std::string& zandor_base_uri, NetworkDelegate* network_delegate,
      MetricsDelegate* metrics_delegate, TaskExecutor* task_executor,
      HttpClient* http_client);
  // As above, with the transport made by `factory` instead of
  // internal::CreateKpmImplementation (tests use it to put in a fake).
  KPM(KpmImplementationType type, const std::string& web_api_key,
      const std::string& app_identifier, const std::string& authorized_entity,
      const std::string& stream_base_uri,
      const std::string& connection_base_uri,
      const std::string& device_checkin_base_uri,
      const std::string& device_registration_base_uri, int64_t token_ttl_secs,
      const std::string& zandor_base_uri, NetworkDelegate* network_delegate,
      MetricsDelegate* metrics_delegate, TaskExecutor* task_executor,
      HttpClient* http_client,
      const internal::KpmImplementationFactory& factory);
  KPM(const KPM&) = delete;
  KPM& operator=(const KPM&) = delete;
  // Destroys the transport, the token bucket and the waiting work without
  // running or reporting any of it.
  ~KPM();

  // The transport's answer for `auth_data`; reads and changes nothing else.
  bool CanReuseAuthData(const KpmAuthData& auth_data) const;

  // Obtains new auth data through the transport; `callback` receives the
  // status and the data the transport returned (kInitialized on SUCCESS,
  // kUninitialized otherwise, before the call). Waiting topic operations report
  // CANCELLED first. In a connected state the stream is stopped first and this
  // runs once it has ended.
  void Initialize(const KpmAuthData& auth_data,
                  const InitializeCallback& callback);

  // Opens the streaming connection with `auth_data`. `connect_callback`
  // receives SUCCESS when the stream is established (not again for the new
  // connection after a drain) and the status of every connection error
  // (AUTH_ERROR at once, without a request, for auth data that the transport
  // cannot use). `notification_callback` receives every message after its
  // acknowledgement (see the file comment). In a connected state the stream is
  // stopped first and this runs once it has ended.
  void Connect(const KpmAuthData& auth_data,
               const StatusCallback& connect_callback,
               const NotificationCallback& notification_callback);

  // Withdraws `auth_data` through the transport; `callback` receives the status
  // (the state is kUninitialized before it runs, whatever the status). Waiting
  // topic operations report CANCELLED first. In a connected state the stream is
  // stopped first (without a report to the connect callback) and this runs once
  // it has ended.
  void PurgeAuthData(const KpmAuthData& auth_data,
                     const StatusCallback& callback);

  // Queues a subscription of `topic` for the user that `subscriber_token`
  // names, sent with `access_token` as the OAuth credential (see the file
  // comment for the queue). "Zelto" is the user's own change topic; any other
  // topic is subscribed as a public one. `callback` runs once, never inside
  // this call and not at all once the KPM is destroyed:
  //   SUCCESS                  a 200 reply whose body is JSON;
  //   the transport status     the host reports the request failed;
  //   the mapped status        any other HTTP code (400 INVALID_ARGUMENT, 429
  //                            TEMPORARILY_UNAVAILABLE, other 4xx AUTH_ERROR,
  //                            anything else TEMPORARILY_UNAVAILABLE);
  //   INVALID_ARGUMENT         a 200 reply that is not JSON, or an access
  //                            token with a line break (nothing is sent);
  //   CANCELLED                flushed by Initialize or PurgeAuthData.
  // The subscriber token and the topic are escaped where they enter the URL
  // and the body, so that neither can change the request's structure; letters,
  // digits and '-' go out unchanged. The tokens are never logged.
  void Subscribe(const std::string& access_token,
                 const std::string& subscriber_token, const std::string& topic,
                 const StatusCallback& callback);
  // As Subscribe, for an unsubscription of `topic`.
  void Unsubscribe(const std::string& access_token,
                   const std::string& subscriber_token,
                   const std::string& topic, const StatusCallback& callback);

  State state() const { return state_; }

 private:
  bool IsConnectedState() const;

  // The common start of Initialize and PurgeAuthData: checks that neither an
  // initialization, a drain nor a purge is under way, cancels the waiting
  // topic operations and, when connected, disconnects with `again` as the
  // continuation. True when the caller goes on now; false when the manager is
  // gone or `again` will run once the stream has ended.
  bool PrepareAuthDataCall(std::function<void()> again);

  // A guard for a call into the transport made in state `during`: should the
  // call throw, nothing was started and no answer will end that state, so the
  // state goes back to `after` (unless the call already moved it on or
  // destroyed the manager).
  OnThrow<std::function<void()>> RestoreStateOnThrow(State during, State after);

  // Stops the stream: kDisconnecting, with `continuation` stored (replacing
  // any earlier one unrun) to run once the stream has ended.
  void Disconnect(std::function<void()> continuation);
  // The stream has ended while disconnecting: kInitialized, then the stored
  // continuation runs.
  void FinishDisconnect();

  // The transport's callbacks of one Connect.
  void OnConnected(const KpmAuthData& auth_data,
                   const StatusCallback& connect_callback, bool drained,
                   zelto::ds::Status status);
  void OnConnectDrain(const KpmAuthData& auth_data,
                      const StatusCallback& connect_callback,
                      const NotificationCallback& notification_callback);
  void OnConnectError(const StatusCallback& connect_callback,
                      zelto::ds::Status status);

  // Acknowledgements. Every message of a stream is acknowledged with the auth
  // data of its Connect and delivered to that call's notification_callback:
  // both are held once per Connect and shared, so that a message copies
  // neither.
  struct AckRoute {
    KpmAuthData auth_data;
    NotificationCallback notification_callback;
  };
  // A message waiting for its acknowledgement.
  struct PendingAck {
    std::shared_ptr<const AckRoute> route;
    std::string message_id;
    std::string topic;  // after the compliance rewrite
    int64_t version = 0;
  };
  void OnNotification(const std::shared_ptr<const AckRoute>& route,
                      const std::string& message_id, const std::string& topic,
                      const Json::Value& data);
  // REQUIRES: the caller holds `route` until this returns (the transport may
  // complete, and drop, the acknowledgement inside the call).
  void AckChange(const std::shared_ptr<const AckRoute>& route,
                 const std::string& message_id, std::string topic,
                 int64_t version);
  // Holds `route` while its callback runs: the completion that called this
  // may be dropped meanwhile.
  void OnAckDone(zelto::ds::Status status, const std::string& topic,
                 int64_t version, std::shared_ptr<const AckRoute> route);
  // Drops the waiting acknowledgements without running them.
  void DropPendingAcks();

  // Topic operations.
  enum class SubscriptionType { UNSUBSCRIBE = 0, SUBSCRIBE = 1 };
  // Queues the operation and, unless one runs or a token is awaited, asks the
  // token bucket for a token.
  void QueueOperation(SubscriptionType type, const std::string& access_token,
                      const std::string& subscriber_token,
                      const std::string& topic, const StatusCallback& callback);
  // Asks the token bucket for the tokens of one operation; RunNextOperation
  // follows. REQUIRES: operation_in_progress_ is set.
  void RequestToken();
  // Reports CANCELLED when `run` is false; otherwise sends the operation's
  // request.
  void SubscribeInternal(bool run, SubscriptionType type,
                         const std::string& access_token,
                         const std::string& subscriber_token,
                         const std::string& topic,
                         const StatusCallback& callback);
  // The token bucket's callback: runs the newest waiting operation.
  void RunNextOperation();
  // The end of the operation in flight.
  void OnOperationDone(zelto::ds::Status status, StatusCallback callback);
  // Cancels every operation waiting when it is called, newest first.
  void FlushPendingOperations();

  const KpmImplementationType implementation_type_;
  const std::string authorized_entity_;
  const std::string zandor_base_uri_;
  State state_ = State::kUninitialized;
  std::function<void()> disconnect_callback_;
  bool ack_in_progress_ = false;
  // Added and taken at the back (the newest waiting message goes next); a
  // vector keeps its room between bursts.
  std::vector<PendingAck> pending_acks_;
  // Set while a topic operation is in flight or a token for one is awaited.
  bool operation_in_progress_ = false;
  // Topic operations waiting to run, newest at the back; each is called with
  // false to cancel it.
  std::deque<std::function<void(bool run)>> pending_operations_;
  // Counts the starts and ends of topic operations, so that a call that throws
  // can tell whether the queue moved on inside it.
  uint64_t operation_steps_ = 0;
  std::unique_ptr<TokenBucket> token_bucket_;
  std::unique_ptr<internal::KpmImplementation> kpm_implementation_;
  NetworkDelegate* const network_delegate_;
  MetricsDelegate* const metrics_delegate_;
  HttpClient* const http_client_;
  // Guards everything the KPM hands out; invalidated first on destruction.
  LivenessToken liveness_;
};

}  // namespace invalidations
}  // namespace quarn

#endif  // QUARN_INVALIDATIONS_KPM_H_
