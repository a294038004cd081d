// The whole push road on the test kit: the manager, the connection manager and
// the stream transport, with a scripted HTTP client playing the host and the
// service, a fake executor and a virtual clock.
//
// Every test here runs with the logger at kFine, set before any log site of
// the process runs (sites keep the level they found when first reached).

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/base/logging.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "invalidations/push_notification_manager.h"
#include "testing/fake_clock.h"
#include "testing/fake_task_executor.h"
#include "testing/push/push_test_fixture.h"
#include "testing/push/recording_network_delegate.h"
#include "testing/recording_instrumentation.h"
#include "testing/recording_metrics_delegate.h"
#include "testing/scripted_http_client.h"

namespace quarn {
namespace invalidations {
namespace {

using quarn::testing::ScriptedExchange;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using zelto::ds::Status;

constexpr char kBase[] = "https://stream.test";
constexpr char kEntity[] = "123456789012";
// Characters that the stream URL must escape.
constexpr char kIssuedToken[] = "issued/token+with space&more=secret";
constexpr char kIssuedTokenEscaped[] =
    "issued%2Ftoken%2Bwith%20space%26more%3Dsecret";
constexpr char kStoredToken[] = "stored-token-secret-0123456789";

// One frame of the stream: the length line and the JSON value.
std::string Frame(const std::string& json) {
  return std::to_string(json.size()) + "\n" + json;
}

std::string DataFrame(const std::string& id, const std::string& version) {
  return Frame(R"([[1,[{"message_id":")" + id +
               R"(","from":"/topics/zelto","data":{"version":")" + version +
               R"("}}]]])");
}

std::string AckBody(const std::string& token, const std::string& id) {
  return "{'token': '" + token + "',message_id: '" + id + "'}";
}

KpmAuthData Stored() {
  KpmAuthData auth_data;
  auth_data.token.set_value(kStoredToken);
  auth_data.token.set_creation_time_ms(1234);
  return auth_data;
}

class PushRoadTest : public quarn::testing::PushTestFixture {
 protected:
  PushRoadTest() {
    SetLogLevel(kFine);
    PushNotificationManagerOptions options;
    options.kpm_authorized_entity = kEntity;
    options.vpm_stream_base_uri = kBase;
    options.kpm_token_ttl_secs = 3600;
    options.exponential_backoff_start_ms = 1000;
    options.exponential_backoff_limit_ms = 8000;
    options.exponential_backoff_multiplier = 2;
    manager_ = std::make_unique<PushNotificationManager>(
        options, &network_, &metrics_, &executor_, &http_);
  }

  void Start(const KpmAuthData& auth_data, int64_t max_retries) {
    manager_->Start(
        auth_data, max_retries,
        [this](Status status, const KpmAuthData& auth_data) {
          connections_.emplace_back(status, auth_data);
        },
        [this](const std::string& topic, int64_t version) {
          notifications_.emplace_back(topic, version);
        },
        [this](Status status) { failures_.push_back(status); });
  }

  // Answers the pending token request with `token`.
  void GrantToken(const std::string& token) {
    ScriptedExchange& exchange = http_.last();
    ASSERT_EQ(exchange.request().url,
              std::string(kBase) + "/vpm/connect/subscribe");
    exchange.Reply(200, "{\"token\": \"" + token + "\"}");
  }

  std::vector<std::string> Urls() const {
    std::vector<std::string> urls;
    for (const RequestContext& request : http_.requests()) {
      urls.push_back(request.url);
    }
    return urls;
  }

  std::unique_ptr<PushNotificationManager> manager_;
  std::vector<std::pair<Status, KpmAuthData>> connections_;
  std::vector<std::pair<std::string, int64_t>> notifications_;
  std::vector<Status> failures_;
};

