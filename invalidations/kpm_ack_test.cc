// Acknowledgements and notification delivery of the connection manager.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "invalidations/kpm.h"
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
using ::testing::IsEmpty;
using ::testing::Not;
using zelto::ds::Status;

// Wraps `version` as the "version" member of a message's data object, which is the member the
// manager reads the announced version from; the tests expect that version delivered plus one.
Json::Value VersionData(const Json::Value& version) {
  Json::Value data(Json::objectValue);
  data["version"] = version;
  return data;
}

// Each test starts with a manager whose stream is already connected. The constructor connects with
// the "token" auth data, records every notification as "STATUS topic version" in delivered_, and
// reports SUCCESS on the stream so that later messages are handled as on a live connection.
class KpmAckTest : public quarn::testing::PushTestFixture {
 protected:
  KpmAckTest() {
    // The fake factory fills transport_ with the transport it builds, which is why transport_ can
    // be used from the next statement on.
    kpm_ = std::make_unique<KPM>(VPM_STREAM, "", "", "entity", "https://stream",
                                 "", "", "", 604800, "https://zandor",
                                 &network_, &metrics_, &executor_, &http_,
                                 FakeKpmImplementation::Factory(&transport_));
    // The connect status callback is ignored here; these tests look only at acknowledgements and
    // notifications.
    kpm_->Connect(
        StreamAuthData("token"), [](Status) {},
        [this](Status status, const std::string& topic, int64_t version) {
          delivered_.push_back(zelto::ds::Status_Name(status) + " " + topic +
                               " " + std::to_string(version));
          // The hook runs after the notification is recorded, so a test can feed a message, throw
          // or destroy the manager from inside the callback and still see what was delivered up to
          // then.
          if (on_notification_) on_notification_();
        });
    // connect() hands back the transport's latest Connect call, here the only one; its callbacks
    // play the host's side of that stream.
    stream_ = transport_->connect();
    stream_.connected_callback(zelto::ds::SUCCESS);
  }

  // Feeds one message on topic "topic" with its version as text; for example, Message("A", "1") is
  // delivered as "SUCCESS topic 2" once A's acknowledgement succeeds.
  void Message(const std::string& id, const std::string& version) {
    stream_.message_callback(id, "topic", VersionData(version));
  }

  // The message ids of the acknowledgements sent so far.
  std::vector<std::string> AckedIds() const {
    std::vector<std::string> ids;
    for (const auto& call : transport_->ack_calls()) {
      ids.push_back(call.message_id);
    }
    return ids;
  }

  FakeKpmImplementation* transport_ = nullptr;
  std::unique_ptr<KPM> kpm_;
  // The first connection's callbacks, kept so a test can still end that stream or send on it after
  // later connections exist.
  FakeKpmImplementation::ConnectCall stream_;
  std::vector<std::string> delivered_;
  // Run after every recorded notification when set; tests clear it to stop it from running again.
  std::function<void()> on_notification_;
};

// Only one acknowledgement is in flight at a time, and when it completes the newest waiting
// message goes next, giving the order A, C, B. Each notification is delivered when its own ack
// completes, with the announced version plus one: 1, 3 and 2 become 2, 4 and 3.
TEST_F(KpmAckTest, OneAtATimeNewestWaitingFirst) {
  Message("A", "1");
  Message("B", "2");
  Message("C", "3");
  EXPECT_THAT(AckedIds(), ElementsAre("A"));
  // Completing A's ack delivers A and starts C, the last message to arrive, not B.
  transport_->ack_calls()[0].callback(zelto::ds::SUCCESS);
  EXPECT_THAT(AckedIds(), ElementsAre("A", "C"));
  transport_->ack_calls()[1].callback(zelto::ds::SUCCESS);
  EXPECT_THAT(AckedIds(), ElementsAre("A", "C", "B"));
  transport_->ack_calls()[2].callback(zelto::ds::SUCCESS);
  EXPECT_THAT(delivered_, ElementsAre("SUCCESS topic 2", "SUCCESS topic 4",
                                      "SUCCESS topic 3"));
  // ack() is the latest Ack call; every acknowledgement carries the auth data of the connection
  // the message came on.
  EXPECT_EQ(transport_->ack().auth_data, StreamAuthData("token"));
}

