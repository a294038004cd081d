// The push road over the connection transport: the push-notification manager
// and its connection manager built with VPM_CONNECTION, a scripted HTTP client
// playing the host and the services, a fake executor and a virtual clock.
//
// Every test here runs with the logger at kFine, and every test ends by
// checking that no log line of the whole scenario carries a secret.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/base/logging.h"
#include "connection/v1alpha1/connection_api.pb.h"
#include "invalidations/push_notification_manager.h"
#include "rpc/stream_body.pb.h"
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

using corvane::hollyrun::vpm::connection::v1alpha1::ConnectDownstreamResponse;
using corvane::rpc::StreamBody;
using quarn::testing::ScriptedExchange;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using zelto::ds::Status;

// Every expected creation time is counted from this starting time of the fake clock. The clock
// moves only where a test advances it.
constexpr int64_t kNow = quarn::testing::FakeClock::kInitialSystemMs;
// Matches kpm_token_ttl_secs = 3600 below. A token created kNow - kTtlMs is exactly at its limit
// and is renewed, while kNow - 1000 is still reused.
constexpr int64_t kTtlMs = 3600 * 1000;
constexpr char kClientId[] = "device-client-4242";
constexpr char kSecurityToken[] = "security-token-0123456789";
constexpr char kVersionInfo[] = "version-info-abcdef";
constexpr char kToken[] = "issued-push-token-9876543210";
// Built from the three credentials: "checkin ", then client id ":" security token, then a space
// and the version info. Every request to the connection service must carry it.
constexpr char kAuthorization[] =
    "checkin device-client-4242:security-token-0123456789 version-info-abcdef";
// What RegistrationForm yields for TestCredentials and the options below. Every value is only
// letters, digits, '-' and '.', so nothing is percent-encoded, and the form starts with '&'.
constexpr char kForm[] =
    "&device=device-client-4242&info=version-info-abcdef&app=com.example.app"
    "&sender=123456789012&X-scope=*";

std::string CheckinReply() {
  // A JSON object with the three members CheckinDelegate requires, each a non-empty string of
  // visible ASCII, so CredentialsComplete accepts the result.
  return std::string(R"({"pellam_id": ")") + kClientId +
         R"(", "security_token": ")" + kSecurityToken +
         R"(", "version_info": ")" + kVersionInfo + R"("})";
}

KpmCredentials TestCredentials() {
  KpmCredentials credentials;
  credentials.set_client_id(kClientId);
  credentials.set_security_token(kSecurityToken);
  credentials.set_version_info(kVersionInfo);
  return credentials;
}

KpmAuthData AuthData(const std::string& token, int64_t creation_time_ms) {
  KpmAuthData auth_data;
  auth_data.credentials = TestCredentials();
  auth_data.token.set_value(token);
  auth_data.token.set_creation_time_ms(creation_time_ms);
  return auth_data;
}

// One StreamBody record per message, as the service sends them.
std::string Message(const std::string& id, const std::string& version) {
  ConnectDownstreamResponse response;
  auto* message = response.mutable_message();
  message->set_message_id(id);
  message->set_topic("/topics/zelto");
  (*message->mutable_data())["version"] = version;
  StreamBody body;
  // A single record per call. Tests join several of these strings to put many messages into one
  // chunk.
  body.add_messages(response.SerializeAsString());
  return body.SerializeAsString();
}

std::string AckBody(const std::string& id) {
  // The serialized acknowledgement the transport is expected to POST for `id`, compared byte for
  // byte with each ack body.
  corvane::hollyrun::vpm::connection::v1alpha1::AckRequest request;
  request.mutable_ack()->set_message_id(id);
  return request.SerializeAsString();
}

class ConnectionRoadTest : public quarn::testing::PushTestFixture {
 protected:
  ConnectionRoadTest() {
    // Set before the manager exists, so every line of the scenario is logged and checked by the
    // destructor.
    SetLogLevel(kFine);
    PushNotificationManagerOptions options;
    options.kpm_implementation_type = VPM_CONNECTION;
    options.kpm_web_api_key = "web-api-key";
    options.app_identifier = "com.example.app";
    options.kpm_authorized_entity = "123456789012";
    options.vpm_connection_base_uri = "https://conn.test";
    options.device_checkin_base_uri = "https://checkin.test";
    options.device_registration_base_uri = "https://register.test";
    options.kpm_token_ttl_secs = 3600;
    // The first back-off is 1000 ms. The retry and reconnect tests advance the executor by exactly
    // this much.
    options.exponential_backoff_start_ms = 1000;
    options.exponential_backoff_limit_ms = 8000;
    options.exponential_backoff_multiplier = 2;
    manager_ = std::make_unique<PushNotificationManager>(
        options, &network_, &metrics_, &executor_, &http_);
  }

