/*
 * Drives the connection manager KPM against a fake transport and checks its state machine and what
 * it reports to its caller. A table of transitions, one row per starting state and event, runs as
 * a parameterized test. Enter brings a fresh manager into the starting state through ordinary
 * calls, Fire plays one caller request or stream callback, and the test compares the new state,
 * failed internal checks, transport operations, caller callbacks and whether the latest stream is
 * asked to stop. Further tests follow requests through several states, transport choice at
 * construction, destruction with callbacks outstanding, and exceptions thrown by the transport.
 */
#include "invalidations/kpm.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fake_clock.h"
#include "testing/fake_task_executor.h"
#include "testing/push/fake_kpm_implementation.h"
#include "testing/push/push_test_fixture.h"
#include "testing/push/recording_network_delegate.h"
#include "testing/recording_instrumentation.h"
#include "testing/recording_metrics_delegate.h"
#include "testing/scripted_http_client.h"

namespace quarn {
namespace invalidations {
namespace {

using quarn::testing::FakeKpmImplementation;
using quarn::testing::StreamAuthData;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;
using State = KPM::State;
using zelto::ds::Status;

// Auth data the transport accepts, so Connect goes ahead with a request.
KpmAuthData Usable() { return StreamAuthData("token"); }
// Default auth data, which Connect refuses with AUTH_ERROR and no transport request.
KpmAuthData Unusable() { return KpmAuthData(); }

class KpmTest : public quarn::testing::PushTestFixture {
 protected:
  // Builds a new manager of `type`. The fake factory fills transport_ with the transport it makes
  // and factory_type_ with the type it was asked for; it leaves both untouched when the manager
  // never asks it.
  void Build(KpmImplementationType type = VPM_STREAM) {
    kpm_ = std::make_unique<KPM>(
        type, "key", "app", "entity", "https://stream", "https://connection",
        "https://checkin", "https://register", 604800, "https://zandor",
        &network_, &metrics_, &executor_, &http_,
        FakeKpmImplementation::Factory(&transport_, &factory_type_));
  }

  // Initialize, Connect and Purge record each caller callback as "<operation> <STATUS>" in
  // reports_, the form in which the table's reports are written; Connect also records
  // notifications.
  void Initialize(const KpmAuthData& auth_data = Unusable()) {
    kpm_->Initialize(auth_data, [this](Status status, const KpmAuthData&) {
      reports_.push_back("initialize " + zelto::ds::Status_Name(status));
    });
  }
  void Connect(const KpmAuthData& auth_data = Usable()) {
    kpm_->Connect(
        auth_data,
        [this](Status status) {
          reports_.push_back("connect " + zelto::ds::Status_Name(status));
        },
        [this](Status status, const std::string& topic, int64_t version) {
          reports_.push_back("notification " + zelto::ds::Status_Name(status) +
                             " " + topic + " " + std::to_string(version));
        });
  }
  // Always purges Usable() auth data; which auth data it uses does not matter to the state
  // machine.
  void Purge() {
    kpm_->PurgeAuthData(Usable(), [this](Status status) {
      reports_.push_back("purge " + zelto::ds::Status_Name(status));
    });
  }