TEST_F(KpmAckTest, FailedAckDropsTheWaitingOnes) {
  Message("A", "1");
  Message("B", "2");
  Message("C", "3");
  // A failed acknowledgement is delivered with its own status, and B and C, which were waiting
  // behind it, are neither acknowledged nor delivered.
  transport_->ack().callback(zelto::ds::TEMPORARILY_UNAVAILABLE);
  EXPECT_THAT(delivered_, ElementsAre("TEMPORARILY_UNAVAILABLE topic 2"));
  EXPECT_THAT(AckedIds(), ElementsAre("A"));
  // The queue is empty and nothing is in progress: the next goes at once.
  Message("D", "4");
  EXPECT_THAT(AckedIds(), ElementsAre("A", "D"));
}

TEST_F(KpmAckTest, CancelledAckStillDropsTheWaitingOnes) {
  Message("A", "1");
  Message("B", "2");
  // CANCELLED counts as a failure too and empties the waiting queue the same way.
  transport_->ack().callback(zelto::ds::CANCELLED);
  EXPECT_THAT(delivered_, ElementsAre("CANCELLED topic 2"));
  EXPECT_THAT(AckedIds(), ElementsAre("A"));
}

TEST_F(KpmAckTest, ConnectionErrorDropsTheWaitingOnesNotTheOneInProgress) {
  Message("A", "1");
  Message("B", "2");
  Message("C", "3");
  // Ending the stream with an error drops B and C at once, but A's request, already in flight,
  // still completes and is delivered with its own status.
  stream_.error_callback(zelto::ds::GENERIC_ERROR);
  transport_->ack().callback(zelto::ds::SUCCESS);
  EXPECT_THAT(delivered_, ElementsAre("SUCCESS topic 2"));
  EXPECT_THAT(AckedIds(), ElementsAre("A"));
}

// Each message is acknowledged with the auth data of the connection it came
// on and delivered to that connection's callback, also when it completes after
// the manager has connected anew with other ones.
TEST_F(KpmAckTest, MessageKeepsTheConnectionItArrivedOn) {
  Message("A", "1");
  std::vector<std::string> second;
  // A second Connect while connected stops the first stream; the new connection opens only once
  // that stream has ended.
  kpm_->Connect(
      StreamAuthData("token-2"), [](Status) {},
      [&](Status status, const std::string& topic, int64_t version) {
        second.push_back(zelto::ds::Status_Name(status) + " " + topic + " " +
                         std::to_string(version));
      });
  stream_.error_callback(zelto::ds::CANCELLED);  // the reconnect runs
  FakeKpmImplementation::ConnectCall stream_2 = transport_->connect();
  stream_2.connected_callback(zelto::ds::SUCCESS);
  // B arrives while A's ack is still in flight, so it waits; the first stream's error did not drop
  // A, which was already in progress.
  stream_2.message_callback("B", "topic-2", VersionData("2"));  // waits for A
  transport_->ack_calls()[0].callback(zelto::ds::SUCCESS);
  transport_->ack_calls()[1].callback(zelto::ds::SUCCESS);
  EXPECT_THAT(AckedIds(), ElementsAre("A", "B"));
  EXPECT_EQ(transport_->ack_calls()[0].auth_data, StreamAuthData("token"));
  EXPECT_EQ(transport_->ack_calls()[1].auth_data, StreamAuthData("token-2"));
  // A goes to the first Connect's callback and B to the second's, each with its version plus one.
  EXPECT_THAT(delivered_, ElementsAre("SUCCESS topic 2"));
  EXPECT_THAT(second, ElementsAre("SUCCESS topic-2 3"));
}

TEST_F(KpmAckTest, ComplianceMessageGetsTheComplianceTopic) {
  Json::Value data = VersionData("7");
  data["title"] = "SYNC_WITH_EMM";
  // A title of exactly "SYNC_WITH_EMM" makes the notification go out on
  // "/topics/private/compliance" instead of the sender; the version still gets plus one, 7 to 8,
  // and the ack uses the message id unchanged.
  stream_.message_callback("id-1", "sender", data);
  EXPECT_EQ(transport_->ack().message_id, "id-1");
  transport_->ack().callback(zelto::ds::SUCCESS);
  EXPECT_THAT(delivered_, ElementsAre("SUCCESS /topics/private/compliance 8"));
}