  // Runs after each test body has finished. Any of the four secrets found in any captured line
  // fails the test, whatever the test itself checked.
  ~ConnectionRoadTest() override {
    for (const auto& line : instrumentation_.provider().Lines()) {
      for (const char* secret :
           {kClientId, kSecurityToken, kVersionInfo, kToken}) {
        EXPECT_EQ(line.text.find(secret), std::string::npos)
            << secret << " in: " << line.text;
      }
    }
  }

  void Start(const KpmAuthData& auth_data) {
    // max_retries -1 is passed as the retry limit. Each callback only records what it gets, so
    // tests can inspect connections, notifications and failures afterwards.
    manager_->Start(
        auth_data, /*max_retries=*/-1,
        [this](Status status, const KpmAuthData& auth_data) {
          connections_.emplace_back(status, auth_data);
        },
        [this](const std::string& topic, int64_t version) {
          notifications_.emplace_back(topic, version);
        },
        [this](Status status) { failures_.push_back(status); });
  }

  // Checks the last exchange is the downstream GET and answers it with 200.
  ScriptedExchange& AnswerDownstream() {
    ScriptedExchange& stream = http_.last();
    EXPECT_EQ(stream.request().http_method, GET);
    EXPECT_EQ(stream.request().url,
              "https://conn.test/v1alpha1:connectDownstream");
    EXPECT_THAT(stream.request().headers,
                ElementsAre(Pair("X-Corv-Api-Key", "web-api-key"),
                            Pair("Authorization", kAuthorization),
                            Pair("Content-Type", "application/x-protobuf")));
    // Answering the GET with 200 is what makes the manager report a connection. Before that,
    // connections_ stays empty.
    stream.ReceiveCode(200);
    return stream;
  }

  std::unique_ptr<PushNotificationManager> manager_;
  std::vector<std::pair<Status, KpmAuthData>> connections_;
  std::vector<std::pair<std::string, int64_t>> notifications_;
  std::vector<Status> failures_;
};

