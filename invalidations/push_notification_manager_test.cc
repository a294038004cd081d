/*
 * Drives PushNotificationManager against a fake KPM transport, a scripted HTTP client, a fake
 * executor and a fake network, and checks how each operation reacts to each status the transport
 * or the topic service returns. The fixture builds the manager over these fakes and records every
 * report to the host's connection, notification and failure callbacks. A table of rows covers the
 * retry policy one operation at a time. The table-driven test moves an operation to the point
 * where its status is due, delivers the status, then checks the callbacks and what runs next.
 * Hand-written tests follow for construction checks, Start and Restart, sequences that span
 * operations, the topic requests, and what happens after destruction or when host callbacks throw.
 */
#include "invalidations/push_notification_manager.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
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
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;
using zelto::ds::Status;

// Back-off start delay; with the limit below and a multiplier of 2 the delays run 1000, 2000,
// 4000, 8000, then stay at 8000.
constexpr int64_t kStartMs = 1000;
constexpr int64_t kLimitMs = 8000;
// The connection manager paces topic requests: a request waits this long for
// its tokens.
constexpr int64_t kTokenWaitMs = 10000;
// The URL the scripted client must see for SubscribeToMyZelto with the subscriber token
// "subscriber".
constexpr char kMyZeltoUrl[] =
    "https://zandor.quarn.example/v1/perusertopics/428193650271/rel/topics/"
    "?subscriber_token=subscriber";

// Options with all three back-off fields set; leaving any of them at 0 fails a construction check,
// as ConstructionChecksOptionsInOrder shows.
PushNotificationManagerOptions TestOptions() {
  PushNotificationManagerOptions options;
  options.exponential_backoff_start_ms = kStartMs;
  options.exponential_backoff_limit_ms = kLimitMs;
  options.exponential_backoff_multiplier = 2;
  return options;
}

// Message payload whose "version" field is a string; the manager delivers that version plus one,
// so Data("41") arrives as 42.
Json::Value Data(const std::string& version) {
  Json::Value data(Json::objectValue);
  data["version"] = version;
  return data;
}

// Holds the manager under test and records everything the host callbacks receive, so tests can
// assert on the exact sequence of reports.
class PushNotificationManagerTest : public quarn::testing::PushTestFixture {
 protected:
  // The fixture's online flag sets the fake network's starting state, which decides whether an
  // offline status is retried on a timer or on the online report.
  explicit PushNotificationManagerTest(bool online = true)
      : PushTestFixture(online) {}

  // Rebuilds the manager, and the factory hands the fake transport it creates back through
  // transport_; Build must run before any test reads transport_.
  void Build(const PushNotificationManagerOptions& options = TestOptions()) {
    manager_ = std::make_unique<PushNotificationManager>(
        options, &network_, &metrics_, &executor_, &http_,
        FakeKpmImplementation::Factory(&transport_));
  }

  // Wraps Start with recording callbacks; max_retries of -1 means no limit, and 0 makes the first
  // counted failure final.
  void Start(const KpmAuthData& auth_data, int64_t max_retries) {
    manager_->Start(
        auth_data, max_retries,
        [this](Status status, const KpmAuthData& auth_data) {
          // Records the status together with the token of the auth data the report names, so tests
          // can tell stored from issued data.
          connections_.emplace_back(status, auth_data.token.value());
        },
        [this](const std::string& topic, int64_t version) {
          // Notifications are recorded in delivery order, with the version already adjusted by the
          // manager.
          notifications_.emplace_back(topic, version);
        },
        [this](Status status) { failures_.push_back(status); });
  }

  // Ends the latest stream when the manager asked for it to stop, as a host
  // does when ShouldCancelRequest answers true.
  void SettleDisconnect() {
    // Acts only on a stream this helper or CloseLatestConnection has not already ended, so calling
    // it twice does not end the same stream twice.
    if (transport_->connect_calls().size() > closed_connections_ &&
        transport_->connect().should_stop_callback()) {
      // The count is updated before the callback runs, because the callback may open a new stream
      // that must not count as closed.
      closed_connections_ = transport_->connect_calls().size();
      transport_->connect().error_callback(zelto::ds::CANCELLED);
    }
  }

  // Ends the newest stream with the given status, as the transport would report a stream that
  // broke or was refused.
  void CloseLatestConnection(Status status) {
    closed_connections_ = transport_->connect_calls().size();
    transport_->connect().error_callback(status);
  }

  // Points at the transport the factory created; it stays null until Build runs.
  FakeKpmImplementation* transport_ = nullptr;
  std::unique_ptr<PushNotificationManager> manager_;
  // Number of streams already ended by the helpers, compared with connect_calls() to find a stream
  // that is still open.
  size_t closed_connections_ = 0;

  std::vector<std::pair<Status, std::string>> connections_;
  std::vector<std::pair<std::string, int64_t>> notifications_;
  std::vector<Status> failures_;
};

// ---------------------------------------------------------------------------
// The retry policy, road by road.

enum class Road {
  // Rows with a non-success status on this road hand back empty auth data; SUCCESS and CANCELLED
  // hand back the issued data.
  kInitialize,          // registration from empty auth data
  kInitializeWithData,  // registration that hands back non-empty data
  kConnectStored,       // connecting with the host's stored data
  kConnectIssued,       // connecting with data registered just before
  kNotificationStored,  // the acknowledgement of a message, stored data
  kNotificationIssued,  // the same on a connection with registered data
  // PurgeAuthData, issued after the stream is closed so the purge reaches the transport at once.
  kPurge,
  kSubscription,  // SubscribeToMyZelto, answered by the topic service
};

// What follows the status.
enum class Next {
  // Nothing runs next, not even after going online and waiting past every delay.
  kNothing,
  kRetryAfterDelay,       // the road's own retry, after the start delay
  kRetryWhenOnline,       // the road's own retry, once the network is back
  kConnectNow,            // connect with the registered data
  // No timer is involved; the Initialize call happens inside the status delivery.
  kReregisterNow,         // Initialize with empty auth data, at once
  kReregisterAfterDelay,  // the same after the start delay
};

struct RoadRow {
  const char* name;
  Road road;
  Status status;
  // Maximum retries passed to Start; -1 is unlimited, and 0 makes the first counted error final.
  int64_t limit;
  // Starts the fake network offline; the network comes back only where the test turns it on.
  bool offline;
  // Expected:
  std::optional<Status> connection_report;  // the host's connection callback
  // Expected entry in the failure callback, which is reached only when an operation gives up.
  std::optional<Status> failure;            // the failure callback
  // When true, the notification from Data("41") reaches the host as ("topic", 42).
  bool delivered;                           // the notification callback
  // Only purge and subscription rows set this; a retried operation reports nothing until a later
  // attempt ends.
  std::optional<Status> operation_result;   // purge or subscription callback
  // Decides which branch of HandlesStatus checks what the manager does after the status.
  Next next;
};

// Lets gtest print a row by its name in failure messages.
std::ostream& operator<<(std::ostream& out, const RoadRow& row) {
  return out << row.name;
}

// Short alias that keeps the table columns readable.
constexpr std::nullopt_t kNone = std::nullopt;

