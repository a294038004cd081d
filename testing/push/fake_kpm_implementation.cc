/*
 * Records each transport operation with its callbacks, both in a per-kind vector and in one
 * ordered name list, and then calls an optional hook. A test can therefore answer later through a
 * stored callback or act inside the call. The factory makes a fresh fake per request, and the
 * latest-call accessors return references into the vectors.
 */
#include "testing/push/fake_kpm_implementation.h"

#include <utility>

#include "gtest/gtest.h"

namespace quarn {
namespace testing {

using invalidations::KpmAuthData;

FakeKpmImplementation::FakeKpmImplementation()
    : can_reuse_([](const KpmAuthData& auth_data) {
        return auth_data.credentials.client_id().empty() &&
               auth_data.credentials.security_token().empty() &&
               auth_data.credentials.version_info().empty() &&
               !auth_data.token.value().empty();
      }) {}

FakeKpmImplementation::~FakeKpmImplementation() {
  if (destroyed_ != nullptr) *destroyed_ = true;
}

invalidations::internal::KpmImplementationFactory
FakeKpmImplementation::Factory(FakeKpmImplementation** out,
                               KpmImplementationType* type_out) {
  // The lambda copies both out pointers, so they must stay valid while the factory is in use. Each
  // call overwrites *out with the newest fake, while ownership goes to the caller.
  return [out, type_out](KpmImplementationType type,
                         const invalidations::internal::KpmTransportSettings&)
             -> std::unique_ptr<invalidations::internal::KpmImplementation> {
    auto transport = std::make_unique<FakeKpmImplementation>();
    if (out != nullptr) *out = transport.get();
    if (type_out != nullptr) *type_out = type;
    return transport;
  };
}

bool FakeKpmImplementation::CanReuseAuthData(
    const KpmAuthData& auth_data) const {
  return can_reuse_(auth_data);
}

void FakeKpmImplementation::Initialize(const KpmAuthData& partial_auth_data,
                                       InitializeCallback callback) {
  initialize_calls_.push_back({partial_auth_data, std::move(callback)});
  RunHook("Initialize");
}

void FakeKpmImplementation::Connect(const KpmAuthData& auth_data,
                                    StatusCallback connected_callback,
                                    ShouldStopCallback should_stop_callback,
                                    MessageCallback message_callback,
                                    DrainCallback drain_callback,
                                    StatusCallback error_callback) {
  connect_calls_.push_back(
      {auth_data, std::move(connected_callback),
       std::move(should_stop_callback), std::move(message_callback),
       std::move(drain_callback), std::move(error_callback)});
  RunHook("Connect");
}

void FakeKpmImplementation::Ack(const KpmAuthData& auth_data,
                                const std::string& message_id,
                                StatusCallback callback) {
  ack_calls_.push_back({auth_data, message_id, std::move(callback)});
  // The logged name carries the message id, for example "Ack:m1", so operations() can tell acks
  // apart.
  RunHook("Ack:" + message_id);
}

void FakeKpmImplementation::PurgeAuthData(const KpmAuthData& auth_data,
                                          StatusCallback callback) {
  // With a preset answer, the callback runs inside the call. The name is still logged, but
  // purge_calls_ stays unchanged and the hook does not run.
  if (purge_answer_.has_value()) {
    operations_.push_back("PurgeAuthData");
    callback(*purge_answer_);
    return;
  }
  purge_calls_.push_back({auth_data, std::move(callback)});
  RunHook("PurgeAuthData");
}

void FakeKpmImplementation::RunHook(const std::string& operation) {
  operations_.push_back(operation);
  if (on_operation_) on_operation_(operation);
}

namespace {

template <typename T>
T& LastOf(std::vector<T>& calls, const char* kind) {
  if (calls.empty()) {
    ADD_FAILURE() << "no " << kind << " call was made";
    // Uses one static dummy per type, reset on each use, so a test that continues after the
    // failure gets empty callbacks. Any earlier reference to the dummy sees that reset as well.
    static T dummy;
    dummy = T();
    return dummy;
  }
  return calls.back();
}

}  // namespace

FakeKpmImplementation::InitializeCall& FakeKpmImplementation::initialize() {
  return LastOf(initialize_calls_, "Initialize");
}

FakeKpmImplementation::ConnectCall& FakeKpmImplementation::connect() {
  return LastOf(connect_calls_, "Connect");
}

FakeKpmImplementation::AckCall& FakeKpmImplementation::ack() {
  return LastOf(ack_calls_, "Ack");
}

FakeKpmImplementation::PurgeCall& FakeKpmImplementation::purge() {
  return LastOf(purge_calls_, "PurgeAuthData");
}

invalidations::KpmAuthData StreamAuthData(const std::string& token,
                                          int64_t creation_time_ms) {
  // Only the token is filled in, so the default reuse rule accepts this auth data whenever the
  // token is not empty.
  KpmAuthData auth_data;
  auth_data.token.set_value(token);
  auth_data.token.set_creation_time_ms(creation_time_ms);
  return auth_data;
}

}  // namespace testing
}  // namespace quarn
