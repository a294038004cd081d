// The connection manager's topic operations, on the test kit: the exact
// requests, the paced queue on the virtual clock, replies, cancellation,
// exceptions and destruction.

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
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
using quarn::testing::ScriptedExchange;
using quarn::testing::StreamAuthData;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;
using HttpError = quarn::testing::RecordingNetworkDelegate::HttpError;
using zelto::ds::Status;

constexpr char kBase[] = "https://zandor.test";
constexpr char kEntity[] = "123456789012";
constexpr char kAccessToken[] = "access0secret0token";
constexpr char kSubscriberToken[] = "subscriber0secret0token";
constexpr char kTopics[] =
    "https://zandor.test/v1/perusertopics/123456789012/rel/topics/";

// One request costs 11 tokens of a bucket that holds 1 and refills every
// second: the first is taken at once (or at the next refill), the other ten
// at ten later refills.
constexpr int64_t kFirstTokenWaitMs = 10000;
// After an operation, the bucket was emptied just now: every token of the
// next request waits for a refill.
constexpr int64_t kNextTokenWaitMs = 11000;

// Lets a test make the host's executor refuse work by throwing.
class RefusingExecutor : public TaskExecutor {
 public:
  explicit RefusingExecutor(TaskExecutor* inner) : inner_(inner) {}
  void ScheduleWork(uint32_t delay_ms, const Location& location,
                    Closure closure) override {
    if (refuse_) throw std::runtime_error("executor");
    inner_->ScheduleWork(delay_ms, location, std::move(closure));
  }
  void set_refuse(bool refuse) { refuse_ = refuse; }

 private:
  TaskExecutor* const inner_;
  bool refuse_ = false;
};

class KpmTopicsTest : public quarn::testing::PushTestFixture {
 protected:
  KpmTopicsTest() : refusing_executor_(&executor_) {}

  ~KpmTopicsTest() override {
    // Whatever a test did, no line carried a token.
    for (const auto& line : instrumentation_.provider().Lines()) {
      EXPECT_THAT(line.text, Not(HasSubstr("secret")));
    }
  }

  void Build(KpmImplementationType type = VPM_STREAM) {
    kpm_ = std::make_unique<KPM>(type, "key", "app", kEntity, "https://stream",
                                 "https://connection", "https://checkin",
                                 "https://register", 604800, kBase, &network_,
                                 &metrics_, &refusing_executor_, &http_,
                                 FakeKpmImplementation::Factory(&transport_));
  }

  // Records "<name> <status>" when the operation's callback runs.
  KPM::StatusCallback Report(const std::string& name) {
    return [this, name](Status status) {
      results_.push_back(name + " " + zelto::ds::Status_Name(status));
    };
  }
  // A subscription of the public topic `name`, reported under that name.
  void Subscribe(const std::string& name) {
    kpm_->Subscribe(kAccessToken, kSubscriberToken, name, Report(name));
  }

  // The public topic that `exchange` subscribes, read from its body.
  std::string TopicOf(ScriptedExchange& exchange) {
    const std::string body = exchange.ReadBody();
    const std::string prefix = "{'public_topic_name': '";
    const size_t end = body.find('\'', prefix.size());
    if (body.compare(0, prefix.size(), prefix) != 0 ||
        end == std::string::npos) {
      return "?";
    }
    return body.substr(prefix.size(), end - prefix.size());
  }

  RefusingExecutor refusing_executor_;  // in front of executor_
  FakeKpmImplementation* transport_ = nullptr;
  std::unique_ptr<KPM> kpm_;
  std::vector<std::string> results_;
};

// ---------------------------------------------------------------------------
// The request of each operation, byte for byte.

struct RequestRow {
  const char* name;
  bool subscribe;
  const char* topic;
  const char* subscriber_token;
  // Expected:
  HttpMethod method;
  std::string url;   // after kTopics
  const char* body;  // null: no body
};

std::ostream& operator<<(std::ostream& out, const RequestRow& row) {
  return out << row.name;
}