// Each row gives one status on one road and what the host must see. Only UNAVAILABLE_WHILE_OFFLINE
// on an offline network waits for the online report; the same status while online, or any other
// error while offline, waits for the start delay. Purge and subscription errors retry even with a
// limit of 0. CANCELLED counts as success everywhere except a stream, which reports it without a
// retry.
const RoadRow kRoadRows[] = {
    {"InitializeSuccess", Road::kInitialize, zelto::ds::SUCCESS, 2, false,
     kNone, kNone, false, kNone, Next::kConnectNow},
    {"InitializeCancelledGoesOnToConnect", Road::kInitialize,
     zelto::ds::CANCELLED, 0, false, kNone, kNone, false, kNone,
     Next::kConnectNow},
    {"InitializeAuthErrorWithEmptyDataIsFinal", Road::kInitialize,
     zelto::ds::AUTH_ERROR, -1, false, kNone, zelto::ds::AUTH_ERROR, false,
     kNone, Next::kNothing},
    {"InitializeAuthErrorWithDataRegistersAfresh", Road::kInitializeWithData,
     zelto::ds::AUTH_ERROR, 2, false, kNone, kNone, false, kNone,
     Next::kReregisterNow},
    {"InitializeOfflineWhileOnline", Road::kInitialize,
     zelto::ds::UNAVAILABLE_WHILE_OFFLINE, 0, false, kNone, kNone, false, kNone,
     Next::kRetryAfterDelay},
    {"InitializeOfflineWhileOffline", Road::kInitialize,
     zelto::ds::UNAVAILABLE_WHILE_OFFLINE, 0, true, kNone, kNone, false, kNone,
     Next::kRetryWhenOnline},
    {"InitializeErrorNoLimit", Road::kInitialize, zelto::ds::GENERIC_ERROR, -1,
     false, kNone, kNone, false, kNone, Next::kRetryAfterDelay},
    {"InitializeErrorLimit0", Road::kInitialize, zelto::ds::GENERIC_ERROR, 0,
     false, kNone, zelto::ds::GENERIC_ERROR, false, kNone, Next::kNothing},
    {"InitializeErrorLimit2Offline", Road::kInitialize,
     zelto::ds::INVALID_ARGUMENT, 2, true, kNone, kNone, false, kNone,
     Next::kRetryAfterDelay},

    {"ConnectSuccess", Road::kConnectStored, zelto::ds::SUCCESS, 0, false,
     zelto::ds::SUCCESS, kNone, false, kNone, Next::kNothing},
    {"ConnectCancelled", Road::kConnectStored, zelto::ds::CANCELLED, 0, false,
     zelto::ds::CANCELLED, kNone, false, kNone, Next::kNothing},
    {"ConnectAuthErrorOfStoredDataRegistersAtOnce", Road::kConnectStored,
     zelto::ds::AUTH_ERROR, 0, false, zelto::ds::AUTH_ERROR, kNone, false,
     kNone, Next::kReregisterNow},
    {"ConnectOfflineWhileOnline", Road::kConnectStored,
     zelto::ds::UNAVAILABLE_WHILE_OFFLINE, 0, false,
     zelto::ds::UNAVAILABLE_WHILE_OFFLINE, kNone, false, kNone,
     Next::kRetryAfterDelay},
    {"ConnectOfflineWhileOffline", Road::kConnectStored,
     zelto::ds::UNAVAILABLE_WHILE_OFFLINE, 0, true,
     zelto::ds::UNAVAILABLE_WHILE_OFFLINE, kNone, false, kNone,
     Next::kRetryWhenOnline},
    {"ConnectErrorNoLimit", Road::kConnectStored,
     zelto::ds::TEMPORARILY_UNAVAILABLE, -1, false,
     zelto::ds::TEMPORARILY_UNAVAILABLE, kNone, false, kNone,
     Next::kRetryAfterDelay},
    {"ConnectErrorLimit0", Road::kConnectStored,
     zelto::ds::TEMPORARILY_UNAVAILABLE, 0, false,
     zelto::ds::TEMPORARILY_UNAVAILABLE, zelto::ds::TEMPORARILY_UNAVAILABLE,
     false, kNone, Next::kNothing},
    {"ConnectErrorLimit2Offline", Road::kConnectStored,
     zelto::ds::GENERIC_ERROR, 2, true, zelto::ds::GENERIC_ERROR, kNone, false,
     kNone, Next::kRetryAfterDelay},
    {"ConnectAuthErrorOfIssuedDataRegistersAfterDelay", Road::kConnectIssued,
     zelto::ds::AUTH_ERROR, 2, false, zelto::ds::AUTH_ERROR, kNone, false,
     kNone, Next::kReregisterAfterDelay},
    {"ConnectIssuedErrorLimit0", Road::kConnectIssued, zelto::ds::GENERIC_ERROR,
     0, false, zelto::ds::GENERIC_ERROR, zelto::ds::GENERIC_ERROR, false, kNone,
     Next::kNothing},

    {"NotificationSuccessDelivers", Road::kNotificationStored,
     zelto::ds::SUCCESS, 0, false, kNone, kNone, true, kNone, Next::kNothing},
    {"NotificationCancelledDelivers", Road::kNotificationStored,
     zelto::ds::CANCELLED, 0, false, kNone, kNone, true, kNone, Next::kNothing},
    {"NotificationAuthErrorRegistersAtOnce", Road::kNotificationStored,
     zelto::ds::AUTH_ERROR, 2, false, kNone, kNone, false, kNone,
     Next::kReregisterNow},
    {"NotificationErrorReconnects", Road::kNotificationStored,
     zelto::ds::GENERIC_ERROR, -1, false, kNone, kNone, false, kNone,
     Next::kRetryAfterDelay},
    {"NotificationErrorLimit0", Road::kNotificationStored,
     zelto::ds::GENERIC_ERROR, 0, false, kNone, zelto::ds::GENERIC_ERROR, false,
     kNone, Next::kNothing},
    {"NotificationOfflineWhileOffline", Road::kNotificationStored,
     zelto::ds::UNAVAILABLE_WHILE_OFFLINE, 0, true, kNone, kNone, false, kNone,
     Next::kRetryWhenOnline},
    {"NotificationAuthErrorOfIssuedData", Road::kNotificationIssued,
     zelto::ds::AUTH_ERROR, 2, false, kNone, kNone, false, kNone,
     Next::kReregisterAfterDelay},

    {"PurgeSuccess", Road::kPurge, zelto::ds::SUCCESS, 0, false, kNone, kNone,
     false, zelto::ds::SUCCESS, Next::kNothing},
    {"PurgeCancelled", Road::kPurge, zelto::ds::CANCELLED, 0, false, kNone,
     kNone, false, zelto::ds::CANCELLED, Next::kNothing},
    {"PurgeAuthError", Road::kPurge, zelto::ds::AUTH_ERROR, 0, false, kNone,
     kNone, false, zelto::ds::AUTH_ERROR, Next::kNothing},
    {"PurgeErrorIgnoresLimit", Road::kPurge, zelto::ds::GENERIC_ERROR, 0, false,
     kNone, kNone, false, kNone, Next::kRetryAfterDelay},
    {"PurgeOfflineWhileOffline", Road::kPurge,
     zelto::ds::UNAVAILABLE_WHILE_OFFLINE, 0, true, kNone, kNone, false, kNone,
     Next::kRetryWhenOnline},
    {"SubscriptionSuccess", Road::kSubscription, zelto::ds::SUCCESS, 0, false,
     kNone, kNone, false, zelto::ds::SUCCESS, Next::kNothing},
    {"SubscriptionCancelled", Road::kSubscription, zelto::ds::CANCELLED, 0,
     false, kNone, kNone, false, zelto::ds::CANCELLED, Next::kNothing},
    {"SubscriptionAuthError", Road::kSubscription, zelto::ds::AUTH_ERROR, 0,
     false, kNone, kNone, false, zelto::ds::AUTH_ERROR, Next::kNothing},
    {"SubscriptionErrorIgnoresLimit", Road::kSubscription,
     zelto::ds::TEMPORARILY_UNAVAILABLE, 0, false, kNone, kNone, false, kNone,
     Next::kRetryAfterDelay},
    {"SubscriptionOfflineWhileOffline", Road::kSubscription,
     zelto::ds::UNAVAILABLE_WHILE_OFFLINE, 0, true, kNone, kNone, false, kNone,
     Next::kRetryWhenOnline},
};