TEST_F(PushRoadTest, RegistersConnectsAcknowledgesAndDelivers) {
  Start(KpmAuthData(), -1);

  // The token request.
  ASSERT_EQ(http_.exchange_count(), 1u);
  const RequestContext& token_request = http_.exchange(0).request();
  EXPECT_EQ(token_request.http_method, POST);
  EXPECT_EQ(token_request.url, "https://stream.test/vpm/connect/subscribe");
  EXPECT_TRUE(token_request.has_body_data_sender);
  EXPECT_FALSE(token_request.has_async_data_reader);
  EXPECT_THAT(
      token_request.headers,
      ElementsAre(Pair("Content-Type", "application/x-www-form-urlencoded")));
  const std::string token_body = "authorized_entity=123456789012&ttl=3600";
  EXPECT_EQ(token_request.request_body_size,
            static_cast<int64_t>(token_body.size()));
  EXPECT_EQ(http_.exchange(0).ReadBody(), token_body);
  GrantToken(kIssuedToken);

  // The streaming request, with the token escaped into its URL.
  ASSERT_EQ(http_.exchange_count(), 2u);
  ScriptedExchange& stream = http_.exchange(1);
  EXPECT_EQ(stream.request().http_method, GET);
  EXPECT_EQ(stream.request().url,
            std::string("https://stream.test/vpm/connect/bind?token=") +
                kIssuedTokenEscaped);
  EXPECT_TRUE(stream.request().headers.empty());
  EXPECT_FALSE(stream.request().has_body_data_sender);
  EXPECT_EQ(stream.request().request_body_size, -1);
  EXPECT_THAT(connections_, IsEmpty());

  stream.ReceiveCode(200);
  ASSERT_EQ(connections_.size(), 1u);
  EXPECT_EQ(connections_[0].first, zelto::ds::SUCCESS);
  KpmAuthData issued;
  issued.token.set_value(kIssuedToken);
  issued.token.set_creation_time_ms(
      quarn::testing::FakeClock::kInitialSystemMs);
  EXPECT_EQ(connections_[0].second, issued);

  // Three messages in one chunk: one acknowledgement at a time, newest
  // waiting one next, each delivered only after its acknowledgement.
  EXPECT_TRUE(stream.ReceiveData(DataFrame("m1", "41") + DataFrame("m2", "7") +
                                 DataFrame("m3", "9")));
  ASSERT_EQ(http_.exchange_count(), 3u);
  const RequestContext& ack = http_.exchange(2).request();
  EXPECT_EQ(ack.http_method, POST);
  EXPECT_EQ(ack.url, "https://stream.test/vpm/connect/ack");
  EXPECT_THAT(ack.headers,
              ElementsAre(Pair("Content-Type", "application/json")));
  EXPECT_EQ(http_.exchange(2).ReadBody(), AckBody(kIssuedToken, "m1"));
  EXPECT_THAT(notifications_, IsEmpty());

  http_.exchange(2).Reply(200, "{}");
  EXPECT_THAT(notifications_, ElementsAre(Pair("/topics/zelto", 42)));
  ASSERT_EQ(http_.exchange_count(), 4u);
  EXPECT_EQ(http_.exchange(3).ReadBody(), AckBody(kIssuedToken, "m3"));
  http_.exchange(3).Reply(200, "{}");
  ASSERT_EQ(http_.exchange_count(), 5u);
  EXPECT_EQ(http_.exchange(4).ReadBody(), AckBody(kIssuedToken, "m2"));
  http_.exchange(4).Reply(200, "{}");
  EXPECT_THAT(notifications_,
              ElementsAre(Pair("/topics/zelto", 42), Pair("/topics/zelto", 10),
                          Pair("/topics/zelto", 8)));

  EXPECT_FALSE(stream.completed());
  EXPECT_FALSE(stream.PollCancel());
  EXPECT_EQ(http_.exchange_count(), 5u);
  EXPECT_EQ(executor_.PendingCount(), 0u);
  EXPECT_TRUE(failures_.empty());
  EXPECT_TRUE(metrics_.Assertions().empty());
}

TEST_F(PushRoadTest, StoredAuthDataIsReusedWithoutATokenRequest) {
  Start(Stored(), -1);
  ASSERT_EQ(http_.exchange_count(), 1u);
  EXPECT_EQ(http_.last().request().url,
            std::string(kBase) + "/vpm/connect/bind?token=" + kStoredToken);
  http_.last().ReceiveCode(200);
  ASSERT_EQ(connections_.size(), 1u);
  EXPECT_EQ(connections_[0].first, zelto::ds::SUCCESS);
  EXPECT_EQ(connections_[0].second, Stored());
  EXPECT_TRUE(http_.last().ReceiveData(DataFrame("m1", "1")));
  EXPECT_EQ(http_.last().ReadBody(), AckBody(kStoredToken, "m1"));
}