const RequestRow kRequestRows[] = {
    {"SubscribeMyZelto", true, "Zelto", "T", POST, "?subscriber_token=T",
     "{'public_topic_name': 'Zelto'}"},
    {"SubscribeTeamZelto", true, "team-zelto-42", "T", POST,
     "?subscriber_token=T",
     "{'public_topic_name': 'team-zelto-42', 'is_public': true}"},
    {"UnsubscribeTeamZelto", false, "team-zelto-42", "T", DELETE,
     "team-zelto-42?subscription.is_public=true&subscriber_token=T", nullptr},
    {"UnsubscribeMyZelto", false, "Zelto", "T", DELETE,
     "Zelto?subscriber_token=T", nullptr},
    // Values from the caller cannot change the request's structure.
    {"SubscriberTokenIsEscaped", true, "Zelto", "a&subscription=x #/?%b", POST,
     "?subscriber_token=a%26subscription%3Dx%20%23%2F%3F%25b",
     "{'public_topic_name': 'Zelto'}"},
    {"TopicIsEscapedInThePath", false, "x/../y?q=1#f", "T", DELETE,
     "x%2F..%2Fy%3Fq%3D1%23f?subscription.is_public=true&subscriber_token=T",
     nullptr},
    {"DotSegmentTopicIsEscaped", false, "..", "T", DELETE,
     "%2E%2E?subscription.is_public=true&subscriber_token=T", nullptr},
    {"TopicIsEscapedInTheBody", true, "it's \"q\" \\\n", "T", POST,
     "?subscriber_token=T",
     "{'public_topic_name': 'it\\'s \\\"q\\\" \\\\\\u000A', 'is_public': "
     "true}"},
    {"TopicLikeMyZeltoIsPublic", true, "zelto", "T", POST,
     "?subscriber_token=T",
     "{'public_topic_name': 'zelto', 'is_public': true}"},
};

class RequestTest : public KpmTopicsTest,
                    public ::testing::WithParamInterface<RequestRow> {};