TEST_F(ConnectionRoadTest, RegistersStreamsAcknowledgesAndDelivers) {
  // Empty auth data has no credentials, so the first exchange must be a check-in rather than a
  // registration.
  Start(KpmAuthData());

  ASSERT_EQ(http_.exchange_count(), 1u);
  EXPECT_EQ(http_.exchange(0).request().url, "https://checkin.test/checkin");
  EXPECT_EQ(http_.exchange(0).ReadBody(), "{'checkin': {}, 'version': 3}");
  http_.exchange(0).Reply(200, CheckinReply());

  ASSERT_EQ(http_.exchange_count(), 2u);
  EXPECT_EQ(http_.exchange(1).request().url, "https://register.test/register");
  EXPECT_EQ(http_.exchange(1).ReadBody(), kForm);
  // Advancing between request and reply proves the token's creation time is taken at completion:
  // kNow + 20, not kNow.
  clock_.AdvanceMs(20);
  http_.exchange(1).Reply(200, std::string("token=") + kToken);

  ASSERT_EQ(http_.exchange_count(), 3u);
  ScriptedExchange& stream = AnswerDownstream();
  const KpmAuthData issued = AuthData(kToken, kNow + 20);
  ASSERT_EQ(connections_.size(), 1u);
  EXPECT_EQ(connections_[0].first, zelto::ds::SUCCESS);
  EXPECT_TRUE(connections_[0].second == issued);

  // A message: acknowledged first, delivered after the acknowledgement.
  EXPECT_TRUE(stream.ReceiveData(Message("msg-1", "41")));
  ASSERT_EQ(http_.exchange_count(), 4u);
  ScriptedExchange& ack = http_.exchange(3);
  EXPECT_EQ(ack.request().http_method, POST);
  EXPECT_EQ(ack.request().url, "https://conn.test/v1alpha1:ack");
  EXPECT_THAT(ack.request().headers,
              ElementsAre(Pair("X-Corv-Api-Key", "web-api-key"),
                          Pair("Authorization", kAuthorization),
                          Pair("Content-Type", "application/x-protobuf")));
  EXPECT_EQ(ack.ReadBody(), std::string("\x0A\x07\x0A\x05msg-1", 9));
  // The notification is held until the acknowledgement completes.
  EXPECT_THAT(notifications_, IsEmpty());
  ack.Reply(200, "");
  // The test expects the delivered version to be one above the message's "version" value: "41"
  // arrives as 42.
  EXPECT_THAT(notifications_, ElementsAre(Pair("/topics/zelto", 42)));

  // Two more in one chunk, split at an odd place: one acknowledgement at a
  // time, the waiting ones newest first.
  const std::string chunk =
      Message("msg-2", "50") + Message("msg-3", "51") + Message("msg-4", "52");
  // Seven bytes complete no record, so no acknowledgement is sent yet.
  EXPECT_TRUE(stream.ReceiveData(chunk.substr(0, 7)));
  EXPECT_EQ(http_.exchange_count(), 4u);
  EXPECT_TRUE(stream.ReceiveData(chunk.substr(7)));
  std::vector<std::string> acked;
  // Answers pending acknowledgements one by one. Each reply may start the next, and the loop stops
  // once the last exchange is a completed ack.
  while (http_.last().request().url == "https://conn.test/v1alpha1:ack" &&
         !http_.last().completed()) {
    acked.push_back(http_.last().ReadBody());
    http_.last().Reply(200, "");
  }
  // msg-2 goes out at once. msg-3 and msg-4 wait, and the newest is acknowledged first.
  EXPECT_THAT(
      acked, ElementsAre(AckBody("msg-2"), AckBody("msg-4"), AckBody("msg-3")));
  // Delivery follows the acknowledgement order, not the order of arrival. Each version is again
  // one above the sent value.
  EXPECT_THAT(
      notifications_,
      ElementsAre(Pair("/topics/zelto", 42), Pair("/topics/zelto", 51),
                  Pair("/topics/zelto", 53), Pair("/topics/zelto", 52)));
  EXPECT_THAT(failures_, IsEmpty());
  EXPECT_THAT(network_.http_errors(), IsEmpty());
  EXPECT_THAT(metrics_.Assertions(), IsEmpty());
}

// Refusals that echo what the services know: the registration form, whose
// version info no header carries, and the push token, which an
// acknowledgement does not even carry. The fixture checks that no line
// shows any of them.
TEST_F(ConnectionRoadTest, RefusalsEchoingTheFormAndTheTokenLogThemHidden) {
  // The credentials are present and only the token is at its limit, so the first exchange is a
  // registration, not a check-in.
  Start(AuthData("expired-token", kNow - kTtlMs));
  ASSERT_EQ(http_.exchange_count(), 1u);
  EXPECT_EQ(http_.last().ReadBody(), kForm);
  // The service echoes the whole form. The logged line keeps app, sender and scope, while device
  // and info are masked via RegistrationFormSecrets.
  http_.last().Reply(400, std::string("bad form ") + kForm);
  EXPECT_THAT(Messages(),
              Contains("Failed to get register KPM token with error code 400: "
                       "bad form &device=<redacted>&info=<redacted>"
                       "&app=com.example.app&sender=123456789012&X-scope=*"));
  // After the refused registration, the retry comes after the 1000 ms first back-off.
  executor_.AdvanceBy(1000);
  ASSERT_EQ(http_.exchange_count(), 2u);
  http_.last().Reply(200, std::string("token=") + kToken);
  ScriptedExchange& stream = AnswerDownstream();
  EXPECT_TRUE(stream.ReceiveData(Message("msg-1", "41")));
  ASSERT_EQ(http_.exchange_count(), 4u);
  // The ack reply quotes the push token, which the ack request never carried. It must still be
  // masked, and the message is then not delivered.
  http_.last().Reply(401, std::string("push token ") + kToken + " revoked");
  EXPECT_THAT(Messages(),
              Contains("Ack failure AUTH_ERROR push token <redacted> revoked"));
  EXPECT_THAT(notifications_, IsEmpty());
}