TEST_F(PushRoadTest, FailedAckIsNotDeliveredAndTheStreamIsReopened) {
  Start(Stored(), -1);
  ScriptedExchange& stream = http_.exchange(0);
  stream.ReceiveCode(200);
  stream.ReceiveData(DataFrame("m1", "1") + DataFrame("m2", "2"));
  http_.last().Reply(503, "busy");
  EXPECT_THAT(notifications_, IsEmpty());
  EXPECT_THAT(network_.http_errors(),
              ElementsAre(quarn::testing::RecordingNetworkDelegate::HttpError{
                  VPM_STREAM, 503}));
  // m2 was dropped; the retry re-connects after the back-off delay.
  EXPECT_EQ(http_.exchange_count(), 2u);
  ASSERT_EQ(executor_.PendingCount(), 1u);
  executor_.RunNext();
  EXPECT_TRUE(stream.PollCancel());
  stream.Complete(zelto::ds::CANCELLED);
  ASSERT_EQ(http_.exchange_count(), 3u);
  EXPECT_EQ(http_.last().request().http_method, GET);
  // Stopping the old stream is not reported to the host.
  EXPECT_EQ(connections_.size(), 1u);
}

// The acknowledgement carries the token in its body: a refusal that echoes
// it, bare, is logged with the token hidden.
TEST_F(PushRoadTest, AckRefusalEchoingTheTokenLogsItHidden) {
  Start(Stored(), -1);
  ScriptedExchange& stream = http_.exchange(0);
  stream.ReceiveCode(200);
  stream.ReceiveData(DataFrame("m1", "1"));
  ASSERT_EQ(http_.exchange_count(), 2u);
  EXPECT_EQ(http_.last().ReadBody(), AckBody(kStoredToken, "m1"));
  http_.last().Reply(401, std::string("unknown push ") + kStoredToken +
                              ", sent as " + "{\"body\": \"" +
                              AckBody(kStoredToken, "m1") + "\"}");
  EXPECT_THAT(Messages(),
              Contains("Ack failure AUTH_ERROR unknown push <redacted>, sent "
                       "as {\"body\": \"{'token': '<redacted>',message_id: "
                       "'m1'}\"}"));
  for (const std::string& message : Messages()) {
    EXPECT_THAT(message, ::testing::Not(HasSubstr(kStoredToken)));
  }
}

TEST_F(PushRoadTest, DrainReconnectsWithoutAnotherConnectionReport) {
  Start(Stored(), -1);
  ScriptedExchange& stream = http_.exchange(0);
  stream.ReceiveCode(200);
  stream.ReceiveData(Frame(
      R"([[1,[{"message_type":"control","control_type":"CONNECTION_DRAINING"}]]])"));
  stream.Complete(zelto::ds::SUCCESS);
  ASSERT_EQ(http_.exchange_count(), 2u);
  EXPECT_EQ(http_.last().request().url, http_.exchange(0).request().url);
  http_.last().ReceiveCode(200);
  EXPECT_EQ(connections_.size(), 1u);
  EXPECT_EQ(executor_.PendingCount(), 0u);
}

// A stream the transport cancelled itself (a frame over the size limit) ends
// as TEMPORARILY_UNAVAILABLE and is re-opened after the back-off delay.
TEST_F(PushRoadTest, SelfCancelledStreamIsRetried) {
  Start(Stored(), 1);
  ScriptedExchange& stream = http_.exchange(0);
  stream.ReceiveCode(200);
  EXPECT_FALSE(stream.ReceiveData(std::string(10001, '7')));
  stream.Complete(zelto::ds::CANCELLED);
  EXPECT_THAT(connections_.back().first, zelto::ds::TEMPORARILY_UNAVAILABLE);
  ASSERT_EQ(executor_.PendingCount(), 1u);
  executor_.RunNext();
  ASSERT_EQ(http_.exchange_count(), 2u);
  EXPECT_EQ(http_.last().request().http_method, GET);
  // The second self-cancel in a row reaches the limit of 1.
  EXPECT_FALSE(http_.last().ReceiveData(std::string(10001, '7')));
  http_.last().Complete(zelto::ds::CANCELLED);
  EXPECT_THAT(failures_, ElementsAre(zelto::ds::TEMPORARILY_UNAVAILABLE));
}