TEST_F(KpmAckTest, OnlyTheExactComplianceTitleRewrites) {
  Json::Value data = VersionData("7");
  // The title match is case-sensitive: the lower-case title keeps the sender as the topic.
  data["title"] = "sync_with_emm";
  stream_.message_callback("id-1", "sender", data);
  transport_->ack().callback(zelto::ds::SUCCESS);
  EXPECT_THAT(delivered_, ElementsAre("SUCCESS sender 8"));
}

// One parse case: the message data, the version expected in the notification, and whether the
// fallback line about using 0 must be logged.
struct VersionRow {
  const char* name;
  Json::Value data;
  int64_t version;
  bool error_line;
};

// The version is read from text or an integer member and delivered plus one. Text may have leading
// blanks and a sign but must end with its digits. Anything else falls back to 0 and logs a line,
// and so does the int64 maximum, whose plus one would overflow. "-1" gives 0 without the line, and
// the int64 minimum gives minimum plus one.
TEST_F(KpmAckTest, VersionIsTheAnnouncedOnePlusOne) {
  Json::Value array(Json::arrayValue);
  array.append(41);
  Json::Value object(Json::objectValue);
  object["a"] = 41;
  const VersionRow rows[] = {
      {"text", VersionData("41"), 42, false},
      {"leading blank", VersionData(" 41"), 42, false},
      {"plus sign", VersionData("+41"), 42, false},
      {"minus one", VersionData("-1"), 0, false},
      {"smallest", VersionData("-9223372036854775808"), -9223372036854775807LL,
       false},
      {"integer member", VersionData(41), 42, false},
      {"trailing blank", VersionData("41 "), 0, true},
      {"trailing letters", VersionData("12abc"), 0, true},
      {"largest", VersionData("9223372036854775807"), 0, true},
      {"overflow", VersionData("99999999999999999999"), 0, true},
      {"empty text", VersionData(""), 0, true},
      {"blank only", VersionData(" "), 0, true},
      {"embedded nul",
       VersionData(std::string("4\0"
                               "1",
                               3)),
       0, true},
      {"real number", VersionData(41.5), 0, true},
      {"boolean", VersionData(true), 0, true},
      {"array", VersionData(array), 0, true},
      {"object", VersionData(object), 0, true},
      {"missing", Json::Value(Json::objectValue), 0, true},
      {"data is a string", Json::Value("version"), 0, true},
      {"data is an array", array, 0, true},
      {"data is null", Json::Value(), 0, true},
  };
  for (const VersionRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The log and the deliveries are cleared per row, so the checks see only this row's effects.
    instrumentation_.provider().Clear();
    delivered_.clear();
    // Every row's ack completes before the next row, so the queue is idle each time and ack()
    // returns this row's call even though all rows reuse the id "id".
    stream_.message_callback("id", "topic", row.data);
    transport_->ack().callback(zelto::ds::SUCCESS);
    ASSERT_EQ(delivered_.size(), 1u);
    EXPECT_EQ(delivered_[0], "SUCCESS topic " + std::to_string(row.version));
    // Value() applies the matcher to the log and yields a bool, so each row can expect the line
    // either present or absent.
    const bool logged =
        ::testing::Value(Messages(), Contains("Notification didn't contain "
                                              "change log, using 0"));
    EXPECT_EQ(logged, row.error_line);
  }
}

TEST_F(KpmAckTest, EmptyPartsAreReportedButStillAcknowledged) {
  // Empty id, topic and data each fail one internal check, reported to the metrics delegate and
  // logged, three in all, yet the message is still acknowledged with its empty id.
  stream_.message_callback("", "", Json::Value(Json::objectValue));
  EXPECT_THAT(Messages(), Contains("Assertion failed: !message_id.empty()"));
  EXPECT_THAT(Messages(), Contains("Assertion failed: !topic.empty()"));
  EXPECT_THAT(Messages(), Contains("Assertion failed: !data.empty()"));
  EXPECT_EQ(metrics_.Assertions().size(), 3u);
  EXPECT_THAT(AckedIds(), ElementsAre(""));
}

TEST_F(KpmAckTest, RefusedAuthDataReportsAuthErrorWithoutARequest) {
  Message("A", "1");
  Message("B", "2");
  // From now on the transport refuses the connection's auth data.
  transport_->set_can_reuse([](const KpmAuthData&) { return false; });
  transport_->ack().callback(zelto::ds::SUCCESS);  // A; B starts and fails
  EXPECT_THAT(delivered_, ElementsAre("SUCCESS topic 2", "AUTH_ERROR topic 3"));
  EXPECT_THAT(AckedIds(), ElementsAre("A"));
  EXPECT_THAT(Messages(), Contains("KPM ack failure: auth data is not valid"));
}

