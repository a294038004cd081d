// A push transport for tests: it records every operation with its callbacks
// and lets the test play the service, one callback at a time.
//
//   quarn::testing::FakeKpmImplementation* transport = nullptr;
//   KPM kpm(VPM_STREAM, ..., quarn::testing::FakeKpmImplementation::Factory(
//                                &transport));
//   kpm.Connect(auth_data, on_connect, on_notification);
//   transport->connect().connected_callback(zelto::ds::SUCCESS);
//   transport->connect().message_callback("m1", "topic", data);
//   transport->ack().callback(zelto::ds::SUCCESS);
//
// By default it reuses auth data as the stream transport does (empty
// credentials and a token), and PurgeAuthData waits for the test like every
// other operation. Calls that the test makes on a recorded callback run the
// callback as a transport's request delegate would.
//
// Thread-safety: none; use from the test's thread.
#ifndef QUARN_TESTING_PUSH_FAKE_KPM_IMPLEMENTATION_H_
#define QUARN_TESTING_PUSH_FAKE_KPM_IMPLEMENTATION_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataservice/proto/status.pb.h"
#include "invalidations/auth_data.h"
#include "invalidations/kpm.h"
#include "invalidations/kpm_implementation.h"

namespace quarn {
namespace testing {

class FakeKpmImplementation
    : public invalidations::internal::KpmImplementation {
 public:
  struct InitializeCall {
    invalidations::KpmAuthData auth_data;
    InitializeCallback callback;
  };
  struct ConnectCall {
    invalidations::KpmAuthData auth_data;
    StatusCallback connected_callback;
    ShouldStopCallback should_stop_callback;
    MessageCallback message_callback;
    DrainCallback drain_callback;
    StatusCallback error_callback;
  };
  struct AckCall {
    invalidations::KpmAuthData auth_data;
    std::string message_id;
    StatusCallback callback;
  };
  struct PurgeCall {
    invalidations::KpmAuthData auth_data;
    StatusCallback callback;
  };

  FakeKpmImplementation();
  // Sets `*destroyed` (when given) to true on destruction.
  ~FakeKpmImplementation() override;

  // A factory for KPM that makes one FakeKpmImplementation per call and stores
  // a pointer to it (owned by the KPM) in `*out`; `*type_out`, when given,
  // receives the type it was asked for.
  static invalidations::internal::KpmImplementationFactory Factory(
      FakeKpmImplementation** out, KpmImplementationType* type_out = nullptr);

  bool CanReuseAuthData(
      const invalidations::KpmAuthData& auth_data) const override;
  void Initialize(const invalidations::KpmAuthData& partial_auth_data,
                  InitializeCallback callback) override;
  void Connect(const invalidations::KpmAuthData& auth_data,
               StatusCallback connected_callback,
               ShouldStopCallback should_stop_callback,
               MessageCallback message_callback, DrainCallback drain_callback,
               StatusCallback error_callback) override;
  void Ack(const invalidations::KpmAuthData& auth_data,
           const std::string& message_id, StatusCallback callback) override;
  void PurgeAuthData(const invalidations::KpmAuthData& auth_data,
                     StatusCallback callback) override;

  // Replaces the reuse rule.
  void set_can_reuse(
      std::function<bool(const invalidations::KpmAuthData&)> rule) {
    can_reuse_ = std::move(rule);
  }
  // When set, PurgeAuthData answers inside the call with this status (as the
  // stream transport does with SUCCESS) and records nothing.
  void set_purge_answer(std::optional<zelto::ds::Status> status) {
    purge_answer_ = status;
  }
  // Runs inside every later operation call, after it is recorded; lets a
  // test throw from the transport (as a host's HttpClient may) or answer at
  // once. Gets the operation's name: "Initialize", "Connect", "Ack",
  // "PurgeAuthData".
  void OnOperation(std::function<void(const std::string&)> hook) {
    on_operation_ = std::move(hook);
  }
  void set_destroyed_flag(bool* destroyed) { destroyed_ = destroyed; }

  std::vector<InitializeCall>& initialize_calls() { return initialize_calls_; }
  std::vector<ConnectCall>& connect_calls() { return connect_calls_; }
  std::vector<AckCall>& ack_calls() { return ack_calls_; }
  std::vector<PurgeCall>& purge_calls() { return purge_calls_; }
  // Every operation call so far, by name, in order (CanReuseAuthData
  // excluded).
  const std::vector<std::string>& operations() const { return operations_; }

  // The latest call of each kind. REQUIRES: there is one (a test failure and
  // a dummy with empty callbacks otherwise).
  InitializeCall& initialize();
  ConnectCall& connect();
  AckCall& ack();
  PurgeCall& purge();

 private:
  void RunHook(const std::string& operation);

  std::function<bool(const invalidations::KpmAuthData&)> can_reuse_;
  std::optional<zelto::ds::Status> purge_answer_;
  std::function<void(const std::string&)> on_operation_;
  bool* destroyed_ = nullptr;
  std::vector<InitializeCall> initialize_calls_;
  std::vector<ConnectCall> connect_calls_;
  std::vector<AckCall> ack_calls_;
  std::vector<PurgeCall> purge_calls_;
  std::vector<std::string> operations_;
};

// Auth data that the stream transport (and the fake's default rule) reuses.
invalidations::KpmAuthData StreamAuthData(const std::string& token,
                                          int64_t creation_time_ms = 1);

}  // namespace testing
}  // namespace quarn

#endif  // QUARN_TESTING_PUSH_FAKE_KPM_IMPLEMENTATION_H_