// A service that issues tokens but refuses the stream: the host hears of each
// refusal, and each re-registration waits longer, up to the limit.
TEST_F(PushRoadTest, RefusedIssuedTokensAreRenewedWithGrowingDelays) {
  Start(KpmAuthData(), 0);
  for (int i = 0; i < 5; ++i) {
    GrantToken("token-" + std::to_string(i));
    ScriptedExchange& stream = http_.last();
    stream.ReceiveCode(401);
    stream.Complete(zelto::ds::SUCCESS);
    ASSERT_EQ(executor_.PendingCount(), 1u);
    executor_.RunNext();
  }
  EXPECT_THAT(executor_.posted_delays(),
              ElementsAre(1000u, 2000u, 4000u, 8000u, 8000u));
  ASSERT_EQ(connections_.size(), 5u);
  for (const auto& connection : connections_) {
    EXPECT_EQ(connection.first, zelto::ds::AUTH_ERROR);
  }
  EXPECT_TRUE(failures_.empty());
  EXPECT_EQ(network_.http_errors().size(), 5u);
  EXPECT_EQ(http_.exchange_count(), 11u);  // 5 x (token, stream) + token
}

TEST_F(PushRoadTest, PurgeStopsTheStreamAndReportsOnce) {
  Start(Stored(), -1);
  ScriptedExchange& stream = http_.exchange(0);
  stream.ReceiveCode(200);
  std::vector<Status> results;
  manager_->PurgeAuthData(Stored(),
                          [&](Status status) { results.push_back(status); });
  EXPECT_TRUE(results.empty());
  EXPECT_TRUE(stream.PollCancel());
  stream.Complete(zelto::ds::CANCELLED);
  EXPECT_THAT(results, ElementsAre(zelto::ds::SUCCESS));
  EXPECT_EQ(connections_.size(), 1u);
  executor_.AdvanceBy(60000);
  EXPECT_EQ(http_.exchange_count(), 1u);
}

// Every line of a full scenario, fine level included, is free of secrets.
TEST_F(PushRoadTest, NoLogLineCarriesASecret) {
  const std::string kSecurityToken = "security-token-secret-4567";
  const std::string kAccessToken = "access-token-secret-8901";
  const std::string kSubscriberToken = "subscriber-token-secret-2345";
  const std::string kSecondToken = "second-issued-token-secret-6789";

  // Stored data with credentials: not reusable by the stream transport.
  KpmAuthData stored = Stored();
  stored.credentials.set_client_id("client");
  stored.credentials.set_security_token(kSecurityToken);
  Start(stored, -1);
  // A refused token request whose reply carries a token.
  http_.last().Reply(500, "{\"token\": \"" + std::string(kIssuedToken) + "\"}");
  executor_.RunNext();
  GrantToken(kIssuedToken);
  ScriptedExchange& stream = http_.last();
  stream.ReceiveCode(200);
  // A frame that is no message, echoing the token the stream was opened with.
  stream.ReceiveData(Frame(std::string("echo ") + kIssuedToken));
  stream.ReceiveData(DataFrame("m1", "1") + DataFrame("m2", "2"));
  // An acknowledgement refused with a reply that carries the token.
  http_.last().Reply(401, "{'token': '" + std::string(kIssuedToken) + "'}");
  // Issued data refused: the new registration waits for the back-off delay,
  // then the open stream is stopped first.
  ASSERT_EQ(executor_.PendingCount(), 1u);
  executor_.RunNext();
  EXPECT_TRUE(stream.PollCancel());
  stream.Complete(zelto::ds::CANCELLED);
  GrantToken(kSecondToken);
  http_.last().ReceiveCode(200);
  std::vector<Status> subscription;
  manager_->SubscribeToMyZelto(
      kAccessToken, kSubscriberToken,
      [&](Status status) { subscription.push_back(status); });
  http_.last().ReceiveData(DataFrame("m3", "3"));
  http_.last().Reply(200, "{}");
  // The subscription goes out after its token wait; the refusal echoes the
  // subscriber token.
  executor_.AdvanceBy(10000);
  ASSERT_EQ(http_.last().request().url,
            "https://zandor.quarn.example/v1/perusertopics/" +
                std::string(kEntity) +
                "/rel/topics/?subscriber_token=" + kSubscriberToken);
  // The refusal echoes the request, credentials and all.
  http_.last().Reply(401, "{\"subscriber_token\": \"" + kSubscriberToken +
                              "\", \"error\": \"denied\", \"request\": "
                              "\"Authorization: OAuth " +
                              kAccessToken + "\"}");
  EXPECT_THAT(subscription, ElementsAre(zelto::ds::AUTH_ERROR));

  const std::vector<quarn::testing::RecordingInstrumentationProvider::LogLine>
      lines = instrumentation_.provider().Lines();
  // The scenario did log its fine lines (the level took effect).
  EXPECT_THAT(instrumentation_.provider().Messages(),
              Contains(HasSubstr("KPM token = ")));
  EXPECT_THAT(instrumentation_.provider().Messages(),
              Contains(HasSubstr("Got json ")));
  EXPECT_THAT(instrumentation_.provider().Messages(),
              Contains("unexpected json format, ignoring echo <redacted>"));
  EXPECT_THAT(instrumentation_.provider().Messages(),
              Contains(HasSubstr("Zandor subscription failed with error code "
                                 "401 ")));
  EXPECT_THAT(notifications_, ElementsAre(Pair("/topics/zelto", 4)));
  for (const auto& line : lines) {
    for (const std::string& secret :
         {std::string(kIssuedToken), std::string(kIssuedTokenEscaped),
          std::string(kStoredToken), kSecurityToken, kAccessToken,
          kSubscriberToken, kSecondToken}) {
      EXPECT_THAT(line.text, ::testing::Not(HasSubstr(secret)));
    }
  }
}