TEST_F(KpmAckTest, MessageDuringTheCallbackWaitsItsTurn) {
  // B arrives inside A's notification callback; at that point it is only queued, and its ack
  // starts once the callback has returned.
  on_notification_ = [this] {
    on_notification_ = nullptr;
    Message("B", "2");
    EXPECT_THAT(AckedIds(), ElementsAre("A"));
  };
  Message("A", "1");
  transport_->ack().callback(zelto::ds::SUCCESS);
  EXPECT_THAT(AckedIds(), ElementsAre("A", "B"));
}

// A host that fails to take one notification must not strand the ones
// behind it: they are acknowledged and delivered as if it had returned.
TEST_F(KpmAckTest, ThrowingCallbackDoesNotStopTheWaitingOnes) {
  Message("A", "1");
  Message("B", "2");
  Message("C", "3");
  // The exception leaves the ack callback, yet the queue keeps moving: C's ack has already
  // started, and B and later D follow as they would without the throw.
  on_notification_ = [] { throw std::runtime_error("host"); };
  EXPECT_THROW(transport_->ack().callback(zelto::ds::SUCCESS),
               std::runtime_error);
  on_notification_ = nullptr;
  // The next acknowledgement was under way before the exception left.
  EXPECT_THAT(AckedIds(), ElementsAre("A", "C"));
  transport_->ack_calls()[1].callback(zelto::ds::SUCCESS);
  EXPECT_THAT(AckedIds(), ElementsAre("A", "C", "B"));
  transport_->ack_calls()[2].callback(zelto::ds::SUCCESS);
  EXPECT_THAT(delivered_, ElementsAre("SUCCESS topic 2", "SUCCESS topic 4",
                                      "SUCCESS topic 3"));
  // Nothing is left in progress.
  Message("D", "4");
  EXPECT_THAT(AckedIds(), ElementsAre("A", "C", "B", "D"));
}

// When the next acknowledgement cannot even start, the callback's exception
// is the one that propagates and the queue is left empty and idle.
TEST_F(KpmAckTest, ThrowingCallbackAndThrowingTransportLeaveTheQueueIdle) {
  Message("A", "1");
  Message("B", "2");
  FakeKpmImplementation::AckCall ack = transport_->ack();
  on_notification_ = [] { throw std::logic_error("callback"); };
  // The callback throws logic_error and the transport throws when asked to start B's ack. The fake
  // still records B's call, the callback's exception is the one seen, and the manager is idle
  // again, so C is sent at once.
  transport_->OnOperation(
      [](const std::string&) { throw std::runtime_error("transport"); });
  EXPECT_THROW(ack.callback(zelto::ds::SUCCESS), std::logic_error);
  on_notification_ = nullptr;
  transport_->OnOperation(nullptr);
  Message("C", "3");
  EXPECT_THAT(AckedIds(), ElementsAre("A", "B", "C"));
}

TEST_F(KpmAckTest, ThrowingTransportEndsTheAcknowledgement) {
  // The transport throws while starting A's ack, and the exception leaves Message. A is not left
  // in flight, so B is sent at once.
  transport_->OnOperation(
      [](const std::string&) { throw std::runtime_error("host"); });
  EXPECT_THROW(Message("A", "1"), std::runtime_error);
  transport_->OnOperation(nullptr);
  Message("B", "2");
  EXPECT_THAT(AckedIds(), ElementsAre("A", "B"));
}

TEST_F(KpmAckTest, ManagerDestroyedInTheCallback) {
  Message("A", "1");
  Message("B", "2");
  FakeKpmImplementation::AckCall ack = transport_->ack();
  // Resetting kpm_ inside A's notification destroys the manager while its ack callback is running;
  // only A is delivered, and B never is.
  on_notification_ = [this] { kpm_.reset(); };
  ack.callback(zelto::ds::SUCCESS);
  EXPECT_EQ(kpm_, nullptr);
  EXPECT_THAT(delivered_, ElementsAre("SUCCESS topic 2"));
}

}  // namespace
}  // namespace invalidations
}  // namespace quarn