TEST_P(RequestTest, SendsTheRequest) {
  const RequestRow& row = GetParam();
  Build();
  if (row.subscribe) {
    kpm_->Subscribe("OAUTH-T", row.subscriber_token, row.topic, Report("op"));
  } else {
    kpm_->Unsubscribe("OAUTH-T", row.subscriber_token, row.topic, Report("op"));
  }
  executor_.AdvanceBy(kFirstTokenWaitMs);
  ASSERT_EQ(http_.exchange_count(), 1u);
  ScriptedExchange& exchange = http_.last();
  const RequestContext& request = exchange.request();
  EXPECT_EQ(request.http_method, row.method);
  EXPECT_EQ(request.url, kTopics + row.url);
  EXPECT_THAT(request.headers,
              ElementsAre(Pair("Content-Type", "application/json"),
                          Pair("Authorization", "OAuth OAUTH-T")));
  EXPECT_FALSE(request.has_async_data_reader);
  EXPECT_FALSE(request.low_priority);
  EXPECT_EQ(request.max_idle_seconds, -1);
  if (row.body != nullptr) {
    EXPECT_TRUE(request.has_body_data_sender);
    EXPECT_EQ(request.request_body_size,
              static_cast<int64_t>(std::string(row.body).size()));
    EXPECT_EQ(exchange.ReadBody(), row.body);
  } else {
    EXPECT_FALSE(request.has_body_data_sender);
    EXPECT_EQ(request.request_body_size, -1);
    EXPECT_EQ(exchange.ReadBody(0), "");
  }
  exchange.Reply(200, "{}");
  EXPECT_THAT(results_, ElementsAre("op SUCCESS"));
  EXPECT_TRUE(metrics_.Assertions().empty());
  // The topic service is the manager's own; the transport is not involved.
  EXPECT_TRUE(transport_->operations().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, RequestTest, ::testing::ValuesIn(kRequestRows),
                         [](const ::testing::TestParamInfo<RequestRow>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// The queue: pacing, order, failures.

TEST_F(KpmTopicsTest, TokenBucketPacesOperations) {
  Build();
  Subscribe("a");
  // The first token at once, the other ten at ten refills.
  executor_.AdvanceBy(kFirstTokenWaitMs - 1);
  EXPECT_EQ(http_.exchange_count(), 0u);
  executor_.AdvanceBy(1);
  ASSERT_EQ(http_.exchange_count(), 1u);
  http_.last().Reply(200, "{}");
  EXPECT_THAT(results_, ElementsAre("a SUCCESS"));

  // The token wait for the next operation starts at the success, even with
  // nothing queued; an operation queued during it runs when it ends.
  executor_.AdvanceBy(5000);
  Subscribe("b");
  executor_.AdvanceBy(kNextTokenWaitMs - 5000 - 1);
  EXPECT_EQ(http_.exchange_count(), 1u);
  executor_.AdvanceBy(1);
  ASSERT_EQ(http_.exchange_count(), 2u);
  EXPECT_EQ(TopicOf(http_.last()), "b");
  http_.last().Reply(200, "{}");

  // Once a wait has found the queue empty, the next operation asks anew.
  executor_.AdvanceBy(kNextTokenWaitMs);
  EXPECT_EQ(executor_.PendingCount(), 0u);
  executor_.AdvanceBy(60000);
  Subscribe("c");
  executor_.AdvanceBy(kFirstTokenWaitMs);
  ASSERT_EQ(http_.exchange_count(), 3u);
  EXPECT_EQ(TopicOf(http_.last()), "c");
}

TEST_F(KpmTopicsTest, RunsNewestFirstOneAtATime) {
  Build();
  Subscribe("first");
  Subscribe("second");
  Subscribe("third");
  // One token request for the three: its first token is taken at once, the
  // other ten wait for refills.
  EXPECT_EQ(executor_.posted().size(), 10u);
  executor_.AdvanceBy(kFirstTokenWaitMs);
  std::vector<std::string> sent;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(http_.open_exchanges().size(), 1u);
    sent.push_back(TopicOf(http_.last()));
    // Nothing else goes out while one is in flight.
    executor_.AdvanceBy(60000);
    EXPECT_EQ(http_.exchange_count(), static_cast<size_t>(i + 1));
    http_.last().Reply(200, "{}");
    executor_.AdvanceBy(kNextTokenWaitMs);
  }
  EXPECT_THAT(sent, ElementsAre("third", "second", "first"));
  EXPECT_THAT(results_,
              ElementsAre("third SUCCESS", "second SUCCESS", "first SUCCESS"));
  EXPECT_EQ(executor_.PendingCount(), 0u);
}

TEST_F(KpmTopicsTest, FailureReportsAndTheQueueWaitsForTheNextRequest) {
  Build();
  Subscribe("first");
  Subscribe("second");
  Subscribe("third");
  executor_.AdvanceBy(kFirstTokenWaitMs);
  ASSERT_EQ(TopicOf(http_.last()), "third");
  http_.last().Reply(503, "busy");
  EXPECT_THAT(results_, ElementsAre("third TEMPORARILY_UNAVAILABLE"));
  // No token is requested: the two others stay queued.
  EXPECT_EQ(executor_.PendingCount(), 0u);
  executor_.AdvanceBy(600000);
  EXPECT_EQ(http_.exchange_count(), 1u);

  // The next request restarts the queue, and the newest of all runs first.
  Subscribe("fourth");
  executor_.AdvanceBy(kFirstTokenWaitMs);
  ASSERT_EQ(http_.exchange_count(), 2u);
  EXPECT_EQ(TopicOf(http_.last()), "fourth");
  http_.last().Reply(200, "{}");
  executor_.AdvanceBy(kNextTokenWaitMs);
  ASSERT_EQ(http_.exchange_count(), 3u);
  EXPECT_EQ(TopicOf(http_.last()), "second");
  EXPECT_THAT(results_,
              ElementsAre("third TEMPORARILY_UNAVAILABLE", "fourth SUCCESS"));
}

// ---------------------------------------------------------------------------
// Replies.

struct ReplyRow {
  const char* name;
  Status transport_status;
  int http_code;
  std::string body;
  // Expected:
  Status status;
  std::vector<std::string> lines;
};

std::ostream& operator<<(std::ostream& out, const ReplyRow& row) {
  return out << row.name;
}

const ReplyRow kReplyRows[] = {
    {"OkWithJson", zelto::ds::SUCCESS, 200, "{}", zelto::ds::SUCCESS, {}},
    {"OkWithAnyJsonValue",
     zelto::ds::SUCCESS,
     200,
     "[1, \"x\"]",
     zelto::ds::SUCCESS,
     {}},
    {"OkWithoutBody",
     zelto::ds::SUCCESS,
     200,
     "",
     zelto::ds::INVALID_ARGUMENT,
     {"Failed to parse Zandor subscription json: "}},
    {"OkWithGarbage",
     zelto::ds::SUCCESS,
     200,
     "{'token': 'x0secret0y', ",
     zelto::ds::INVALID_ARGUMENT,
     {"Failed to parse Zandor subscription json: {'token': '<redacted>', "}},
    {"BadRequest",
     zelto::ds::SUCCESS,
     400,
     "bad",
     zelto::ds::INVALID_ARGUMENT,
     {"Zandor subscription failed with error code 400 bad"}},
    {"Unauthorized",
     zelto::ds::SUCCESS,
     401,
     "{\"subscriber_token\": \"echo0secret\"}",
     zelto::ds::AUTH_ERROR,
     {"Zandor subscription failed with error code 401 "
      "{\"subscriber_token\": \"<redacted>\"}"}},
    {"TooManyRequests",
     zelto::ds::SUCCESS,
     429,
     "",
     zelto::ds::TEMPORARILY_UNAVAILABLE,
     {"Zandor subscription failed with error code 429 "}},
    {"ServerError",
     zelto::ds::SUCCESS,
     503,
     "down",
     zelto::ds::TEMPORARILY_UNAVAILABLE,
     {"Hollyrun ZandorSubscriptionDelegate got unexpected response code 503",
      "Zandor subscription failed with error code 503 down"}},
    // A transport failure passes unchanged, unlogged and unrecorded.
    {"TransportCancelled",
     zelto::ds::CANCELLED,
     200,
     "{}",
     zelto::ds::CANCELLED,
     {}},
    {"TransportOffline",
     zelto::ds::UNAVAILABLE_WHILE_OFFLINE,
     0,
     "",
     zelto::ds::UNAVAILABLE_WHILE_OFFLINE,
     {}},
};

class ReplyTest : public KpmTopicsTest,
                  public ::testing::WithParamInterface<ReplyRow> {};

TEST_P(ReplyTest, ReportsTheStatus) {
  const ReplyRow& row = GetParam();
  // Errors are recorded with the manager's transport type.
  Build(VPM_CONNECTION);
  Subscribe("a");
  executor_.AdvanceBy(kFirstTokenWaitMs);
  ASSERT_EQ(http_.exchange_count(), 1u);
  instrumentation_.provider().Clear();
  ScriptedExchange& exchange = http_.last();
  if (row.http_code != 0) exchange.ReceiveCode(row.http_code);
  if (!row.body.empty()) exchange.ReceiveData(row.body);
  exchange.Complete(row.transport_status);

  EXPECT_THAT(results_, ElementsAre("a " + zelto::ds::Status_Name(row.status)));
  EXPECT_THAT(Messages(), ElementsAreArray(row.lines));
  if (row.transport_status == zelto::ds::SUCCESS && row.http_code != 200) {
    EXPECT_THAT(network_.http_errors(),
                ElementsAre(HttpError{VPM_CONNECTION, row.http_code}));
  } else {
    EXPECT_THAT(network_.http_errors(), IsEmpty());
  }
  EXPECT_TRUE(metrics_.Assertions().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyTest, ::testing::ValuesIn(kReplyRows),
                         [](const ::testing::TestParamInfo<ReplyRow>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(KpmTopicsTest, AccessTokenWithLineBreakIsNotSent) {
  Build();
  kpm_->Subscribe("x0secret\r\nX-Injected: 1", kSubscriberToken, "a",
                  Report("a"));
  executor_.AdvanceBy(kFirstTokenWaitMs);
  EXPECT_EQ(http_.exchange_count(), 0u);
  EXPECT_THAT(results_, ElementsAre("a INVALID_ARGUMENT"));
  // A failure like any other: the next request is served.
  Subscribe("b");
  executor_.AdvanceBy(kNextTokenWaitMs);
  EXPECT_EQ(http_.exchange_count(), 1u);
}

// ---------------------------------------------------------------------------
// Cancellation by the connection manager.

enum class Flush { kInitialize, kPurge, kInitializeWhileConnected };

struct FlushRow {
  const char* name;
  Flush flush;
};

std::ostream& operator<<(std::ostream& out, const FlushRow& row) {
  return out << row.name;
}

class FlushTest : public KpmTopicsTest,
                  public ::testing::WithParamInterface<FlushRow> {
 protected:
  void RunFlush() {
    switch (GetParam().flush) {
      case Flush::kInitialize:
        kpm_->Initialize(KpmAuthData(), [](Status, const KpmAuthData&) {});
        break;
      case Flush::kPurge:
        kpm_->PurgeAuthData(StreamAuthData("t"), [](Status) {});
        break;
      case Flush::kInitializeWhileConnected:
        kpm_->Connect(
            StreamAuthData("t"), [](Status) {},
            [](Status, const std::string&, int64_t) {});
        transport_->connect().connected_callback(zelto::ds::SUCCESS);
        // Waits for the stream to end; the operations are cancelled now.
        kpm_->Initialize(KpmAuthData(), [](Status, const KpmAuthData&) {});
        EXPECT_EQ(kpm_->state(), KPM::State::kDisconnecting);
        break;
    }
  }
};

TEST_P(FlushTest, CancelsWaitingOperationsNewestFirst) {
  Build();
  Subscribe("first");
  Subscribe("second");
  Subscribe("third");
  executor_.AdvanceBy(kFirstTokenWaitMs);
  ASSERT_EQ(TopicOf(http_.last()), "third");

  RunFlush();
  EXPECT_THAT(results_, ElementsAre("second CANCELLED", "first CANCELLED"));
  // The one in flight completes as usual.
  http_.last().Reply(200, "{}");
  EXPECT_THAT(results_, ElementsAre("second CANCELLED", "first CANCELLED",
                                    "third SUCCESS"));
  executor_.AdvanceBy(kNextTokenWaitMs);
  EXPECT_EQ(http_.exchange_count(), 1u);
  EXPECT_EQ(executor_.PendingCount(), 0u);
  EXPECT_TRUE(metrics_.Assertions().empty());
}

TEST_P(FlushTest, TokenWaitOutlivesTheFlush) {
  Build();
  Subscribe("first");
  executor_.AdvanceBy(kFirstTokenWaitMs / 2);
  RunFlush();
  EXPECT_THAT(results_, ElementsAre("first CANCELLED"));
  // The wait goes on: an operation queued now runs when it ends, without a
  // token request of its own.
  Subscribe("second");
  executor_.AdvanceBy(kFirstTokenWaitMs / 2);
  ASSERT_EQ(http_.exchange_count(), 1u);
  EXPECT_EQ(TopicOf(http_.last()), "second");
}

INSTANTIATE_TEST_SUITE_P(
    Table, FlushTest,
    ::testing::Values(FlushRow{"Initialize", Flush::kInitialize},
                      FlushRow{"PurgeAuthData", Flush::kPurge},
                      FlushRow{"InitializeWhileConnected",
                               Flush::kInitializeWhileConnected}),
    [](const ::testing::TestParamInfo<FlushRow>& info) {
      return std::string(info.param.name);
    });

TEST_F(KpmTopicsTest, OperationQueuedOnCancellationIsNotCancelledInTurn) {
  Build();
  int cancellations = 0;
  std::function<void(Status)> again = [&](Status status) {
    results_.push_back("again " + zelto::ds::Status_Name(status));
    // A caller that tries again whenever it is cancelled.
    if (status == zelto::ds::CANCELLED && ++cancellations < 100) {
      kpm_->Subscribe(kAccessToken, kSubscriberToken, "again", again);
    }
  };
  kpm_->Subscribe(kAccessToken, kSubscriberToken, "again", again);
  kpm_->Initialize(KpmAuthData(), [](Status, const KpmAuthData&) {});
  EXPECT_EQ(cancellations, 1);
  executor_.AdvanceBy(kFirstTokenWaitMs);
  ASSERT_EQ(http_.exchange_count(), 1u);
  http_.last().Reply(200, "{}");
  EXPECT_THAT(results_, ElementsAre("again CANCELLED", "again SUCCESS"));
}

// ---------------------------------------------------------------------------
// Exceptions from the host, and destruction.

TEST_F(KpmTopicsTest, HttpClientThatThrowsDoesNotStallTheQueue) {
  Build();
  http_.OnExecute([](ScriptedExchange&) { throw std::runtime_error("host"); });
  Subscribe("a");
  EXPECT_THROW(executor_.AdvanceBy(kFirstTokenWaitMs), std::runtime_error);
  http_.OnExecute(nullptr);
  Subscribe("b");
  executor_.AdvanceBy(kNextTokenWaitMs);
  ASSERT_EQ(http_.exchange_count(), 2u);
  EXPECT_EQ(TopicOf(http_.last()), "b");
}

TEST_F(KpmTopicsTest, ExecutorThatThrowsDoesNotStallTheQueue) {
  Build();
  refusing_executor_.set_refuse(true);
  EXPECT_THROW(Subscribe("a"), std::runtime_error);
  refusing_executor_.set_refuse(false);
  // The operation stayed queued; the next request asks for a token again and
  // the newest runs first.
  Subscribe("b");
  executor_.AdvanceBy(kNextTokenWaitMs);
  ASSERT_EQ(http_.exchange_count(), 1u);
  EXPECT_EQ(TopicOf(http_.last()), "b");
  http_.last().Reply(200, "{}");
  executor_.AdvanceBy(kNextTokenWaitMs);
  ASSERT_EQ(http_.exchange_count(), 2u);
  EXPECT_EQ(TopicOf(http_.last()), "a");
}

TEST_F(KpmTopicsTest, ThrowingCallbacksLeaveTheQueueGoing) {
  Build();
  const auto throwing = [](Status) { throw std::runtime_error("host"); };
  kpm_->Subscribe(kAccessToken, kSubscriberToken, "a", throwing);
  Subscribe("b");
  kpm_->Subscribe(kAccessToken, kSubscriberToken, "c", throwing);
  executor_.AdvanceBy(kFirstTokenWaitMs);
  ASSERT_EQ(TopicOf(http_.last()), "c");
  // A success whose callback throws still moves the queue on.
  EXPECT_THROW(http_.last().Reply(200, "{}"), std::runtime_error);
  executor_.AdvanceBy(kNextTokenWaitMs);
  ASSERT_EQ(http_.exchange_count(), 2u);
  EXPECT_EQ(TopicOf(http_.last()), "b");
  http_.last().Reply(200, "{}");
  executor_.AdvanceBy(kNextTokenWaitMs);
  ASSERT_EQ(http_.exchange_count(), 3u);
  EXPECT_EQ(TopicOf(http_.last()), "a");
  // A failure whose callback throws leaves the queue as any failure does.
  EXPECT_THROW(http_.last().Reply(500, ""), std::runtime_error);
  Subscribe("d");
  executor_.AdvanceBy(kNextTokenWaitMs);
  ASSERT_EQ(http_.exchange_count(), 4u);
  EXPECT_EQ(TopicOf(http_.last()), "d");
}

TEST_F(KpmTopicsTest, ThrowingCancellationKeepsTheOthersQueued) {
  Build();
  Subscribe("first");
  kpm_->Subscribe(kAccessToken, kSubscriberToken, "second", [this](Status s) {
    results_.push_back("second " + zelto::ds::Status_Name(s));
    throw std::runtime_error("host");
  });
  Subscribe("third");
  EXPECT_THROW(
      kpm_->Initialize(KpmAuthData(), [](Status, const KpmAuthData&) {}),
      std::runtime_error);
  EXPECT_THAT(results_, ElementsAre("third CANCELLED", "second CANCELLED"));
  // The first was not reported; it waits and is cancelled by the next flush.
  kpm_->PurgeAuthData(StreamAuthData("t"), [](Status) {});
  EXPECT_THAT(results_, ElementsAre("third CANCELLED", "second CANCELLED",
                                    "first CANCELLED"));
}

TEST_F(KpmTopicsTest, NothingRunsAfterDestruction) {
  Build();
  Subscribe("first");
  Subscribe("second");
  executor_.AdvanceBy(kFirstTokenWaitMs);
  Subscribe("third");
  ScriptedExchange& in_flight = http_.last();

  kpm_.reset();
  in_flight.Reply(200, "{}");
  executor_.AdvanceBy(600000);
  EXPECT_THAT(results_, IsEmpty());
  EXPECT_EQ(http_.exchange_count(), 1u);
}

TEST_F(KpmTopicsTest, CallbackMayDestroyTheManager) {
  Build();
  Subscribe("b");
  kpm_->Subscribe(kAccessToken, kSubscriberToken, "a",
                  [this](Status) { kpm_.reset(); });
  executor_.AdvanceBy(kFirstTokenWaitMs);
  ASSERT_EQ(TopicOf(http_.last()), "a");
  http_.last().Reply(200, "{}");
  EXPECT_EQ(kpm_, nullptr);
  EXPECT_EQ(executor_.PendingCount(), 0u);
}

TEST_F(KpmTopicsTest, CancelledCallbackMayDestroyTheManager) {
  for (const bool purge : {false, true}) {
    SCOPED_TRACE(purge);
    Build();
    Subscribe("first");
    kpm_->Subscribe(kAccessToken, kSubscriberToken, "second",
                    [this](Status) { kpm_.reset(); });
    if (purge) {
      kpm_->PurgeAuthData(StreamAuthData("t"), [](Status) {});
    } else {
      kpm_->Initialize(KpmAuthData(), [](Status, const KpmAuthData&) {});
    }
    EXPECT_EQ(kpm_, nullptr);
    // The older operation went with the manager, unreported.
    EXPECT_THAT(results_, IsEmpty());
  }
}

}  // namespace
}  // namespace invalidations
}  // namespace quarn