// A host may keep request delegates after it has dropped the manager and the
// collaborators it passed to it: the delegates then reach none of them.
TEST(PushRoadLifetimeTest,
     DelegatesKeptByTheHostOutliveManagerAndCollaborators) {
  quarn::testing::ScopedRecordingInstrumentation instrumentation;
  quarn::testing::FakeClock clock;
  quarn::testing::FakeTaskExecutor executor(&clock);
  quarn::testing::ScriptedHttpClient http;
  auto network = std::make_unique<quarn::testing::RecordingNetworkDelegate>();
  auto metrics = std::make_unique<quarn::testing::RecordingMetricsDelegate>();
  PushNotificationManagerOptions options;
  options.vpm_stream_base_uri = kBase;
  options.exponential_backoff_start_ms = 1000;
  options.exponential_backoff_limit_ms = 8000;
  options.exponential_backoff_multiplier = 2;
  auto manager = std::make_unique<PushNotificationManager>(
      options, network.get(), metrics.get(), &executor, &http);
  int reports = 0;
  manager->Start(
      KpmAuthData(), -1, [&](Status, const KpmAuthData&) { ++reports; },
      [&](const std::string&, int64_t) { ++reports; },
      [&](Status) { ++reports; });
  http.last().Reply(200, R"({"token": "t"})");
  ScriptedExchange& stream = http.last();
  stream.ReceiveCode(200);
  ASSERT_TRUE(stream.ReceiveData(DataFrame("m1", "1")));
  ASSERT_EQ(http.exchange_count(), 3u);  // token, stream, acknowledgement
  EXPECT_EQ(reports, 1);

  manager.reset();
  network.reset();
  metrics.reset();
  for (ScriptedExchange* exchange : http.open_exchanges()) {
    EXPECT_FALSE(exchange->IsOnline());
    EXPECT_TRUE(exchange->PollCancel());
    EXPECT_EQ(exchange->ReadBody(), "");
    exchange->ReceiveCode(503);
    EXPECT_FALSE(exchange->ReceiveData(DataFrame("m2", "2")));
    exchange->Complete(zelto::ds::SUCCESS);
  }
  EXPECT_EQ(reports, 1);
}

}  // namespace
}  // namespace invalidations
}  // namespace quarn