// Runs one table row per test case, built from the row's offline flag.
class RoadTest : public PushNotificationManagerTest,
                 public ::testing::WithParamInterface<RoadRow> {
 protected:
  // GetParam is already usable in the constructor, so the network starts in the row's state before
  // the manager is built.
  RoadTest() : PushNotificationManagerTest(!GetParam().offline) {}

  // Brings the road to the point where its status is due and delivers it.
  void Deliver(const RoadRow& row) {
    // "stored" stands for data the host kept from an earlier run, and "issued" for data that
    // registration hands back.
    const KpmAuthData stored = StreamAuthData("stored");
    const KpmAuthData issued = StreamAuthData("issued");
    switch (row.road) {
      case Road::kInitialize:
      case Road::kInitializeWithData:
        Start(KpmAuthData(), row.limit);
        // Example: InitializeAuthErrorWithEmptyDataIsFinal returns empty data, while
        // InitializeAuthErrorWithDataRegistersAfresh returns issued data despite its AUTH_ERROR.
        returned_ = row.road == Road::kInitializeWithData ||
                            row.status == zelto::ds::SUCCESS ||
                            row.status == zelto::ds::CANCELLED
                        ? issued
                        : KpmAuthData();
        // Marked just before the status arrives, so the registration call itself is not counted
        // among the new operations.
        Mark();
        transport_->initialize().callback(row.status, returned_);
        break;
      case Road::kConnectStored:
      case Road::kConnectIssued:
        if (row.road == Road::kConnectStored) {
          Start(stored, row.limit);
          connection_data_ = stored;
        } else {
          Start(KpmAuthData(), row.limit);
          // Successful registration makes the manager connect with the issued data, which puts it
          // on the issued-connection road.
          transport_->initialize().callback(zelto::ds::SUCCESS, issued);
          connection_data_ = issued;
        }
        Mark();
        // A successful status arrives as the connected report; any other status ends the stream
        // with that status.
        if (row.status == zelto::ds::SUCCESS) {
          transport_->connect().connected_callback(row.status);
        } else {
          CloseLatestConnection(row.status);
        }
        break;
      case Road::kNotificationStored:
      case Road::kNotificationIssued:
        if (row.road == Road::kNotificationStored) {
          Start(stored, row.limit);
          connection_data_ = stored;
        } else {
          Start(KpmAuthData(), row.limit);
          transport_->initialize().callback(zelto::ds::SUCCESS, issued);
          connection_data_ = issued;
        }
        // The connected report is sent before Mark clears connections_, so it is not mistaken for
        // a report caused by the acknowledgement.
        transport_->connect().connected_callback(zelto::ds::SUCCESS);
        // The message is acknowledged through the transport, and delivery waits for the
        // acknowledgement's status.
        transport_->connect().message_callback("m1", "topic", Data("41"));
        Mark();
        transport_->ack().callback(row.status);
        break;
      case Road::kPurge:
        Start(stored, row.limit);
        // Ending the stream first lets the purge go straight to the transport; an open stream
        // would first be asked to stop.
        CloseLatestConnection(zelto::ds::CANCELLED);  // counts as success
        purged_data_ = StreamAuthData("purged");
        // Purged data differs from the stored data, so the retry check proves the purge is
        // repeated with the data it was given.
        manager_->PurgeAuthData(purged_data_, [this](Status status) {
          operation_results_.push_back(status);
        });
        Mark();
        transport_->purge().callback(row.status);
        break;
      case Road::kSubscription:
        Start(stored, row.limit);
        CloseLatestConnection(zelto::ds::CANCELLED);
        manager_->SubscribeToMyZelto(
            "access", "subscriber",
            [this](Status status) { operation_results_.push_back(status); });
        // The connection manager sends a topic request only after its token wait, so nothing
        // reaches the client before this.
        executor_.AdvanceBy(kTokenWaitMs);
        ASSERT_EQ(http_.exchange_count(), 1u);
        ASSERT_EQ(http_.last().request().url, kMyZeltoUrl);
        Mark();
        // The host's transport status reaches the road unchanged.
        if (row.status == zelto::ds::SUCCESS) {
          http_.last().Reply(200, "{}");
        } else {
          http_.last().Complete(row.status);
        }
        break;
    }
  }

  // Remembers what happened before the status arrived.
  void Mark() {
    // Clears earlier reports, such as the connected report on notification roads, so only the
    // status's own effects are checked.
    connections_.clear();
    // The transport's operation log only grows, so later entries are read from this offset.
    operations_before_ = transport_->operations().size();
    exchanges_before_ = http_.exchange_count();
  }

  // Operations recorded after Mark, in call order.
  std::vector<std::string> NewOperations() const {
    return std::vector<std::string>(
        transport_->operations().begin() + operations_before_,
        transport_->operations().end());
  }

  // The operation that retries the road.
  std::string RetryOperation(Road road) const {
    // Retries of connect and notification roads both reopen the stream with Connect.
    switch (road) {
      case Road::kInitialize:
      case Road::kInitializeWithData:
        return "Initialize";
      case Road::kPurge:
        return "PurgeAuthData";
      case Road::kSubscription:
        // An empty name sends HandlesStatus down the HTTP-exchange check instead of the transport
        // log.
        return "";  // a request to the topic service, no transport call
      default:
        return "Connect";
    }
  }

  // Data the registration handed back; a kConnectNow check expects Connect to use it and an
  // Initialize retry to reuse it.
  KpmAuthData returned_;
  KpmAuthData connection_data_;
  KpmAuthData purged_data_;
  size_t operations_before_ = 0;
  size_t exchanges_before_ = 0;
  std::vector<Status> operation_results_;
};