  FakeKpmImplementation* transport_ = nullptr;
  // Stays UNKNOWN when the manager does not ask the factory for a transport.
  KpmImplementationType factory_type_ = UNKNOWN_KPM_IMPLEMENTATION_TYPE;
  std::unique_ptr<KPM> kpm_;
  std::vector<std::string> reports_;
};

// ---------------------------------------------------------------------------
// The state machine as a table of state x event.

enum class Event {
  kInitialize,
  // Connect with auth data the transport accepts; the next event connects with auth data it
  // refuses.
  kConnectUsable,
  kConnectUnusable,
  kPurge,
  kConnectedSuccess,  // the stream's response code mapped to SUCCESS
  kConnectedFailure,  // ... to AUTH_ERROR
  kDrain,             // the stream ended in order
  kError,             // the stream ended with GENERIC_ERROR
};

// One row of the table: the resting state entered, the event fired, the expected state after it,
// how many internal checks the event fails, and the transport calls and caller reports it causes,
// in order.
struct Transition {
  State from;
  Event event;
  State to;
  // Counted as new entries in the metrics delegate's assertions after Enter's baseline.
  int failed_checks;
  std::vector<std::string> operations;  // new transport calls
  std::vector<std::string> reports;     // callbacks of the KPM's caller
};

// Names are indexed by the numeric value of KPM::State, so their order must follow that enum's.
// EventName works the same way with Event. Together they form the test names.
std::string StateName(State state) {
  static const char* const kNames[] = {
      "Uninitialized", "Initializing", "Initialized",   "Connecting",
      "Draining",      "Connected",    "Disconnecting", "PurgingAuthData"};
  return kNames[static_cast<int>(state)];
}

std::string EventName(Event event) {
  static const char* const kNames[] = {
      "Initialize",       "ConnectUsable",    "ConnectUnusable", "Purge",
      "ConnectedSuccess", "ConnectedFailure", "Drain",           "Error"};
  return kNames[static_cast<int>(event)];
}

// Lets gtest print a row as "State_Event" in failure messages instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Transition& t) {
  return out << StateName(t.from) << "_" << EventName(t.event);
}

// Expected operation lists, written the way the fake transport names its calls.
const std::vector<std::string> kNoCalls;
const std::vector<std::string> kInitializeCall = {"Initialize"};
const std::vector<std::string> kConnectCall = {"Connect"};
const std::vector<std::string> kPurgeCall = {"PurgeAuthData"};

// kDraining lasts only inside the handling of a drain (it opens the new
// connection at once), so no event can find it; the drain rows show the
// connection that it opens.
const Transition kTransitions[] = {
    {State::kUninitialized,
     Event::kInitialize,
     State::kInitializing,
     0,
     kInitializeCall,
     {}},
    {State::kUninitialized,
     Event::kConnectUsable,
     State::kConnecting,
     0,
     kConnectCall,
     {}},
    {State::kUninitialized,
     Event::kConnectUnusable,
     State::kInitialized,
     0,
     kNoCalls,
     {"connect AUTH_ERROR"}},
    {State::kUninitialized,
     Event::kPurge,
     State::kPurgingAuthData,
     0,
     kPurgeCall,
     {}},
    {State::kUninitialized,
     Event::kConnectedSuccess,
     State::kConnected,
     0,
     kNoCalls,
     {"connect SUCCESS"}},
    {State::kUninitialized,
     Event::kConnectedFailure,
     State::kUninitialized,
     0,
     kNoCalls,
     {}},
    {State::kUninitialized,
     Event::kDrain,
     State::kConnecting,
     1,
     kConnectCall,
     {}},
    {State::kUninitialized,
     Event::kError,
     State::kInitialized,
     1,
     kNoCalls,
     {"connect GENERIC_ERROR"}},

    {State::kInitializing,
     Event::kInitialize,
     State::kInitializing,
     1,
     kInitializeCall,
     {}},
    {State::kInitializing,
     Event::kConnectUsable,
     State::kConnecting,
     1,
     kConnectCall,
     {}},
    {State::kInitializing,
     Event::kConnectUnusable,
     State::kInitialized,
     1,
     kNoCalls,
     {"connect AUTH_ERROR"}},
    {State::kInitializing,
     Event::kPurge,
     State::kPurgingAuthData,
     1,
     kPurgeCall,
     {}},
    {State::kInitializing,
     Event::kConnectedSuccess,
     State::kConnected,
     0,
     kNoCalls,
     {"connect SUCCESS"}},
    {State::kInitializing,
     Event::kDrain,
     State::kConnecting,
     1,
     kConnectCall,
     {}},
    {State::kInitializing,
     Event::kError,
     State::kInitialized,
     1,
     kNoCalls,
     {"connect GENERIC_ERROR"}},

    {State::kInitialized,
     Event::kInitialize,
     State::kInitializing,
     0,
     kInitializeCall,
     {}},
    {State::kInitialized,
     Event::kConnectUsable,
     State::kConnecting,
     0,
     kConnectCall,
     {}},
    {State::kInitialized,
     Event::kConnectUnusable,
     State::kInitialized,
     0,
     kNoCalls,
     {"connect AUTH_ERROR"}},
    {State::kInitialized,
     Event::kPurge,
     State::kPurgingAuthData,
     0,
     kPurgeCall,
     {}},
    {State::kInitialized,
     Event::kConnectedFailure,
     State::kInitialized,
     0,
     kNoCalls,
     {}},
    {State::kInitialized,
     Event::kError,
     State::kInitialized,
     1,
     kNoCalls,
     {"connect GENERIC_ERROR"}},

    // Requests during connect wait for the stream to end.
    {State::kConnecting,
     Event::kInitialize,
     State::kDisconnecting,
     0,
     kNoCalls,
     {}},
    {State::kConnecting,
     Event::kConnectUsable,
     State::kDisconnecting,
     0,
     kNoCalls,
     {}},
    {State::kConnecting,
     Event::kConnectUnusable,
     State::kDisconnecting,
     0,
     kNoCalls,
     {}},
    {State::kConnecting, Event::kPurge, State::kDisconnecting, 0, kNoCalls, {}},
    {State::kConnecting,
     Event::kConnectedSuccess,
     State::kConnected,
     0,
     kNoCalls,
     {"connect SUCCESS"}},
    {State::kConnecting,
     Event::kConnectedFailure,
     State::kConnecting,
     0,
     kNoCalls,
     {}},
    {State::kConnecting,
     Event::kDrain,
     State::kConnecting,
     1,
     kConnectCall,
     {}},
    {State::kConnecting,
     Event::kError,
     State::kInitialized,
     0,
     kNoCalls,
     {"connect GENERIC_ERROR"}},

    {State::kConnected,
     Event::kInitialize,
     State::kDisconnecting,
     0,
     kNoCalls,
     {}},
    {State::kConnected,
     Event::kConnectUsable,
     State::kDisconnecting,
     0,
     kNoCalls,
     {}},
    {State::kConnected, Event::kPurge, State::kDisconnecting, 0, kNoCalls, {}},
    {State::kConnected,
     Event::kConnectedSuccess,
     State::kConnected,
     0,
     kNoCalls,
     {"connect SUCCESS"}},
    {State::kConnected,
     Event::kConnectedFailure,
     State::kConnected,
     0,
     kNoCalls,
     {}},
    // Drain: a new connection at once, whose success is not reported.
    {State::kConnected, Event::kDrain, State::kConnecting, 0, kConnectCall, {}},
    {State::kConnected,
     Event::kError,
     State::kInitialized,
     0,
     kNoCalls,
     {"connect GENERIC_ERROR"}},

    // Requests during disconnect replace the waiting one (an Initialize).
    {State::kDisconnecting,
     Event::kInitialize,
     State::kDisconnecting,
     0,
     kNoCalls,
     {}},
    {State::kDisconnecting,
     Event::kConnectUsable,
     State::kDisconnecting,
     0,
     kNoCalls,
     {}},
    {State::kDisconnecting,
     Event::kPurge,
     State::kDisconnecting,
     0,
     kNoCalls,
     {}},
    {State::kDisconnecting,
     Event::kConnectedSuccess,
     State::kDisconnecting,
     0,
     kNoCalls,
     {}},
    {State::kDisconnecting,
     Event::kConnectedFailure,
     State::kDisconnecting,
     0,
     kNoCalls,
     {}},
    // The end of the stream, in order or not, runs the waiting Initialize.
    {State::kDisconnecting,
     Event::kDrain,
     State::kInitializing,
     0,
     kInitializeCall,
     {}},
    {State::kDisconnecting,
     Event::kError,
     State::kInitializing,
     0,
     kInitializeCall,
     {}},

    {State::kPurgingAuthData,
     Event::kInitialize,
     State::kInitializing,
     1,
     kInitializeCall,
     {}},
    {State::kPurgingAuthData,
     Event::kConnectUsable,
     State::kConnecting,
     1,
     kConnectCall,
     {}},
    {State::kPurgingAuthData,
     Event::kConnectUnusable,
     State::kInitialized,
     1,
     kNoCalls,
     {"connect AUTH_ERROR"}},
    {State::kPurgingAuthData,
     Event::kPurge,
     State::kPurgingAuthData,
     1,
     kPurgeCall,
     {}},
    {State::kPurgingAuthData,
     Event::kDrain,
     State::kConnecting,
     1,
     kConnectCall,
     {}},
    {State::kPurgingAuthData,
     Event::kError,
     State::kInitialized,
     1,
     kNoCalls,
     {"connect GENERIC_ERROR"}},
};

// Runs every row of kTransitions, each on a freshly built manager.
class KpmStateMachineTest : public KpmTest,
                            public ::testing::WithParamInterface<Transition> {
 protected:
  // Brings the KPM into `state` by the normal roads, leaving in `stream_` the
  // callbacks of the latest connection (ended, for the states without one, so
  // that its events play a stale transport).
  void Enter(State state) {
    // Every road starts with a connection, so stream_ holds the callbacks of a real stream; each
    // case then moves on from kConnecting.
    Connect();
    stream_ = transport_->connect();
    switch (state) {
      case State::kUninitialized:
        // The purge waits for the stream to end; the error ends it and issues the purge, whose
        // success leaves kUninitialized.
        Purge();
        stream_.error_callback(zelto::ds::CANCELLED);
        transport_->purge().callback(zelto::ds::SUCCESS);
        break;
      case State::kInitializing:
        // The stream's error leaves kInitialized, and Initialize then leaves its transport call
        // unanswered, which holds kInitializing.
        stream_.error_callback(zelto::ds::GENERIC_ERROR);
        Initialize();
        break;
      case State::kInitialized:
        stream_.error_callback(zelto::ds::GENERIC_ERROR);
        break;
      // Connect alone leaves kConnecting, with the stream still open.
      case State::kConnecting:
        break;
      case State::kConnected:
        stream_.connected_callback(zelto::ds::SUCCESS);
        break;
      case State::kDisconnecting:
        // Initialize while connected waits for the stream to end, which gives kDisconnecting with
        // the stream asked to stop.
        stream_.connected_callback(zelto::ds::SUCCESS);
        Initialize();
        break;
      case State::kPurgingAuthData:
        // From kInitialized, a purge that the fake does not answer leaves kPurgingAuthData.
        stream_.error_callback(zelto::ds::GENERIC_ERROR);
        Purge();
        break;
      // kDraining lasts only inside the handling of a drain, so no road can rest in it.
      case State::kDraining:
        FAIL() << "not a resting state";
    }
    // Checks that the road reached the state before the baselines are taken.
    ASSERT_EQ(kpm_->state(), state);
    // Clears reports and records the operation and check counts here, so the test measures only
    // what Fire causes.
    reports_.clear();
    operations_before_ = transport_->operations().size();
    checks_before_ = metrics_.Assertions().size();
  }

  void Fire(Event event) {
    switch (event) {
      case Event::kInitialize:
        Initialize();
        break;
      case Event::kConnectUsable:
        Connect(Usable());
        break;
      case Event::kConnectUnusable:
        Connect(Unusable());
        break;
      case Event::kPurge:
        Purge();
        break;
      case Event::kConnectedSuccess:
        // Stream events go to stream_. For the states without a live connection, that stream has
        // already ended, so these rows show how the manager treats a stale transport.
        stream_.connected_callback(zelto::ds::SUCCESS);
        break;
      case Event::kConnectedFailure:
        stream_.connected_callback(zelto::ds::AUTH_ERROR);
        break;
      case Event::kDrain:
        stream_.drain_callback();
        break;
      case Event::kError:
        stream_.error_callback(zelto::ds::GENERIC_ERROR);
        break;
    }
  }

  FakeKpmImplementation::ConnectCall stream_;
  size_t operations_before_ = 0;
  size_t checks_before_ = 0;
};

TEST_P(KpmStateMachineTest, Transition) {
  const Transition& t = GetParam();
  Build();
  Enter(t.from);
  Fire(t.event);
  EXPECT_EQ(kpm_->state(), t.to);
  EXPECT_EQ(metrics_.Assertions().size() - checks_before_,
            static_cast<size_t>(t.failed_checks));
  // Only operations appended after Enter's baseline are compared, in order.
  EXPECT_THAT(std::vector<std::string>(
                  transport_->operations().begin() + operations_before_,
                  transport_->operations().end()),
              ElementsAreArray(t.operations));
  EXPECT_THAT(reports_, ElementsAreArray(t.reports));
  // The latest stream is asked to stop exactly while disconnecting.
  EXPECT_EQ(transport_->connect().should_stop_callback(),
            t.to == State::kDisconnecting);
}

// Each test is named after its row, for example Connected_Drain. gtest requires these names to be
// unique, so each state and event pair may appear only once in the table.
INSTANTIATE_TEST_SUITE_P(Table, KpmStateMachineTest,
                         ::testing::ValuesIn(kTransitions),
                         [](const ::testing::TestParamInfo<Transition>& info) {
                           return StateName(info.param.from) + "_" +
                                  EventName(info.param.event);
                         });

// ---------------------------------------------------------------------------
// Roads through several states.

TEST_F(KpmTest, InitializeWhileConnectedRunsAfterTheStreamEnds) {
  Build();
  Connect();
  FakeKpmImplementation::ConnectCall stream = transport_->connect();
  stream.connected_callback(zelto::ds::SUCCESS);
  reports_.clear();
  // Initialize while connected makes no transport call at first. The manager asks the stream to
  // stop and enters kDisconnecting. Once the stream ends, here with CANCELLED, the waiting
  // Initialize is issued, and its success is reported and leaves kInitialized.
  Initialize();
  EXPECT_EQ(kpm_->state(), State::kDisconnecting);
  EXPECT_TRUE(stream.should_stop_callback());
  EXPECT_THAT(transport_->operations(), ElementsAre("Connect"));
  stream.error_callback(zelto::ds::CANCELLED);
  EXPECT_THAT(Messages(),
              Contains("KPM connection successfully disconnected, running "
                       "callback"));
  EXPECT_THAT(Messages(), Contains("Signaling KPM connection to disconnect"));
  EXPECT_EQ(kpm_->state(), State::kInitializing);
  EXPECT_THAT(transport_->operations(), ElementsAre("Connect", "Initialize"));
  transport_->initialize().callback(zelto::ds::SUCCESS, Usable());
  EXPECT_THAT(reports_, ElementsAre("initialize SUCCESS"));
  EXPECT_EQ(kpm_->state(), State::kInitialized);
}

TEST_F(KpmTest, LaterRequestDuringDisconnectReplacesTheWaitingOne) {
  Build();
  Connect();
  FakeKpmImplementation::ConnectCall stream = transport_->connect();
  stream.connected_callback(zelto::ds::SUCCESS);
  reports_.clear();
  Initialize();
  // The Purge replaces the waiting Initialize while the stream is stopping, so the end of the
  // stream issues only PurgeAuthData, and the Initialize's callback is never reported.
  Purge();
  stream.error_callback(zelto::ds::CANCELLED);
  EXPECT_THAT(transport_->operations(),
              ElementsAre("Connect", "PurgeAuthData"));
  // A failed purge is reported and logged with its status.
  transport_->purge().callback(zelto::ds::GENERIC_ERROR);
  EXPECT_THAT(reports_, ElementsAre("purge GENERIC_ERROR"));
  // The purge leaves kUninitialized even when it failed.
  EXPECT_EQ(kpm_->state(), State::kUninitialized);
  EXPECT_THAT(Messages(),
              Contains("KPM auth data purging failure: GENERIC_ERROR"));
}

// The stream may end in order while it is being stopped: that ends the
// disconnect, and the waiting request runs instead of a new connection.
TEST_F(KpmTest, OrderlyEndWhileDisconnectingRunsTheWaitingRequest) {
  Build();
  Connect();
  FakeKpmImplementation::ConnectCall stream = transport_->connect();
  stream.connected_callback(zelto::ds::SUCCESS);
  reports_.clear();
  // Connect with other auth data while connected waits for the stream to stop.
  Connect(StreamAuthData("next"));
  // The orderly end issues the waiting Connect with "next" rather than a drain reconnect, and no
  // drain line is logged.
  stream.drain_callback();
  EXPECT_EQ(kpm_->state(), State::kConnecting);
  ASSERT_EQ(transport_->connect_calls().size(), 2u);
  EXPECT_EQ(transport_->connect().auth_data, StreamAuthData("next"));
  EXPECT_THAT(Messages(),
              Not(Contains("KPM connection drained, re-connecting")));
  // The new connection is not a drain replacement: its success is reported.
  transport_->connect().connected_callback(zelto::ds::SUCCESS);
  EXPECT_THAT(reports_, ElementsAre("connect SUCCESS"));
  EXPECT_TRUE(metrics_.Assertions().empty());
}

TEST_F(KpmTest, DrainReconnectsSilentlyButReportsItsErrors) {
  Build();
  Connect();
  transport_->connect().connected_callback(zelto::ds::SUCCESS);
  reports_.clear();
  // An orderly end while connected reconnects with the same auth data. That connection's success
  // is not reported, but a later error is, and it is logged.
  transport_->connect().drain_callback();
  EXPECT_THAT(Messages(), Contains("KPM connection drained, re-connecting"));
  ASSERT_EQ(transport_->connect_calls().size(), 2u);
  EXPECT_EQ(transport_->connect().auth_data, Usable());
  transport_->connect().connected_callback(zelto::ds::SUCCESS);
  EXPECT_EQ(kpm_->state(), State::kConnected);
  EXPECT_THAT(reports_, IsEmpty());
  transport_->connect().error_callback(zelto::ds::TEMPORARILY_UNAVAILABLE);
  EXPECT_THAT(reports_, ElementsAre("connect TEMPORARILY_UNAVAILABLE"));
  EXPECT_THAT(Messages(),
              Contains("KPM connection error: TEMPORARILY_UNAVAILABLE"));
}

TEST_F(KpmTest, FailedResponseCodeIsLoggedAndTheEndReported) {
  Build();
  Connect();
  // A response code that maps to AUTH_ERROR is only logged. The manager stays kConnecting and
  // reports nothing until the stream's closing callback, whose status it then reports.
  transport_->connect().connected_callback(zelto::ds::AUTH_ERROR);
  EXPECT_THAT(Messages(), Contains("KPM connect failure: AUTH_ERROR"));
  EXPECT_EQ(kpm_->state(), State::kConnecting);
  EXPECT_THAT(reports_, IsEmpty());
  transport_->connect().error_callback(zelto::ds::AUTH_ERROR);
  EXPECT_THAT(reports_, ElementsAre("connect AUTH_ERROR"));
}

TEST_F(KpmTest, UnusableAuthDataIsRefusedWithoutARequest) {
  Build();
  // Auth data the transport cannot reuse is refused before any request: AUTH_ERROR is reported and
  // logged, the state is kInitialized, and no internal check fails.
  Connect(Unusable());
  EXPECT_THAT(Messages(), Contains("KPM connect failure: auth data is not "
                                   "valid"));
  EXPECT_THAT(reports_, ElementsAre("connect AUTH_ERROR"));
  EXPECT_EQ(kpm_->state(), State::kInitialized);
  EXPECT_TRUE(transport_->operations().empty());
  EXPECT_TRUE(metrics_.Assertions().empty());
}

TEST_F(KpmTest, InitializeDoneSetsTheStateBeforeTheCallback) {
  Build();
  std::vector<State> seen;
  // The state is updated before the caller's callback runs: kInitialized after success and
  // kUninitialized after failure, as seen from inside each callback.
  kpm_->Initialize(Unusable(), [&](Status, const KpmAuthData&) {
    seen.push_back(kpm_->state());
  });
  transport_->initialize().callback(zelto::ds::SUCCESS, Usable());
  kpm_->Initialize(Unusable(), [&](Status, const KpmAuthData&) {
    seen.push_back(kpm_->state());
  });
  transport_->initialize().callback(zelto::ds::INVALID_ARGUMENT, Unusable());
  EXPECT_THAT(seen, ElementsAre(State::kInitialized, State::kUninitialized));
  EXPECT_THAT(Messages(), Contains("KPM successfully initiated."));
  EXPECT_THAT(Messages(), Contains("KPM initialize failure: INVALID_ARGUMENT"));
}

TEST_F(KpmTest, PurgeAnsweredInsideTheCallFindsThePurgingState) {
  Build();
  // set_purge_answer has the fake answer inside PurgeAuthData, so the callback runs before the
  // call returns. It already sees kUninitialized, and no internal check fails. seen starts at
  // kDraining, a state no purge leaves.
  transport_->set_purge_answer(zelto::ds::SUCCESS);
  State seen = State::kDraining;
  kpm_->PurgeAuthData(Usable(), [&](Status) { seen = kpm_->state(); });
  EXPECT_EQ(seen, State::kUninitialized);
  EXPECT_THAT(Messages(), Contains("KPM auth data successfully purged."));
  EXPECT_TRUE(metrics_.Assertions().empty());
}

// ---------------------------------------------------------------------------
// Construction.

struct TypeRow {
  // An int, so the table can list a value the manager has no transport for.
  int type;
  KpmImplementationType factory_type;  // UNKNOWN: the factory is not asked
  // Log lines expected before the token bucket line that every construction ends with.
  std::vector<std::string> lines;
};

// UNKNOWN falls back to the stream transport and logs an extra line, while an unrecognized value
// leaves the factory unasked and fails the check on kpm_implementation_.
TEST_F(KpmTest, ChoosesTheTransportByType) {
  const TypeRow rows[] = {
      {UNKNOWN_KPM_IMPLEMENTATION_TYPE,
       VPM_STREAM,
       {"KPM implementation unknown, defaulting to VPM Stream.",
        "Using VPM Stream implementation."}},
      {VPM_STREAM, VPM_STREAM, {"Using VPM Stream implementation."}},
      {VPM_CONNECTION,
       VPM_CONNECTION,
       {"Using VPM Connection implementation."}},
      {7,
       UNKNOWN_KPM_IMPLEMENTATION_TYPE,
       {"Assertion failed: kpm_implementation_"}},
  };
  for (const TypeRow& row : rows) {
    SCOPED_TRACE(row.type);
    instrumentation_.provider().Clear();
    // Reset per row, so a row where the factory is not asked sees these initial values.
    factory_type_ = UNKNOWN_KPM_IMPLEMENTATION_TYPE;
    transport_ = nullptr;
    Build(static_cast<KpmImplementationType>(row.type));
    EXPECT_EQ(factory_type_, row.factory_type);
    std::vector<std::string> expected = row.lines;
    expected.push_back(
        "TokenBucket initialized with max_bucket_size of 1, with each request "
        "requiring 11.111111 tokens");
    EXPECT_THAT(Messages(), ElementsAreArray(expected));
  }
}

TEST_F(KpmTest, WithoutATransportEveryOperationReportsUnsupported) {
  Build(static_cast<KpmImplementationType>(7));
  EXPECT_EQ(transport_, nullptr);
  // With no transport, CanReuseAuthData answers false, Initialize and Purge report UNSUPPORTED,
  // and Connect is refused as with unusable auth data, which leaves kInitialized.
  EXPECT_FALSE(kpm_->CanReuseAuthData(Usable()));
  Initialize();
  Purge();
  Connect();
  EXPECT_THAT(reports_, ElementsAre("initialize UNSUPPORTED",
                                    "purge UNSUPPORTED", "connect AUTH_ERROR"));
  EXPECT_EQ(kpm_->state(), State::kInitialized);
}

// ---------------------------------------------------------------------------
// Liveness and exceptions.

TEST_F(KpmTest, CallbacksHandedOutDoNothingAfterDestruction) {
  Build();
  bool destroyed = false;
  // The fake sets this flag when it is destroyed, which happens with the manager.
  transport_->set_destroyed_flag(&destroyed);
  Initialize();
  FakeKpmImplementation::InitializeCall initialize = transport_->initialize();
  initialize.callback(zelto::ds::SUCCESS, Usable());
  Connect();
  FakeKpmImplementation::ConnectCall stream = transport_->connect();
  stream.connected_callback(zelto::ds::SUCCESS);
  Json::Value data(Json::objectValue);
  data["version"] = "1";
  stream.message_callback("m1", "topic", data);
  FakeKpmImplementation::AckCall ack = transport_->ack();
  // The purge waits for the stream to end, so the manager is destroyed while disconnecting, with a
  // message's ack outstanding.
  Purge();  // waits for the stream to end
  reports_.clear();

  // Once the manager is gone, the callbacks it handed out still run but reach no caller.
  // should_stop answers true so the host cancels the stream, and the stream events, the ack and
  // the Initialize answer all report nothing.
  kpm_.reset();
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(stream.should_stop_callback());
  stream.connected_callback(zelto::ds::SUCCESS);
  stream.message_callback("m2", "topic", data);
  stream.drain_callback();
  stream.error_callback(zelto::ds::CANCELLED);
  ack.callback(zelto::ds::SUCCESS);
  initialize.callback(zelto::ds::SUCCESS, Usable());
  EXPECT_THAT(reports_, IsEmpty());
}

TEST_F(KpmTest, TransportThatThrowsLeavesNoStateWaiting) {
  Build();
  // When a transport call throws, the exception leaves the manager's method and the state does not
  // stay waiting. Initialize returns to kUninitialized, Connect to kInitialized and Purge to
  // kUninitialized, and later calls then work without failed checks.
  transport_->OnOperation([](const std::string& operation) {
    throw std::runtime_error(operation);
  });
  EXPECT_THROW(Initialize(), std::runtime_error);
  EXPECT_EQ(kpm_->state(), State::kUninitialized);
  EXPECT_THROW(Connect(), std::runtime_error);
  EXPECT_EQ(kpm_->state(), State::kInitialized);
  EXPECT_THROW(Purge(), std::runtime_error);
  EXPECT_EQ(kpm_->state(), State::kUninitialized);
  transport_->OnOperation(nullptr);
  Initialize();
  EXPECT_TRUE(metrics_.Assertions().empty());
}

TEST_F(KpmTest, ThrowingContinuationLeavesNoneBehind) {
  Build();
  Connect();
  FakeKpmImplementation::ConnectCall stream = transport_->connect();
  int initialize_calls = 0;
  // Issued while kConnecting, so it waits for the stream to end instead of reaching the transport.
  kpm_->Initialize(Unusable(), [](Status, const KpmAuthData&) {});
  transport_->OnOperation([&](const std::string&) {
    ++initialize_calls;
    throw std::runtime_error("host");
  });
  // The waiting Initialize runs inside the stream's closing callback and throws there. The state
  // returns to kUninitialized and the continuation is gone, so a second, stale end of the same
  // stream issues nothing.
  EXPECT_THROW(stream.error_callback(zelto::ds::CANCELLED), std::runtime_error);
  EXPECT_EQ(initialize_calls, 1);
  EXPECT_EQ(kpm_->state(), State::kUninitialized);
  // A stale end of the same stream finds no continuation to run again.
  transport_->OnOperation(nullptr);
  stream.error_callback(zelto::ds::CANCELLED);
  EXPECT_EQ(initialize_calls, 1);
  EXPECT_EQ(transport_->initialize_calls().size(), 1u);
}

}  // namespace
}  // namespace invalidations
}  // namespace quarn