TEST_F(ConnectionRoadTest, ReusesStoredAuthDataWithoutRegistering) {
  // The token is 1000 ms old, well under the TTL, so neither check-in nor registration happens:
  // the only exchange is the stream.
  const KpmAuthData stored = AuthData(kToken, kNow - 1000);
  Start(stored);
  ASSERT_EQ(http_.exchange_count(), 1u);
  AnswerDownstream();
  ASSERT_EQ(connections_.size(), 1u);
  EXPECT_TRUE(connections_[0].second == stored);
}

TEST_F(ConnectionRoadTest, ATokenAtItsLimitIsRenewedWithoutACheckin) {
  Start(AuthData("expired-token", kNow - kTtlMs));
  ASSERT_EQ(http_.exchange_count(), 1u);
  EXPECT_EQ(http_.last().request().url, "https://register.test/register");
  EXPECT_EQ(http_.last().ReadBody(), kForm);
  http_.last().Reply(200, std::string("token=") + kToken);

  ASSERT_EQ(http_.exchange_count(), 2u);
  AnswerDownstream();
  ASSERT_EQ(connections_.size(), 1u);
  // The clock never moved, so the renewed token is stamped kNow.
  EXPECT_TRUE(connections_[0].second == AuthData(kToken, kNow));
}

TEST_F(ConnectionRoadTest, PurgeStopsTheStreamAndUnregisters) {
  const KpmAuthData stored = AuthData(kToken, kNow);
  Start(stored);
  ScriptedExchange& stream = AnswerDownstream();

  std::vector<Status> purged;
  manager_->PurgeAuthData(stored,
                          [&](Status status) { purged.push_back(status); });
  // Purging first cancels the stream. The unregistration must wait until the host completes the
  // cancelled request.
  EXPECT_EQ(http_.exchange_count(), 1u);
  EXPECT_TRUE(stream.PollCancel());
  stream.Complete(zelto::ds::CANCELLED);

  ASSERT_EQ(http_.exchange_count(), 2u);
  ScriptedExchange& unregister = http_.last();
  EXPECT_EQ(unregister.request().url, "https://register.test/register");
  // The same form as registration, with "&delete=1" appended for unregistering.
  EXPECT_EQ(unregister.ReadBody(), std::string(kForm) + "&delete=1");
  EXPECT_THAT(purged, IsEmpty());
  // "token=gone" is a valid registration reply, and only after it does the purge callback report
  // SUCCESS.
  unregister.Reply(200, "token=gone");
  EXPECT_THAT(purged, ElementsAre(zelto::ds::SUCCESS));
  // The stopped stream is no connection error.
  EXPECT_EQ(connections_.size(), 1u);
}

TEST_F(ConnectionRoadTest, AStreamCancelledForItsSizeReconnectsAfterBackOff) {
  Start(AuthData(kToken, kNow));
  ScriptedExchange& stream = AnswerDownstream();
  // 10001 bytes that never complete a record.
  EXPECT_FALSE(stream.ReceiveData(std::string(10001, '\x0F')));
  // The host completes a cancelled request with CANCELLED; that must not
  // read as a clean stop.
  stream.Complete(zelto::ds::CANCELLED);
  ASSERT_EQ(connections_.size(), 2u);
  // A size cancellation is reported as a temporary loss of connection and retried, not treated as
  // a stop.
  EXPECT_EQ(connections_[1].first, zelto::ds::TEMPORARILY_UNAVAILABLE);
  EXPECT_EQ(http_.exchange_count(), 1u);

  // The reconnect must wait exactly 1000 ms, the first back-off: nothing at 999 ms, the new stream
  // at 1000 ms.
  executor_.AdvanceBy(999);
  EXPECT_EQ(http_.exchange_count(), 1u);
  executor_.AdvanceBy(1);
  ASSERT_EQ(http_.exchange_count(), 2u);
  AnswerDownstream();
  // A reconnect after a size cancellation does not reach the failure callback.
  EXPECT_THAT(failures_, IsEmpty());
}

}  // namespace
}  // namespace invalidations
}  // namespace quarn