// Delivers the row's status, then checks each host callback against the row and follows the
// expected next step through the fakes.
TEST_P(RoadTest, HandlesStatus) {
  const RoadRow& row = GetParam();
  Build();
  Deliver(row);
  // Ends any stream the status asked to stop, as a host would, so a reconnect or re-registration
  // can go ahead.
  SettleDisconnect();

  // Only connect roads report to the connection callback, with the token of the data that was
  // connected.
  if (row.connection_report.has_value()) {
    ASSERT_EQ(connections_.size(), 1u);
    EXPECT_EQ(connections_[0].first, *row.connection_report);
    EXPECT_EQ(connections_[0].second, connection_data_.token.value());
  } else {
    EXPECT_THAT(connections_, IsEmpty());
  }
  if (row.failure.has_value()) {
    EXPECT_THAT(failures_, ElementsAre(*row.failure));
  } else {
    EXPECT_THAT(failures_, IsEmpty());
  }
  if (row.delivered) {
    EXPECT_THAT(notifications_, ElementsAre(Pair("topic", 42)));
  } else {
    EXPECT_THAT(notifications_, IsEmpty());
  }
  if (row.operation_result.has_value()) {
    EXPECT_THAT(operation_results_, ElementsAre(*row.operation_result));
  } else {
    EXPECT_THAT(operation_results_, IsEmpty());
  }

  // Empty for subscriptions, which retry over HTTP rather than through the transport.
  const std::string retry_operation = RetryOperation(row.road);
  switch (row.next) {
    // Setting the network online and advancing past the longest back-off plus a token wait shows
    // that no timer or network listener is left waiting.
    case Next::kNothing:
      EXPECT_THAT(NewOperations(), IsEmpty());
      // After a successful topic request the connection manager's token wait
      // for a next one runs on; it finds nothing to send.
      if (row.road != Road::kSubscription) {
        EXPECT_EQ(executor_.PendingCount(), 0u);
      }
      // Turning the network on checks that an offline row does not retry on the online report
      // either.
      network_.SetOnline(true);
      // Covers the longest back-off plus a token wait, with 1000 ms to spare.
      executor_.AdvanceBy(kLimitMs + kTokenWaitMs + 1000);
      EXPECT_THAT(NewOperations(), IsEmpty());
      EXPECT_EQ(http_.exchange_count(), exchanges_before_);
      break;
    // The manager connects at once with the data registration returned, even for a CANCELLED
    // registration.
    case Next::kConnectNow:
      EXPECT_THAT(NewOperations(), ElementsAre("Connect"));
      // Compared with returned_, which is the issued data for these rows.
      EXPECT_EQ(transport_->connect().auth_data, returned_);
      EXPECT_EQ(executor_.PendingCount(), 0u);
      break;
    case Next::kReregisterNow:
      EXPECT_THAT(NewOperations(), ElementsAre("Initialize"));
      EXPECT_EQ(transport_->initialize().auth_data, KpmAuthData());
      EXPECT_EQ(executor_.PendingCount(), 0u);
      break;
    // Example: a refusal of just-issued data posts one task at 1000 ms, and only when that task
    // runs does registration start again with empty data.
    case Next::kReregisterAfterDelay:
      EXPECT_THAT(NewOperations(), IsEmpty());
      ASSERT_EQ(executor_.PendingCount(), 1u);
      // The first delay on a fresh count equals the back-off start.
      EXPECT_EQ(executor_.posted().back().delay_ms, kStartMs);
      executor_.AdvanceBy(kStartMs);
      SettleDisconnect();
      EXPECT_THAT(NewOperations(), ElementsAre("Initialize"));
      EXPECT_EQ(transport_->initialize().auth_data, KpmAuthData());
      break;
    // Both cases first check that nothing ran straight away.
    case Next::kRetryAfterDelay:
    case Next::kRetryWhenOnline:
      EXPECT_THAT(NewOperations(), IsEmpty());
      if (row.next == Next::kRetryAfterDelay) {
        ASSERT_EQ(executor_.PendingCount(), 1u);
        EXPECT_EQ(executor_.posted().back().delay_ms, kStartMs);
        executor_.AdvanceBy(kStartMs);
      } else {
        // Nothing waits on a timer; advancing by the back-off limit proves the retry is tied to
        // the network report.
        EXPECT_EQ(executor_.PendingCount(), 0u);
        executor_.AdvanceBy(kLimitMs);
        EXPECT_THAT(NewOperations(), IsEmpty());
        // The fake network calls the listener synchronously, so the retry runs inside SetOnline.
        network_.SetOnline(true);  // runs the retry inside this report
        // (A topic request's retry is waiting for its tokens now.)
        if (row.road != Road::kSubscription) {
          EXPECT_EQ(executor_.PendingCount(), 0u);
        }
      }
      SettleDisconnect();
      // A subscription retry requeues the request, which goes out only after a further token wait.
      if (retry_operation.empty()) {
        // The same subscription again, once the token wait is over.
        EXPECT_THAT(NewOperations(), IsEmpty());
        EXPECT_EQ(http_.exchange_count(), exchanges_before_);
        executor_.AdvanceBy(kTokenWaitMs);
        ASSERT_EQ(http_.exchange_count(), exchanges_before_ + 1);
        EXPECT_EQ(http_.last().request().url, kMyZeltoUrl);
        break;
      }
      EXPECT_THAT(NewOperations(), ElementsAre(retry_operation));
      // Each retry repeats its operation with the same auth data as the failed attempt, which is
      // empty data for a registration that failed.
      if (retry_operation == "Initialize") {
        EXPECT_EQ(transport_->initialize().auth_data, returned_);
      } else if (retry_operation == "Connect") {
        EXPECT_EQ(transport_->connect().auth_data, connection_data_);
      } else {
        EXPECT_EQ(transport_->purge().auth_data, purged_data_);
      }
      break;
  }
  // Counts again after the retry ran, so a retry that fired a second callback would fail here.
  EXPECT_EQ(operation_results_.size(), row.operation_result ? 1u : 0u);
  EXPECT_EQ(failures_.size(), row.failure ? 1u : 0u);
}

// The row names become the test names, so each row shows up as its own test case.
INSTANTIATE_TEST_SUITE_P(Table, RoadTest, ::testing::ValuesIn(kRoadRows),
                         [](const ::testing::TestParamInfo<RoadRow>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Construction, Start, Restart.

class RecordingOrderNetworkDelegate
    : public quarn::testing::RecordingNetworkDelegate {
 public:
  // Records the order of network calls while still answering from the base class.
  bool IsOnline() override {
    calls.push_back("IsOnline");
    return RecordingNetworkDelegate::IsOnline();
  }
  void ListenForNetworkStatusChange(
      const NetworkStatusCallback& callback) override {
    calls.push_back("Listen");
    RecordingNetworkDelegate::ListenForNetworkStatusChange(callback);
  }
  std::vector<std::string> calls;
};

// Each option check fails separately, in field order, and construction still finishes, asks the
// network whether it is online, then listens for changes.
TEST_F(PushNotificationManagerTest, ConstructionChecksOptionsInOrder) {
  // Default back-off fields are 0, so all three back-off checks fail along with the two cleared
  // strings.
  PushNotificationManagerOptions options;  // back-off left at 0
  options.kpm_authorized_entity.clear();
  options.vpm_stream_base_uri.clear();
  RecordingOrderNetworkDelegate network;
  PushNotificationManager manager(options, &network, &metrics_, &executor_,
                                  &http_,
                                  FakeKpmImplementation::Factory(&transport_));
  std::vector<std::string> checks;
  for (const std::string& message : Messages()) {
    if (message.rfind("Assertion failed: ", 0) == 0) checks.push_back(message);
  }
  EXPECT_THAT(
      checks,
      ElementsAre("Assertion failed: !options.kpm_authorized_entity.empty()",
                  "Assertion failed: !options.vpm_stream_base_uri.empty()",
                  "Assertion failed: options.exponential_backoff_start_ms",
                  "Assertion failed: options.exponential_backoff_limit_ms",
                  "Assertion failed: options.exponential_backoff_multiplier"));
  // All five failures reach the metrics delegate, each attributed to the constructor.
  EXPECT_EQ(metrics_.Assertions().size(), 5u);
  EXPECT_STREQ(metrics_.Assertions()[0].function, "PushNotificationManager");
  // IsOnline comes before Listen, so the starting state is read before any change can be reported.
  EXPECT_THAT(network.calls, ElementsAre("IsOnline", "Listen"));
  EXPECT_THAT(Messages(), Contains("Using VPM Stream implementation."));
}

// The defaults already fill the entity, token lifetime and implementation type, so only the three
// back-off checks fail.
TEST_F(PushNotificationManagerTest, DefaultOptionsFailOnlyTheBackoffChecks) {
  const PushNotificationManagerOptions options;
  EXPECT_FALSE(options.kpm_authorized_entity.empty());
  EXPECT_EQ(options.kpm_authorized_entity.size(), 12u);
  EXPECT_EQ(options.kpm_token_ttl_secs, 604800);
  EXPECT_EQ(options.kpm_implementation_type, VPM_STREAM);
  Build(options);
  // Three failures, one per back-off field, matching the checks ConstructionChecksOptionsInOrder
  // lists.
  EXPECT_EQ(metrics_.Assertions().size(), 3u);
}

// Stored data the manager accepts skips Initialize, and the connection report names the stored
// token.
TEST_F(PushNotificationManagerTest, StoredDataIsReusedWithoutRegistration) {
  Build();
  Start(StreamAuthData("stored"), -1);
  EXPECT_THAT(transport_->operations(), ElementsAre("Connect"));
  EXPECT_THAT(Messages(), Contains("Reusing KPM auth_data"));
  transport_->connect().connected_callback(zelto::ds::SUCCESS);
  EXPECT_THAT(connections_, ElementsAre(Pair(zelto::ds::SUCCESS, "stored")));
}

// Setting a client id on otherwise reusable stream data makes the manager register first, passing
// the data unchanged to Initialize.
TEST_F(PushNotificationManagerTest, UnusableDataIsRegisteredThenConnected) {
  Build();
  KpmAuthData not_reusable = StreamAuthData("token");
  // This one field is the only change from the data that StoredDataIsReusedWithoutRegistration
  // connects directly.
  not_reusable.credentials.set_client_id("client");
  Start(not_reusable, -1);
  ASSERT_THAT(transport_->operations(), ElementsAre("Initialize"));
  EXPECT_EQ(transport_->initialize().auth_data, not_reusable);
  transport_->initialize().callback(zelto::ds::SUCCESS,
                                    StreamAuthData("issued"));
  EXPECT_THAT(Messages(),
              Contains("Successfully initialized PushNotificationManager."));
  ASSERT_THAT(transport_->operations(), ElementsAre("Initialize", "Connect"));
  EXPECT_EQ(transport_->connect().auth_data, StreamAuthData("issued"));
  transport_->connect().connected_callback(zelto::ds::SUCCESS);
  EXPECT_THAT(connections_, ElementsAre(Pair(zelto::ds::SUCCESS, "issued")));
}

// Restart drops the current data and registers from empty auth data once the open stream has
// ended.
TEST_F(PushNotificationManagerTest, RestartRegistersWithEmptyData) {
  Build();
  Start(StreamAuthData("stored"), -1);
  transport_->connect().connected_callback(zelto::ds::SUCCESS);
  manager_->Restart();
  // The open stream is stopped first; its end is not reported to the host.
  SettleDisconnect();
  EXPECT_THAT(transport_->operations(), ElementsAre("Connect", "Initialize"));
  EXPECT_EQ(transport_->initialize().auth_data, KpmAuthData());
  EXPECT_THAT(connections_, ElementsAre(Pair(zelto::ds::SUCCESS, "stored")));
  EXPECT_TRUE(metrics_.Assertions().empty());
}

// Restart without Start fails the two callback checks but still issues Initialize.
TEST_F(PushNotificationManagerTest, RestartBeforeStartFailsTwoChecks) {
  Build();
  manager_->Restart();
  // One failure each for the missing connection and notification callbacks.
  EXPECT_EQ(metrics_.Assertions().size(), 2u);
  EXPECT_THAT(Messages(),
              Contains("Assertion failed: on_connection_callback_"));
  EXPECT_THAT(Messages(), Contains("Assertion failed: notification_callback_"));
  EXPECT_THAT(transport_->operations(), ElementsAre("Initialize"));
}

// A second Start fails the "not yet set" checks yet still replaces the callbacks and connects with
// the new data.
TEST_F(PushNotificationManagerTest,
       SecondStartFailsChecksAndReplacesCallbacks) {
  Build();
  // Limit 0 makes the GENERIC_ERROR below final at once, so it reaches a failure callback.
  Start(StreamAuthData("stored"), 0);
  CloseLatestConnection(zelto::ds::CANCELLED);
  std::vector<Status> second_failures;
  manager_->Start(
      StreamAuthData("other"), 0, [](Status, const KpmAuthData&) {},
      [](const std::string&, int64_t) {},
      [&](Status status) { second_failures.push_back(status); });
  EXPECT_THAT(Messages(),
              Contains("Assertion failed: !on_connection_callback_"));
  EXPECT_THAT(Messages(),
              Contains("Assertion failed: !notification_callback_"));
  // The second Start connects with its own data rather than keeping the first.
  EXPECT_EQ(transport_->connect().auth_data, StreamAuthData("other"));
  CloseLatestConnection(zelto::ds::GENERIC_ERROR);
  EXPECT_THAT(failures_, IsEmpty());
  EXPECT_THAT(second_failures, ElementsAre(zelto::ds::GENERIC_ERROR));
}

// Null callbacks fail the checks, but the manager still connects with the stored data.
TEST_F(PushNotificationManagerTest, StartWithEmptyCallbacksFailsChecks) {
  Build();
  manager_->Start(StreamAuthData("stored"), 0, nullptr, nullptr, nullptr);
  EXPECT_THAT(Messages(), Contains("Assertion failed: on_connection_callback"));
  EXPECT_THAT(Messages(), Contains("Assertion failed: notification_callback"));
  EXPECT_THAT(transport_->operations(), ElementsAre("Connect"));
}

// ---------------------------------------------------------------------------
// Sequences across roads.

TEST_F(PushNotificationManagerTest, LimitOfTwoThenFinalFailureThenFreshCount) {
  // With a limit of 2, two failures retry after 1000 and 2000 ms, the third is final, and Restart
  // starts a new count.
  Build();
  Start(StreamAuthData("stored"), 2);
  for (int i = 0; i < 3; ++i) {
    CloseLatestConnection(zelto::ds::GENERIC_ERROR);
    executor_.RunNext();
  }
  EXPECT_THAT(failures_, ElementsAre(zelto::ds::GENERIC_ERROR));
  // Doubling from the start delay gives 1000 then 2000 before the limit stops the road.
  EXPECT_THAT(executor_.posted_delays(), ElementsAre(1000u, 2000u));
  EXPECT_THAT(connections_,
              ElementsAre(Pair(zelto::ds::GENERIC_ERROR, "stored"),
                          Pair(zelto::ds::GENERIC_ERROR, "stored"),
                          Pair(zelto::ds::GENERIC_ERROR, "stored")));
  std::vector<std::string> retry_lines;
  for (const std::string& message : Messages()) {
    if (message.rfind("KPM failed with error", 0) == 0) {
      retry_lines.push_back(message);
    }
  }
  EXPECT_THAT(
      retry_lines,
      ElementsAre("KPM failed with error GENERIC_ERROR, schedule retry",
                  "KPM failed with error GENERIC_ERROR, schedule retry",
                  "KPM failed with error GENERIC_ERROR and exceeded maximum "
                  "number of retries (2), stop"));
  // Three streams in all: the first attempt and two retries.
  EXPECT_EQ(transport_->connect_calls().size(), 3u);

  // The road is idle until Restart; then counting starts from 0 again.
  manager_->Restart();
  // Registration succeeds, so Connect follows; three more stream errors then give the second final
  // failure.
  transport_->initialize().callback(zelto::ds::SUCCESS,
                                    StreamAuthData("issued"));
  CloseLatestConnection(zelto::ds::GENERIC_ERROR);
  executor_.RunNext();
  CloseLatestConnection(zelto::ds::GENERIC_ERROR);
  executor_.RunNext();
  CloseLatestConnection(zelto::ds::GENERIC_ERROR);
  // The first count would have stopped at the first error after Restart, so two failures prove the
  // count restarted at 0.
  EXPECT_EQ(failures_.size(), 2u);
}

// A successful acknowledgement clears the failure count, so the next stream error is retried again
// under a limit of 1.
TEST_F(PushNotificationManagerTest, SuccessfulAckResetsTheConnectFailureCount) {
  Build();
  Start(StreamAuthData("stored"), 1);
  CloseLatestConnection(zelto::ds::GENERIC_ERROR);  // counter 1
  executor_.RunNext();
  transport_->connect().message_callback("m1", "topic", Data("1"));
  // A success here sets the count back to 0, like an established connection.
  transport_->ack().callback(zelto::ds::SUCCESS);   // counter 0
  CloseLatestConnection(zelto::ds::GENERIC_ERROR);  // counter 1, retried
  EXPECT_THAT(failures_, IsEmpty());
  EXPECT_EQ(executor_.PendingCount(), 1u);
}

// A failed acknowledgement adds to the same count as stream errors, retries the road and delivers
// nothing.
TEST_F(PushNotificationManagerTest, FailedAckCountsLikeAFailedConnection) {
  Build();
  Start(StreamAuthData("stored"), 1);
  CloseLatestConnection(zelto::ds::GENERIC_ERROR);  // counter 1
  executor_.RunNext();
  transport_->connect().connected_callback(zelto::ds::SUCCESS);  // counter 0
  transport_->connect().message_callback("m1", "topic", Data("1"));
  transport_->ack().callback(zelto::ds::TEMPORARILY_UNAVAILABLE);  // 1
  // Runs the retry that the failed acknowledgement scheduled; SettleDisconnect then ends any
  // stream that retry asked to stop.
  executor_.RunNext();
  SettleDisconnect();
  transport_->connect().message_callback("m2", "topic", Data("2"));
  // The count reaches 2, past the limit of 1, so the failure callback gets the acknowledgement's
  // status.
  transport_->ack().callback(zelto::ds::TEMPORARILY_UNAVAILABLE);  // final
  EXPECT_THAT(failures_, ElementsAre(zelto::ds::TEMPORARILY_UNAVAILABLE));
  EXPECT_THAT(notifications_, IsEmpty());
}

// A service that issues tokens but refuses the stream is re-registered with a
// growing delay, never in a tight loop, and never reaches the failure
// callback; the first refusal of stored data re-registers at once.
TEST_F(PushNotificationManagerTest, RepeatedRefusalsOfIssuedDataBackOff) {
  // Refused issued data grows the re-registration delay up to the limit and never reaches the
  // failure callback, even with a limit of 0.
  Build();
  Start(StreamAuthData("stored"), 0);
  // Stored data that the service refuses is dropped at once: Initialize runs with no timer posted.
  CloseLatestConnection(zelto::ds::AUTH_ERROR);
  ASSERT_EQ(transport_->initialize_calls().size(), 1u);
  EXPECT_EQ(executor_.PendingCount(), 0u);
  for (int i = 0; i < 6; ++i) {
    transport_->initialize().callback(
        zelto::ds::SUCCESS, StreamAuthData("issued" + std::to_string(i)));
    CloseLatestConnection(zelto::ds::AUTH_ERROR);
    ASSERT_EQ(executor_.PendingCount(), 1u);
    ASSERT_TRUE(executor_.RunNext());
  }
  // 1000 doubles to 8000 and stays capped at kLimitMs.
  EXPECT_THAT(executor_.posted_delays(),
              ElementsAre(1000u, 2000u, 4000u, 8000u, 8000u, 8000u));
  // One immediate registration plus six delayed ones.
  EXPECT_EQ(transport_->initialize_calls().size(), 7u);
  EXPECT_THAT(failures_, IsEmpty());
  // Each refused stream is still reported to the connection callback, once per Connect.
  EXPECT_EQ(connections_.size(), 7u);
  // An established stream resets the delay: the next refusal waits the start
  // delay again.
  transport_->initialize().callback(zelto::ds::SUCCESS, StreamAuthData("ok"));
  transport_->connect().connected_callback(zelto::ds::SUCCESS);
  CloseLatestConnection(zelto::ds::AUTH_ERROR);
  // An established stream resets the back-off, so the next refusal waits the start delay again.
  EXPECT_EQ(executor_.posted().back().delay_ms, 1000u);
}

// An offline status on an offline network sets no timer; the reconnect happens inside the online
// report.
TEST_F(PushNotificationManagerTest, OfflineRetryRunsInsideTheOnlineReport) {
  Build();
  Start(StreamAuthData("stored"), 0);
  // Goes offline before the stream ends, so UNAVAILABLE_WHILE_OFFLINE arrives while the network is
  // down.
  network_.SetOnline(false);
  CloseLatestConnection(zelto::ds::UNAVAILABLE_WHILE_OFFLINE);
  executor_.AdvanceBy(kLimitMs);
  EXPECT_EQ(transport_->connect_calls().size(), 1u);
  network_.SetOnline(true);
  EXPECT_EQ(transport_->connect_calls().size(), 2u);
  // Nothing was ever posted, so the reconnect did not come from a timer.
  EXPECT_TRUE(executor_.posted().empty());
}

// A purge first asks the open stream to stop; its result comes only after the stream ends, and the
// manager does not reconnect afterwards.
TEST_F(PushNotificationManagerTest, PurgeStopsTheStreamWithoutReport) {
  Build();
  Start(StreamAuthData("stored"), 0);
  transport_->connect().connected_callback(zelto::ds::SUCCESS);
  // The fake answers the purge call itself, so the result depends only on when the manager issues
  // the purge.
  transport_->set_purge_answer(zelto::ds::SUCCESS);
  std::vector<Status> results;
  manager_->PurgeAuthData(StreamAuthData("stored"),
                          [&](Status status) { results.push_back(status); });
  // No result yet: the purge waits until the stream has ended.
  EXPECT_TRUE(results.empty());
  SettleDisconnect();
  EXPECT_THAT(results, ElementsAre(zelto::ds::SUCCESS));
  EXPECT_THAT(connections_, ElementsAre(Pair(zelto::ds::SUCCESS, "stored")));
  // Waiting past the back-off limit shows that no reconnect follows the purge.
  executor_.AdvanceBy(kLimitMs);
  EXPECT_THAT(transport_->operations(),
              ElementsAre("Connect", "PurgeAuthData"));
}

// Topic requests go out one at a time, newest first, each after a token wait; empty arguments fail
// checks but are still sent, and tokens never appear in log messages.
TEST_F(PushNotificationManagerTest, TopicOperationsReachTheTopicService) {
  Build();
  Start(StreamAuthData("stored"), 0);
  std::vector<std::string> results;
  const auto report = [&](const std::string& name) {
    return [&results, name](Status status) {
      results.push_back(name + " " + zelto::ds::Status_Name(status));
    };
  };
  // Empty access and subscriber tokens each fail a check; the request is still queued.
  manager_->SubscribeToMyZelto("", "", report("mine"));
  manager_->SubscribeToTeamZelto("ACCESS-SECRET", "SUBSCRIBER-SECRET", "42",
                                 report("team"));
  manager_->UnsubscribeFromTeamZelto("ACCESS-SECRET", "SUBSCRIBER-SECRET", "",
                                     report("leave"));
  EXPECT_THAT(Messages(), Contains("Assertion failed: !access_token.empty()"));
  EXPECT_THAT(Messages(),
              Contains("Assertion failed: !subscriber_token.empty()"));
  EXPECT_THAT(Messages(), Contains("Assertion failed: !team_zelto_id.empty()"));
  // Three failed checks: the access token and subscriber token of the first call, and the team id
  // of the last.
  EXPECT_EQ(metrics_.Assertions().size(), 3u);

  // One at a time, newest first, each after its token wait.
  std::vector<std::string> sent;
  // Each round waits a little over one token wait, so exactly one more request has gone out by its
  // end.
  for (int i = 0; i < 3; ++i) {
    executor_.AdvanceBy(kTokenWaitMs + 1000);
    ASSERT_EQ(http_.exchange_count(), static_cast<size_t>(i + 1));
    const RequestContext& request = http_.last().request();
    sent.push_back((request.http_method == DELETE ? "DELETE " : "POST ") +
                   request.url + " " + http_.last().ReadBody());
    http_.last().Reply(200, "{}");
  }
  const std::string topics =
      "https://zandor.quarn.example/v1/perusertopics/428193650271/rel/topics/";
  EXPECT_THAT(
      sent, ElementsAre(
                "DELETE " + topics +
                    "team-zelto-?subscription.is_public=true&subscriber_token="
                    "SUBSCRIBER-SECRET ",
                "POST " + topics +
                    "?subscriber_token=SUBSCRIBER-SECRET {'public_topic_name': "
                    "'team-zelto-42', 'is_public': true}",
                "POST " + topics +
                    "?subscriber_token= {'public_topic_name': "
                    "'Zelto'}"));
  EXPECT_THAT(results,
              ElementsAre("leave SUCCESS", "team SUCCESS", "mine SUCCESS"));
  // Every log line is searched for the marker inside both tokens.
  for (const std::string& message : Messages()) {
    EXPECT_THAT(message, Not(HasSubstr("SECRET")));
  }
  // The connection is untouched, the failure callback never involved.
  EXPECT_THAT(transport_->operations(), ElementsAre("Connect"));
  EXPECT_THAT(failures_, IsEmpty());
}

// SubscribeToMyZelto end to end over the scripted client: the request, a
// refusal retried after the back-off delay and the token wait, the success.
TEST_F(PushNotificationManagerTest, SubscribeToMyZeltoRetriesUntilSuccess) {
  // A refused topic request is retried after the back-off start plus a token wait, and success
  // ends the requests without touching the stream.
  Build();
  Start(StreamAuthData("stored"), 0);
  transport_->connect().connected_callback(zelto::ds::SUCCESS);
  std::vector<Status> results;
  manager_->SubscribeToMyZelto(
      "oauth", "subscriber", [&](Status status) { results.push_back(status); });
  executor_.AdvanceBy(kTokenWaitMs);
  ASSERT_EQ(http_.exchange_count(), 1u);
  const RequestContext first = http_.last().request();
  EXPECT_EQ(first.http_method, POST);
  EXPECT_EQ(first.url, kMyZeltoUrl);
  // Headers go out in this order: content type first, then the access token as an OAuth
  // authorization.
  EXPECT_THAT(first.headers,
              ElementsAre(Pair("Content-Type", "application/json"),
                          Pair("Authorization", "OAuth oauth")));
  EXPECT_EQ(http_.last().ReadBody(), "{'public_topic_name': 'Zelto'}");
  // A 503 answer maps to TEMPORARILY_UNAVAILABLE, which is retried even with a limit of 0 and
  // reported only on the final result.
  http_.last().Reply(503, "unavailable");
  EXPECT_TRUE(results.empty());
  EXPECT_THAT(Messages(),
              Contains("KPM failed with error TEMPORARILY_UNAVAILABLE, "
                       "schedule retry"));

  // The retry after the back-off delay queues the request again.
  ASSERT_EQ(executor_.PendingCount(), 1u);
  EXPECT_EQ(executor_.posted().back().delay_ms, kStartMs);
  // The retry timer fires first, and the requeued request then waits its own token wait.
  executor_.AdvanceBy(kStartMs + kTokenWaitMs);
  ASSERT_EQ(http_.exchange_count(), 2u);
  EXPECT_EQ(http_.last().request().url, first.url);
  EXPECT_EQ(http_.last().ReadBody(), "{'public_topic_name': 'Zelto'}");
  http_.last().Reply(200, "{\"kind\": \"subscription\"}");
  EXPECT_THAT(results, ElementsAre(zelto::ds::SUCCESS));
  // Nothing more is sent; the connection was never touched.
  executor_.AdvanceBy(10 * kTokenWaitMs);
  // Ten token waits with no new exchange show that nothing follows a success.
  EXPECT_EQ(http_.exchange_count(), 2u);
  EXPECT_THAT(transport_->operations(), ElementsAre("Connect"));
  EXPECT_THAT(connections_, ElementsAre(Pair(zelto::ds::SUCCESS, "stored")));
  EXPECT_THAT(failures_, IsEmpty());
}

// A purge cancels a subscription that waits for its token; the manager
// reports CANCELLED to the subscription's callback and does not retry it.
TEST_F(PushNotificationManagerTest, PurgeCancelsWaitingSubscription) {
  // A purge reports CANCELLED to a subscription still waiting for its token, drops it, and sends
  // no HTTP request afterwards.
  Build();
  Start(StreamAuthData("stored"), 0);
  CloseLatestConnection(zelto::ds::CANCELLED);
  std::vector<std::string> results;
  manager_->SubscribeToMyZelto("oauth", "subscriber", [&](Status status) {
    results.push_back("subscribe " + zelto::ds::Status_Name(status));
  });
  manager_->PurgeAuthData(StreamAuthData("stored"), [&](Status status) {
    results.push_back("purge " + zelto::ds::Status_Name(status));
  });
  // The subscription is cancelled while PurgeAuthData is still running, before the purge result.
  EXPECT_THAT(results, ElementsAre("subscribe CANCELLED"));
  transport_->purge().callback(zelto::ds::SUCCESS);
  executor_.AdvanceBy(10 * kTokenWaitMs);
  // No request ever went out, not even after the purge finished.
  EXPECT_EQ(http_.exchange_count(), 0u);
  EXPECT_THAT(results, ElementsAre("subscribe CANCELLED", "purge SUCCESS"));
}

// VPM_CONNECTION selects the connection transport: without stored credentials
// the first request is the device check-in.
TEST_F(PushNotificationManagerTest, ConnectionTypeStartsWithADeviceCheckin) {
  // This constructor call passes no transport factory, so the manager builds the transport that
  // VPM_CONNECTION selects.
  PushNotificationManagerOptions options = TestOptions();
  options.kpm_implementation_type = VPM_CONNECTION;
  manager_ = std::make_unique<PushNotificationManager>(
      options, &network_, &metrics_, &executor_, &http_);
  Start(KpmAuthData(), 1);
  // With no stored credentials, the first thing that transport sends is a request under
  // device_checkin_base_uri.
  executor_.RunUntilIdle();
  ASSERT_EQ(http_.exchange_count(), 1u);
  EXPECT_EQ(
      http_.last().request().url.rfind(options.device_checkin_base_uri, 0), 0u)
      << http_.last().request().url;
  EXPECT_THAT(failures_, IsEmpty());
  EXPECT_THAT(Messages(), Contains("Using VPM Connection implementation."));
}

// ---------------------------------------------------------------------------
// Liveness and exceptions.

TEST_F(PushNotificationManagerTest, HandedOutWorkDoesNothingAfterDestruction) {
  // Callbacks the test keeps after the manager is destroyed report nothing, a pending retry does
  // not run, and an orphaned stream reads as asked to stop.
  Build();
  bool transport_destroyed = false;
  transport_->set_destroyed_flag(&transport_destroyed);
  Start(StreamAuthData("stored"), -1);
  network_.SetOnline(false);
  FakeKpmImplementation::ConnectCall first = transport_->connect();
  first.connected_callback(zelto::ds::SUCCESS);
  first.message_callback("m1", "topic", Data("1"));
  // The acknowledgement call is kept so its callback can fire after destruction.
  FakeKpmImplementation::AckCall ack = transport_->ack();
  // A retry waits in the executor.
  manager_->PurgeAuthData(StreamAuthData("x"), [](Status) {
    ADD_FAILURE() << "purge callback after destruction";
  });
  // Ending the stream lets the waiting purge reach the transport; GENERIC_ERROR then leaves one
  // retry timer pending.
  first.error_callback(zelto::ds::CANCELLED);
  FakeKpmImplementation::PurgeCall purge = transport_->purge();
  purge.callback(zelto::ds::GENERIC_ERROR);
  // The pending retry is the one that must do nothing once the executor advances after
  // destruction.
  ASSERT_EQ(executor_.PendingCount(), 1u);
  connections_.clear();

  // Destroying the manager destroys the transport it owned.
  manager_.reset();
  EXPECT_TRUE(transport_destroyed);
  executor_.AdvanceBy(kLimitMs);
  network_.SetOnline(true);
  // A stream whose manager is gone answers the stop question with true.
  EXPECT_TRUE(first.should_stop_callback());  // an orphaned stream stops
  first.connected_callback(zelto::ds::SUCCESS);
  first.message_callback("m2", "topic", Data("2"));
  first.drain_callback();
  first.error_callback(zelto::ds::GENERIC_ERROR);
  ack.callback(zelto::ds::SUCCESS);
  purge.callback(zelto::ds::SUCCESS);
  EXPECT_THAT(connections_, IsEmpty());
  EXPECT_THAT(notifications_, IsEmpty());
  EXPECT_THAT(failures_, IsEmpty());
}

// A connection callback may destroy the manager; the manager then schedules no retry after the
// callback returns.
TEST_F(PushNotificationManagerTest, HostMayDestroyTheManagerInItsCallback) {
  Build();
  manager_->Start(
      StreamAuthData("stored"), -1,
      [this](Status, const KpmAuthData&) { manager_.reset(); },
      [](const std::string&, int64_t) {}, [](Status) {});
  FakeKpmImplementation::ConnectCall connection = transport_->connect();
  connection.error_callback(zelto::ds::GENERIC_ERROR);
  // Nothing was posted after the callback, so no retry outlives the manager.
  EXPECT_EQ(manager_, nullptr);
  EXPECT_EQ(executor_.PendingCount(), 0u);
}

// An exception from the connection callback reaches the transport's caller, yet the retry was
// already scheduled.
TEST_F(PushNotificationManagerTest, ThrowingConnectionCallbackStillRetries) {
  Build();
  manager_->Start(
      StreamAuthData("stored"), -1,
      [](Status, const KpmAuthData&) { throw std::runtime_error("host"); },
      [](const std::string&, int64_t) {}, [](Status) {});
  // The throw passes through error_callback to the test.
  EXPECT_THROW(transport_->connect().error_callback(zelto::ds::GENERIC_ERROR),
               std::runtime_error);
  ASSERT_EQ(executor_.PendingCount(), 1u);
  executor_.RunNext();
  EXPECT_EQ(transport_->connect_calls().size(), 2u);
}

// An exception from the notification callback does not stop later messages from being acknowledged
// and delivered.
TEST_F(PushNotificationManagerTest,
       ThrowingNotificationCallbackKeepsRoadGoing) {
  Build();
  manager_->Start(
      StreamAuthData("stored"), 0, [](Status, const KpmAuthData&) {},
      [this](const std::string& topic, int64_t version) {
        notifications_.emplace_back(topic, version);
        if (version == 2) throw std::runtime_error("host");
      },
      [](Status) {});
  FakeKpmImplementation::ConnectCall connection = transport_->connect();
  connection.connected_callback(zelto::ds::SUCCESS);
  connection.message_callback("m1", "topic", Data("1"));
  // Data("1") is delivered as version 2, which makes the callback throw out of the
  // acknowledgement's status.
  EXPECT_THROW(transport_->ack().callback(zelto::ds::SUCCESS),
               std::runtime_error);
  // The next message is acknowledged at once and delivered.
  connection.message_callback("m2", "topic", Data("2"));
  // The second message was acknowledged at once, despite the earlier throw.
  ASSERT_EQ(transport_->ack_calls().size(), 2u);
  transport_->ack().callback(zelto::ds::SUCCESS);
  // Both deliveries were recorded before the throw: versions 2 and 3 from payloads 1 and 2.
  EXPECT_THAT(notifications_, ElementsAre(Pair("topic", 2), Pair("topic", 3)));
}

}  // namespace
}  // namespace invalidations
}  // namespace quarn
