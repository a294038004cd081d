// The stream transport end to end on the scripted HTTP client: the requests
// it builds, the replies it reads, and the streaming delegate's framing,
// messages and closing step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "client/base/logging.h"
#include "invalidations/kpm_implementation.h"
#include "testing/fake_clock.h"
#include "testing/push/push_test_fixture.h"
#include "testing/push/recording_network_delegate.h"
#include "testing/recording_instrumentation.h"
#include "testing/recording_metrics_delegate.h"
#include "testing/scripted_http_client.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using zelto::ds::Status;
using HttpError = testing::RecordingNetworkDelegate::HttpError;

// Log texts below must match those written by vpm_stream.cc character for character, since the
// tests compare whole lines.
constexpr char kBaseUri[] = "https://push.example";
constexpr char kDrainLine[] =
    "Got successful response without drain message, draining anyway.";
constexpr char kTooBigLine[] =
    "Message size too big, cancel connection request";
constexpr char kTerminationLine[] =
    "Got StreamTerminationMessage, cancel KPM connection request";

// A token and no credentials, so CanReuseAuthData accepts it whenever the token is non-empty; the
// creation time is 1 ms.
KpmAuthData TokenAuthData(const std::string& token) {
  KpmAuthData auth_data;
  auth_data.token.set_value(token);
  auth_data.token.set_creation_time_ms(1);
  return auth_data;
}

// A decimal length, a line feed, then the value: Frame("abc") is "3\nabc".
std::string Frame(const std::string& value) {
  return std::to_string(value.size()) + "\n" + value;
}

// A frame value holding `message` where the service puts it.
std::string Wrap(const std::string& message) {
  return "[[0,[" + message + "]]]";
}

// A frame of `size` bytes in all (a four-digit length line included) holding
// the message "big".
std::string BigFrame(size_t size) {
  // The wrapped message with empty data; the padding added to it sets the total size.
  const size_t base = Wrap(R"({"message_id":"big","data":""})").size();
  // The 5 is the four-digit length line and its line feed: for 10000, the value is 9995 bytes and
  // "9995\n" makes 10000 in all.
  const std::string padding(size - 5 - base, ' ');
  return Frame(Wrap(R"({"message_id":"big","data":")" + padding + R"("})"));
}

// Whole-line equality, not a substring match.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

// No indentation, so a value prints on one line, as {"v":"1"} or null, and event strings compare
// exactly.
std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

class VpmStreamTest : public testing::PushTestFixture {
 protected:
  VpmStreamTest()
      : transport_(CreateVpmStream("entity", kBaseUri, 604800, &network_,
                                   &metrics_, &http_)) {
    // Every site of this binary is first reached at this level, so the fine
    // lines are written in every test (a site fixes its level on first use).
    SetLogLevel(kFine);
  }

  // Opens a stream whose callbacks append to events_.
  testing::ScriptedExchange& Connect(const KpmAuthData& auth_data) {
    // Every callback appends a line to events_, so a test checks order and count of calls in one
    // list.
    transport_->Connect(
        auth_data,
        [this](Status status) {
          events_.push_back("connected " + zelto::ds::Status_Name(status));
        },
        [this] {
          events_.push_back("poll");
          // What PollCancel returns to the host.
          return stop_;
        },
        [this](const std::string& id, const std::string& topic,
               const Json::Value& data) {
          events_.push_back("message " + id + " " + topic + " " +
                            Compact(data));
          // The event is recorded before the throw, so a message that threw still shows as
          // received.
          if (throw_on_message_) throw std::runtime_error("host error");
        },
        [this] { events_.push_back("drain"); },
        [this](Status status) {
          events_.push_back("error " + zelto::ds::Status_Name(status));
        });
    return http_.last();
  }

  // Answers 200 and then clears the "connected SUCCESS" event, leaving only what comes after it.
  testing::ScriptedExchange& ConnectAndAnswer() {
    testing::ScriptedExchange& exchange = Connect(TokenAuthData("tok"));
    exchange.ReceiveCode(200);
    events_.clear();
    return exchange;
  }

  std::unique_ptr<KpmImplementation> transport_;
  std::vector<std::string> events_;
  bool stop_ = false;
  bool throw_on_message_ = false;
};

// ---- Auth data ----

TEST_F(VpmStreamTest, ReusesAuthDataWithATokenAndNoCredentials) {
  // Only a non-empty token with all three credential fields empty is reusable; any credential
  // field set refuses it.
  struct Case {
    const char* client_id;
    const char* security_token;
    const char* version_info;
    const char* token;
    bool reusable;
  } cases[] = {
      {"", "", "", "t", true},   {"", "", "", "", false},
      {"c", "", "", "t", false}, {"", "s", "", "t", false},
      {"", "", "v", "t", false},
  };
  for (const Case& c : cases) {
    KpmAuthData auth_data;
    auth_data.credentials.set_client_id(c.client_id);
    auth_data.credentials.set_security_token(c.security_token);
    auth_data.credentials.set_version_info(c.version_info);
    auth_data.token.set_value(c.token);
    EXPECT_EQ(transport_->CanReuseAuthData(auth_data), c.reusable)
        << c.client_id << "/" << c.security_token << "/" << c.version_info
        << "/" << c.token;
  }
  // No expiry: a token from the epoch's first millisecond is still good.
  EXPECT_TRUE(transport_->CanReuseAuthData(TokenAuthData("old")));
  // The check is local: no request is made.
  EXPECT_TRUE(http_.requests().empty());
}

// ---- Token request ----

TEST_F(VpmStreamTest, InitializeSendsTheFormPost) {
  transport_->Initialize(KpmAuthData(), [](Status, const KpmAuthData&) {});
  ASSERT_EQ(http_.exchange_count(), 1u);
  const RequestContext& request = http_.last().request();
  // The entity and the ttl of 604800 seconds given to the fixture's transport.
  const std::string body = "authorized_entity=entity&ttl=604800";
  EXPECT_EQ(request.http_method, POST);
  EXPECT_EQ(request.url, "https://push.example/vpm/connect/subscribe");
  EXPECT_TRUE(request.has_body_data_sender);
  EXPECT_FALSE(request.has_async_data_reader);
  EXPECT_EQ(request.request_body_size, static_cast<int64_t>(body.size()));
  EXPECT_THAT(request.headers,
              ElementsAre(std::make_pair(
                  std::string("Content-Type"),
                  std::string("application/x-www-form-urlencoded"))));
  EXPECT_FALSE(request.low_priority);
  EXPECT_EQ(request.max_idle_seconds, -1);
  EXPECT_EQ(http_.last().ReadBody(), body);
  // Empty auth data passes the check inside Initialize, so nothing is recorded.
  EXPECT_TRUE(metrics_.Assertions().empty());
}

// The entity is concatenated as given, so "a b&c" puts a raw space and ampersand into the form
// body; the ttl is printed by std::to_string, sign and all; a base URI without a trailing slash is
// joined directly to the path.
TEST_F(VpmStreamTest, InitializeBodyTakesTheEntityUnescapedAndANegativeTtl) {
  std::unique_ptr<KpmImplementation> transport =
      CreateVpmStream("a b&c", "base", -5, &network_, &metrics_, &http_);
  transport->Initialize(KpmAuthData(), [](Status, const KpmAuthData&) {});
  EXPECT_EQ(http_.last().request().url, "base/vpm/connect/subscribe");
  EXPECT_EQ(http_.last().ReadBody(), "authorized_entity=a b&c&ttl=-5");
}

// A failed QUARN_CHECK is recorded with its function name and logged, and the request is still
// sent.
TEST_F(VpmStreamTest, InitializeWithReusableAuthDataIsAFailedCheckButGoesOn) {
  transport_->Initialize(TokenAuthData("t"), [](Status, const KpmAuthData&) {});
  EXPECT_EQ(http_.exchange_count(), 1u);
  ASSERT_EQ(metrics_.Assertions().size(), 1u);
  EXPECT_STREQ(metrics_.Assertions()[0].function, "Initialize");
  EXPECT_THAT(
      Messages(),
      Contains("Assertion failed: !CanReuseAuthData(partial_auth_data)"));
}

struct TokenReplyCase {
  const char* name;
  Status transport_status;
  int http_code;
  std::string body;
  Status status;
  std::string token;       // the token value on SUCCESS
  std::string log_prefix;  // the error line's text before the body; "" none
  // Left empty when the body is logged unchanged; otherwise the masked form that the log shows.
  std::string logged_body = "";  // the body as logged, when masked
};

void PrintTo(const TokenReplyCase& c, std::ostream* out) { *out << c.name; }

class TokenReplyTest : public VpmStreamTest,
                       public ::testing::WithParamInterface<TokenReplyCase> {};

TEST_P(TokenReplyTest, ReadsTheReply) {
  const TokenReplyCase& c = GetParam();
  std::vector<std::pair<Status, KpmAuthData>> results;
  transport_->Initialize(KpmAuthData(),
                         [&](Status status, const KpmAuthData& auth_data) {
                           results.emplace_back(status, auth_data);
                         });
  // The clock moves 250 ms between request and reply, and the expected creation time includes it,
  // so the time is read when the reply is parsed.
  clock_.AdvanceMs(250);
  // The transport status is passed with the reply; a non-SUCCESS status reaches the callback
  // unchanged.
  http_.last().Reply(c.http_code, c.body, c.transport_status);

  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].first, c.status);
  KpmAuthData expected;
  if (c.status == zelto::ds::SUCCESS) {
    expected.token.set_value(c.token);
    expected.token.set_creation_time_ms(testing::FakeClock::kInitialSystemMs +
                                        250);
  }
  // On failure the callback gets default auth data, so it is compared with an empty KpmAuthData.
  EXPECT_TRUE(results[0].second == expected)
      << results[0].second.token.DebugString();
  // The token request's code is never reported to the network delegate.
  EXPECT_THAT(network_.http_errors(), IsEmpty());
  // An empty prefix means no log line at all, including for the transport failure case.
  if (c.log_prefix.empty()) {
    EXPECT_THAT(Messages(), IsEmpty());
  } else {
    EXPECT_THAT(Messages(),
                ElementsAre(c.log_prefix +
                            (c.logged_body.empty() ? c.body : c.logged_body)));
  }
}

// Number and bool tokens are read as text; a null reply passes the shape check but yields an empty
// token; only 200 and 201 are accepted, so 202 fails even with a token; a token-bearing body is
// logged masked on error.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenReplyTest,
    ::testing::ValuesIn(std::vector<TokenReplyCase>{
        {"Ok200", zelto::ds::SUCCESS, 200, R"({"token": "abc"})",
         zelto::ds::SUCCESS, "abc", ""},
        {"Ok201", zelto::ds::SUCCESS, 201, R"({"token": "abc"})",
         zelto::ds::SUCCESS, "abc", ""},
        {"NumericToken", zelto::ds::SUCCESS, 200, R"({"token": 12})",
         zelto::ds::SUCCESS, "12", ""},
        {"BoolToken", zelto::ds::SUCCESS, 200, R"({"token": true})",
         zelto::ds::SUCCESS, "true", ""},
        {"TransportFailure", zelto::ds::CANCELLED, 200, R"({"token": "abc"})",
         zelto::ds::CANCELLED, "", ""},
        {"Unauthorized", zelto::ds::SUCCESS, 401, "denied",
         zelto::ds::INVALID_ARGUMENT, "",
         "Failed to get KPM token with error code 401: "},
        {"NoCode", zelto::ds::SUCCESS, 0, "", zelto::ds::INVALID_ARGUMENT, "",
         "Failed to get KPM token with error code 0: "},
        {"NotJson", zelto::ds::SUCCESS, 200, "<html>",
         zelto::ds::INVALID_ARGUMENT, "", "Failed to parse Initialize json: "},
        {"EmptyObject", zelto::ds::SUCCESS, 200, "{}",
         zelto::ds::INVALID_ARGUMENT, "",
         "KPM token missing in Initialize json: "},
        {"NullToken", zelto::ds::SUCCESS, 200, R"({"token": null})",
         zelto::ds::INVALID_ARGUMENT, "",
         "KPM token missing in Initialize json: "},
        {"EmptyToken", zelto::ds::SUCCESS, 200, R"({"token": ""})",
         zelto::ds::INVALID_ARGUMENT, "",
         "KPM token missing in Initialize json: "},
        {"NullReply", zelto::ds::SUCCESS, 200, "null",
         zelto::ds::INVALID_ARGUMENT, "",
         "KPM token missing in Initialize json: "},
        {"ArrayToken", zelto::ds::SUCCESS, 200, R"({"token": ["s"]})",
         zelto::ds::INVALID_ARGUMENT, "",
         "Unexpected Initialize json format: ", R"({"token": <redacted>})"},
        {"WrongCodeWithAToken", zelto::ds::SUCCESS, 202, R"({"token": "s"})",
         zelto::ds::INVALID_ARGUMENT, "",
         "Failed to get KPM token with error code 202: ",
         R"({"token": "<redacted>"})"},
        {"ArrayReply", zelto::ds::SUCCESS, 200, R"(["abc"])",
         zelto::ds::INVALID_ARGUMENT, "",
         "Unexpected Initialize json format: "},
        {"StringReply", zelto::ds::SUCCESS, 200, R"("abc")",
         zelto::ds::INVALID_ARGUMENT, "",
         "Unexpected Initialize json format: "},
    }),
    [](const ::testing::TestParamInfo<TokenReplyCase>& info) {
      // The case name becomes the test name, so each must be unique and a valid identifier.
      return std::string(info.param.name);
    });

// ---- Acknowledgement ----

TEST_F(VpmStreamTest, AckSendsTheJsonPost) {
  transport_->Ack(TokenAuthData("tok-1"), "msg-9", [](Status) {});
  ASSERT_EQ(http_.exchange_count(), 1u);
  const RequestContext& request = http_.last().request();
  // Single quotes and an unquoted message_id key, as Ack builds it.
  const std::string body = "{'token': 'tok-1',message_id: 'msg-9'}";
  EXPECT_EQ(request.http_method, POST);
  EXPECT_EQ(request.url, "https://push.example/vpm/connect/ack");
  EXPECT_TRUE(request.has_body_data_sender);
  EXPECT_FALSE(request.has_async_data_reader);
  EXPECT_EQ(request.request_body_size, static_cast<int64_t>(body.size()));
  EXPECT_THAT(request.headers,
              ElementsAre(std::make_pair(std::string("Content-Type"),
                                         std::string("application/json"))));
  EXPECT_FALSE(request.low_priority);
  EXPECT_EQ(request.max_idle_seconds, -1);
  EXPECT_EQ(http_.last().ReadBody(), body);
  // The fixed text is 11 + 15 + 2 = 28 bytes, plus the 5-byte token and 5-byte message id; the
  // reserve in Ack also doubles the id's size to leave room for escaping.
  EXPECT_EQ(body.size(), 28 + 5 + 5u);
}

// A message id comes from the server: its quotes and backslashes are
// escaped so that it cannot end the quoted text it is put in.
TEST_F(VpmStreamTest, AckEscapesQuotesAndBackslashesOfTheMessageId) {
  struct Case {
    std::string message_id;
    std::string in_body;
  } cases[] = {
      {"m'1", R"(m\'1)"},    {R"(m"1)", R"(m\"1)"},
      {R"(m\1)", R"(m\\1)"}, {R"(x', token: 'y)", R"(x\', token: \'y)"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    // Each call opens a new exchange, which http_.last() then returns.
    transport_->Ack(TokenAuthData("t"), c.message_id, [](Status) {});
    EXPECT_EQ(http_.last().ReadBody(),
              "{'token': 't',message_id: '" + c.in_body + "'}");
  }
}

// Empty auth data fails the check in Ack; the body is still built with an empty token and sent.
TEST_F(VpmStreamTest, AckWithUnusableAuthDataIsAFailedCheckButGoesOn) {
  transport_->Ack(KpmAuthData(), "m", [](Status) {});
  EXPECT_EQ(http_.exchange_count(), 1u);
  ASSERT_EQ(metrics_.Assertions().size(), 1u);
  EXPECT_STREQ(metrics_.Assertions()[0].function, "Ack");
  EXPECT_THAT(Messages(),
              Contains("Assertion failed: CanReuseAuthData(auth_data)"));
}

// The expected mapping: 429 to TEMPORARILY_UNAVAILABLE and 401 to AUTH_ERROR, both reported to the
// network delegate as HTTP errors.
TEST_F(VpmStreamTest, AckReplyStatus) {
  struct Case {
    Status transport_status;
    int http_code;
    Status status;
    bool reported;
  } cases[] = {
      {zelto::ds::SUCCESS, 200, zelto::ds::SUCCESS, false},
      {zelto::ds::SUCCESS, 429, zelto::ds::TEMPORARILY_UNAVAILABLE, true},
      {zelto::ds::SUCCESS, 401, zelto::ds::AUTH_ERROR, true},
      // A transport failure passes unchanged; the code is not looked at.
      {zelto::ds::UNAVAILABLE_WHILE_OFFLINE, 500,
       zelto::ds::UNAVAILABLE_WHILE_OFFLINE, false},
  };
  for (const Case& c : cases) {
    // Each case starts with no recorded errors, so the count belongs to that case alone.
    network_.ClearHttpErrors();
    std::vector<Status> statuses;
    transport_->Ack(TokenAuthData("t"), "m",
                    [&](Status status) { statuses.push_back(status); });
    http_.last().Reply(c.http_code, "whatever", c.transport_status);
    EXPECT_THAT(statuses, ElementsAre(c.status)) << c.http_code;
    EXPECT_EQ(network_.http_errors().size(), c.reported ? 1u : 0u);
  }
}

// ---- Purge ----

TEST_F(VpmStreamTest, PurgeReportsSuccessAtOnceWithoutARequest) {
  // The callback runs before PurgeAuthData returns, for usable and unusable auth data alike.
  for (const KpmAuthData& auth_data : {KpmAuthData(), TokenAuthData("t")}) {
    std::vector<Status> statuses;
    transport_->PurgeAuthData(
        auth_data, [&](Status status) { statuses.push_back(status); });
    EXPECT_THAT(statuses, ElementsAre(zelto::ds::SUCCESS));
  }
  EXPECT_EQ(http_.exchange_count(), 0u);
  EXPECT_THAT(Messages(), IsEmpty());
}

// ---- Streaming request ----

TEST_F(VpmStreamTest, ConnectOpensTheStreamWithTheEscapedToken) {
  // Space, slash, plus, equals and percent in the token must each be percent-encoded in the query.
  Connect(TokenAuthData("a b/c+d=e%f"));
  ASSERT_EQ(http_.exchange_count(), 1u);
  const RequestContext& request = http_.last().request();
  EXPECT_EQ(request.http_method, GET);
  EXPECT_EQ(
      request.url,
      "https://push.example/vpm/connect/bind?token=a%20b%2Fc%2Bd%3De%25f");
  EXPECT_FALSE(request.has_body_data_sender);
  EXPECT_FALSE(request.has_async_data_reader);
  // Connect does not go through PostRequest, so there is no body, no body size and no header.
  EXPECT_EQ(request.request_body_size, -1);
  EXPECT_TRUE(request.headers.empty());
  EXPECT_FALSE(request.low_priority);
  EXPECT_EQ(request.max_idle_seconds, -1);
  EXPECT_TRUE(metrics_.Assertions().empty());
  EXPECT_TRUE(events_.empty());  // nothing runs before the host reports
}

TEST_F(VpmStreamTest, ConnectWithUnusableAuthDataIsAFailedCheckButGoesOn) {
  // An empty token still ends the URL with "?token=" and nothing after it.
  Connect(KpmAuthData());
  EXPECT_EQ(http_.last().request().url,
            "https://push.example/vpm/connect/bind?token=");
  ASSERT_EQ(metrics_.Assertions().size(), 1u);
  EXPECT_STREQ(metrics_.Assertions()[0].function, "Connect");
}

// Each response code produces a connected callback with its mapped status; 401 is also reported as
// an HTTP error of VPM_STREAM.
TEST_F(VpmStreamTest, EveryResponseCodeIsReportedAsAConnectionStatus) {
  testing::ScriptedExchange& exchange = Connect(TokenAuthData("t"));
  exchange.ReceiveCode(200);
  exchange.ReceiveCode(401);
  EXPECT_THAT(events_,
              ElementsAre("connected SUCCESS", "connected AUTH_ERROR"));
  EXPECT_THAT(network_.http_errors(), ElementsAre(HttpError{VPM_STREAM, 401}));
}

TEST_F(VpmStreamTest, HostQuestionsAreAnsweredAsAGetWithoutBody) {
  testing::ScriptedExchange& exchange = ConnectAndAnswer();
  // The GET has no body to send.
  EXPECT_EQ(exchange.ReadBody(16), "");
  std::string body;
  EXPECT_FALSE(exchange.ReadBodyAsync(16, &body));  // done is never called
  EXPECT_TRUE(exchange.Flush());
  // A response header produces no event.
  exchange.ReceiveHeader("Content-Type", "application/json");
  network_.set_online(false);
  // IsOnline reflects the network delegate.
  EXPECT_FALSE(exchange.IsOnline());
  // Each PollCancel calls the should-stop callback and returns its answer, hence two "poll"
  // events.
  EXPECT_FALSE(exchange.PollCancel());
  stop_ = true;
  EXPECT_TRUE(exchange.PollCancel());
  EXPECT_THAT(events_, ElementsAre("poll", "poll"));
}

TEST_F(VpmStreamTest, EveryFrameOfAChunkIsDeliveredAtOnce) {
  testing::ScriptedExchange& exchange = ConnectAndAnswer();
  const std::string stream =
      Frame(Wrap(R"({"message_id":"1","from":"/topics/a","data":{"v":"1"}})")) +
      Frame(Wrap(R"({"message_id":"2","from":"/topics/b","data":{"v":"2"}})"));
  // Both frames of a single chunk are delivered within this one call.
  EXPECT_TRUE(exchange.ReceiveData(stream));
  EXPECT_THAT(events_, ElementsAre(R"(message 1 /topics/a {"v":"1"})",
                                   R"(message 2 /topics/b {"v":"2"})"));
  // Split anywhere, the same two messages arrive, each as soon as complete.
  for (size_t split = 0; split <= stream.size(); ++split) {
    events_.clear();
    testing::ScriptedExchange& split_exchange = ConnectAndAnswer();
    EXPECT_TRUE(split_exchange.ReceiveData(stream.substr(0, split)));
    EXPECT_TRUE(split_exchange.ReceiveData(stream.substr(split)));
    EXPECT_THAT(events_, ElementsAre(R"(message 1 /topics/a {"v":"1"})",
                                     R"(message 2 /topics/b {"v":"2"})"))
        << split;
  }
}

struct MessageCase {
  const char* name;
  std::string value;                // the frame's value
  std::vector<std::string> events;  // what the message callback received
  bool malformed;                   // "unexpected json format" logged
  bool go_on;                       // the chunk's answer
  bool drain;                       // a drain announcement was noted
};

void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

class MessageTest : public VpmStreamTest,
                    public ::testing::WithParamInterface<MessageCase> {};

// Each case's frame is followed, in the same chunk, by an ordinary message:
// the stream goes on after anything but a termination.
TEST_P(MessageTest, InterpretsTheFrame) {
  const MessageCase& c = GetParam();
  testing::ScriptedExchange& exchange = ConnectAndAnswer();
  const std::string next = Wrap(R"({"message_id":"next","from":"f"})");
  // The chunk returns false only after a termination, and the following message is then not
  // delivered.
  EXPECT_EQ(exchange.ReceiveData(Frame(c.value) + Frame(next)), c.go_on);

  std::vector<std::string> expected = c.events;
  // The trailing message has no data member, so it arrives as null.
  if (c.go_on) expected.push_back("message next f null");
  EXPECT_THAT(events_, ElementsAreArray(expected));

  const std::vector<std::string> messages = Messages();
  // A malformed frame is logged with its whole value.
  const std::string malformed_line =
      "unexpected json format, ignoring " + c.value;
  if (c.malformed) {
    EXPECT_THAT(messages, Contains(malformed_line));
    // A malformed frame does not also get the fine "Got json" line.
    EXPECT_THAT(messages, Not(Contains("Got json " + c.value)));
  } else {
    EXPECT_THAT(messages, Not(Contains(malformed_line)));
    // A well-formed frame logs either the fine line or, for a termination, the cancel line.
    EXPECT_THAT(messages, Contains(c.go_on ? "Got json " + c.value
                                           : std::string(kTerminationLine)));
  }

  events_.clear();
  exchange.Complete(zelto::ds::SUCCESS);
  if (c.go_on) {
    EXPECT_THAT(events_, ElementsAre("drain"));
    // The drain line is written only when no CONNECTION_DRAINING control arrived.
    EXPECT_EQ(!c.drain, HasLine(Messages(), kDrainLine));
  } else {
    // After the delegate's own cancel, the close reports TEMPORARILY_UNAVAILABLE even though the
    // transport said SUCCESS.
    EXPECT_THAT(events_, ElementsAre("error TEMPORARILY_UNAVAILABLE"));
  }
  EXPECT_TRUE(metrics_.Assertions().empty());
}

std::vector<MessageCase> MessageCases() {
  // 2000 nested arrays; the case expects the parse to fail and the frame to be logged as
  // malformed.
  const std::string deep = std::string(2000, '[') + std::string(2000, ']');
  // Ids of any scalar type are read as text; a missing "from" reads as empty, hence the double
  // space; a missing, null or empty id is dropped silently, not logged as malformed; a drain with
  // an id is both noted and delivered; a non-text category is no termination.
  return {
      {"Delivered",
       Wrap(R"({"message_id":"m1","from":"/topics/a","data":{"v":"7"}})"),
       {R"(message m1 /topics/a {"v":"7"})"},
       false,
       true,
       false},
      {"NumericIdAsText",
       Wrap(R"({"message_id":12,"from":"f"})"),
       {"message 12 f null"},
       false,
       true,
       false},
      {"RealIdAsText",
       Wrap(R"({"message_id":1.5,"from":"f"})"),
       {"message 1.5 f null"},
       false,
       true,
       false},
      {"BoolIdAsText",
       Wrap(R"({"message_id":true,"from":false})"),
       {"message true false null"},
       false,
       true,
       false},
      {"MissingFromIsEmpty",
       Wrap(R"({"message_id":"m","data":[1]})"),
       {"message m  [1]"},
       false,
       true,
       false},
      {"MissingIdNotDelivered",
       Wrap(R"({"from":"f","data":1})"),
       {},
       false,
       true,
       false},
      {"NullIdNotDelivered",
       Wrap(R"({"message_id":null})"),
       {},
       false,
       true,
       false},
      {"EmptyIdNotDelivered",
       Wrap(R"({"message_id":""})"),
       {},
       false,
       true,
       false},
      {"NullMessageReadsAsEmpty", Wrap("null"), {}, false, true, false},
      {"FirstElementOfThePairIsNotRead",
       R"([[{"any":"thing"},[{"message_id":"m"}]]])",
       {"message m  null"},
       false,
       true,
       false},
      {"DrainWithoutId",
       Wrap(
           R"({"message_type":"control","control_type":"CONNECTION_DRAINING"})"),
       {},
       false,
       true,
       true},
      {"DrainWithIdIsAlsoDelivered",
       Wrap(R"({"message_type":"control","control_type":"CONNECTION_DRAINING",)"
            R"("message_id":"d","from":"s"})"),
       {"message d s null"},
       false,
       true,
       true},
      {"OtherControlIsNoDrain",
       Wrap(R"({"message_type":"control","control_type":"OTHER"})"),
       {},
       false,
       true,
       false},
      {"DrainTypeWithoutControlIsNoDrain",
       Wrap(R"({"control_type":"CONNECTION_DRAINING"})"),
       {},
       false,
       true,
       false},
      {"TerminationCancelsAndIsNotDelivered",
       Wrap(R"({"category":"StreamTerminationMessage","message_id":"t"})"),
       {},
       false,
       false,
       false},
      {"NonTextCategoryIsNoTermination",
       Wrap(R"({"category":["StreamTerminationMessage"],"message_id":"m"})"),
       {"message m  null"},
       false,
       true,
       false},
      {"OneElementArrayOfANumber", "[1]", {}, true, true, false},
      {"EmptyArray", "[]", {}, true, true, false},
      {"ObjectAtTheRoot", R"({"message_id":"m"})", {}, true, true, false},
      {"StringAtTheRoot", R"("m")", {}, true, true, false},
      {"TwoElementsAtTheRoot", R"([[0,[{}]],[0,[{}]]])", {}, true, true, false},
      {"PairMissing", "[[0]]", {}, true, true, false},
      {"PairTooLong", "[[0,[{}],1]]", {}, true, true, false},
      {"MessagesNotAnArray",
       R"([[0,{"message_id":"m"}]])",
       {},
       true,
       true,
       false},
      {"NoMessage", "[[0,[]]]", {}, true, true, false},
      {"TwoMessages", "[[0,[{},{}]]]", {}, true, true, false},
      {"MessageIsAString", Wrap(R"("m")"), {}, true, true, false},
      {"MessageIsANumber", Wrap("5"), {}, true, true, false},
      {"MessageIsAnArray", Wrap("[1]"), {}, true, true, false},
      {"IdIsAnArray", Wrap(R"({"message_id":["m"]})"), {}, true, true, false},
      {"IdIsAnObject",
       Wrap(R"({"message_id":{"a":1}})"),
       {},
       true,
       true,
       false},
      {"FromIsAnObject",
       Wrap(R"({"message_id":"m","from":{}})"),
       {},
       true,
       true,
       false},
      {"NotJson", "[[0,[{message_id: m}]]]", {}, true, true, false},
      {"Truncated", "[[0,[{\"message_id\":\"m\"", {}, true, true, false},
      {"NestedBeyondTheParserLimit", deep, {}, true, true, false},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageTest,
                         ::testing::ValuesIn(MessageCases()),
                         [](const ::testing::TestParamInfo<MessageCase>& info) {
                           return std::string(info.param.name);
                         });

struct ClosingCase {
  const char* name;
  int http_code;  // 0: no code reported
  bool drain_message;
  // How the delegate cancels on its own: a termination frame or a frame over the size limit.
  enum Cancel { kNone, kTermination, kSizeLimit } cancel;
  bool stop_requested;  // the connection manager asked to stop
  Status transport_status;
  const char* event;
  bool drain_line;
};

void PrintTo(const ClosingCase& c, std::ostream* out) { *out << c.name; }

class ClosingTest : public VpmStreamTest,
                    public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(ClosingTest, EndsWithExactlyOneClosingCallback) {
  const ClosingCase& c = GetParam();
  testing::ScriptedExchange& exchange = Connect(TokenAuthData("t"));
  // With no code, the close is expected to report UNKNOWN_STATUS.
  if (c.http_code != 0) exchange.ReceiveCode(c.http_code);
  if (c.drain_message) {
    // The drain announcement comes before any cancel, so it is noted in those cases.
    exchange.ReceiveData(Frame(Wrap(
        R"({"message_type":"control","control_type":"CONNECTION_DRAINING"})")));
  }
  if (c.stop_requested) {
    stop_ = true;
    // The manager's stop is answered through the poll; the delegate itself has not cancelled, so a
    // CANCELLED transport status passes through.
    EXPECT_TRUE(exchange.PollCancel());
  } else {
    EXPECT_FALSE(exchange.PollCancel());
  }
  if (c.cancel == ClosingCase::kTermination) {
    EXPECT_FALSE(exchange.ReceiveData(
        Frame(Wrap(R"({"category":"StreamTerminationMessage"})"))));
  } else if (c.cancel == ClosingCase::kSizeLimit) {
    // A length of 20000 is over the limit; the chunk is refused without the frame arriving in
    // full.
    EXPECT_FALSE(exchange.ReceiveData("20000\n" + std::string(9995, 'x')));
    EXPECT_THAT(Messages(), Contains(kTooBigLine));
  }
  events_.clear();
  exchange.Complete(c.transport_status);
  EXPECT_THAT(events_, ElementsAre(c.event));
  EXPECT_EQ(c.drain_line, HasLine(Messages(), kDrainLine));
}

// A transport failure beats the response code; the delegate's own cancel gives
// TEMPORARILY_UNAVAILABLE whatever the transport says; when the manager's stop was polled first, a
// later termination leaves the result CANCELLED.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClosingTest,
    ::testing::ValuesIn(std::vector<ClosingCase>{
        {"DrainAnnounced", 200, true, ClosingCase::kNone, false,
         zelto::ds::SUCCESS, "drain", false},
        {"DrainNotAnnounced", 200, false, ClosingCase::kNone, false,
         zelto::ds::SUCCESS, "drain", true},
        {"NoResponseCode", 0, false, ClosingCase::kNone, false,
         zelto::ds::SUCCESS, "error UNKNOWN_STATUS", false},
        {"ErrorResponse", 401, false, ClosingCase::kNone, false,
         zelto::ds::SUCCESS, "error AUTH_ERROR", false},
        {"TransportFailure", 200, true, ClosingCase::kNone, false,
         zelto::ds::UNAVAILABLE_WHILE_OFFLINE,
         "error UNAVAILABLE_WHILE_OFFLINE", false},
        {"TransportFailureBeatsResponse", 500, false, ClosingCase::kNone, false,
         zelto::ds::CANCELLED, "error CANCELLED", false},
        {"ManagerStopKeepsCancelled", 200, false, ClosingCase::kNone, true,
         zelto::ds::CANCELLED, "error CANCELLED", false},
        {"TerminationIsRetryable", 200, false, ClosingCase::kTermination, false,
         zelto::ds::CANCELLED, "error TEMPORARILY_UNAVAILABLE", false},
        {"TerminationIsRetryableEvenIfTheHostSaysSuccess", 200, true,
         ClosingCase::kTermination, false, zelto::ds::SUCCESS,
         "error TEMPORARILY_UNAVAILABLE", false},
        {"SizeLimitIsRetryable", 200, false, ClosingCase::kSizeLimit, false,
         zelto::ds::CANCELLED, "error TEMPORARILY_UNAVAILABLE", false},
        {"ManagerStopWinsOverATermination", 200, false,
         ClosingCase::kTermination, true, zelto::ds::CANCELLED,
         "error CANCELLED", false},
    }),
    [](const ::testing::TestParamInfo<ClosingCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(VpmStreamTest, NothingIsReadAfterTheDelegateAskedToCancel) {
  testing::ScriptedExchange& exchange = ConnectAndAnswer();
  // The termination ends reading mid-chunk, so late1 in the same chunk is never parsed.
  EXPECT_FALSE(exchange.ReceiveData(
      Frame(Wrap(R"({"category":"StreamTerminationMessage"})")) +
      Frame(Wrap(R"({"message_id":"late1"})"))));
  // The cancel flag is checked on entry, so a later chunk is refused at once.
  EXPECT_FALSE(exchange.ReceiveData(Frame(Wrap(R"({"message_id":"late2"})"))));
  EXPECT_THAT(events_, IsEmpty());
}

// The limit applies to a single frame, not to a chunk or to the stream so far.
TEST_F(VpmStreamTest, SizeLimitCountsOnlyTheFrameBeingRead) {
  testing::ScriptedExchange& exchange = ConnectAndAnswer();
  std::string many;
  for (int i = 0; i < 400; ++i) {
    many += Frame(Wrap(R"({"message_id":")" + std::to_string(i) + R"("})"));
  }
  ASSERT_GT(many.size(), 10001u);
  // 400 small frames, together over 10001 bytes, are all delivered from one chunk.
  EXPECT_TRUE(exchange.ReceiveData(many));
  EXPECT_EQ(events_.size(), 400u);

  // A single frame of 10001 bytes, length line included, is refused.
  const std::string big = BigFrame(10001);
  ASSERT_EQ(big.size(), 10001u);
  events_.clear();
  EXPECT_FALSE(exchange.ReceiveData(big));
  EXPECT_THAT(events_, IsEmpty());
  EXPECT_THAT(Messages(), Contains(kTooBigLine));
}

// 10000 bytes, length line included, is at the limit and accepted, while 10001 is refused.
TEST_F(VpmStreamTest, FrameOfTenThousandBytesIsDelivered) {
  testing::ScriptedExchange& exchange = ConnectAndAnswer();
  const std::string big = BigFrame(10000);
  ASSERT_EQ(big.size(), 10000u);
  // Delivered also when it arrives in pieces.
  EXPECT_TRUE(exchange.ReceiveData(big.substr(0, 5000)));
  EXPECT_TRUE(exchange.ReceiveData(big.substr(5000)));
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_THAT(events_[0], HasSubstr("message big "));
}

TEST_F(VpmStreamTest, ZeroLengthFrameIsAFailedCheckAtEveryChunk) {
  testing::ScriptedExchange& exchange = ConnectAndAnswer();
  // A zero length fails a check in the reader's ReadValue and nothing is delivered.
  EXPECT_TRUE(exchange.ReceiveData("0\n"));
  // The reader stays at the zero length: the following frame is not delivered and the check fails
  // again, making two.
  EXPECT_TRUE(exchange.ReceiveData(Frame(Wrap(R"({"message_id":"m"})"))));
  EXPECT_THAT(events_, IsEmpty());
  ASSERT_EQ(metrics_.Assertions().size(), 2u);
  EXPECT_STREQ(metrics_.Assertions()[1].function, "ReadValue");
  EXPECT_THAT(Messages(), Contains("Assertion failed: value_length_ > 0"));
}

// A host callback that throws leaves the delegate consistent: the frame it
// was given is consumed, the rest of the chunk waits for the next one.
TEST_F(VpmStreamTest, ThrowingMessageCallbackLeavesTheReaderConsistent) {
  testing::ScriptedExchange& exchange = ConnectAndAnswer();
  throw_on_message_ = true;
  // The exception from the first message leaves ReceiveData; the second frame stays buffered.
  EXPECT_THROW(exchange.ReceiveData(Frame(Wrap(R"({"message_id":"1"})")) +
                                    Frame(Wrap(R"({"message_id":"2"})"))),
               std::runtime_error);
  throw_on_message_ = false;
  // The buffered frame 2 is read before the new frame 3, so order is kept across the throw.
  EXPECT_TRUE(exchange.ReceiveData(Frame(Wrap(R"({"message_id":"3"})"))));
  EXPECT_THAT(events_, ElementsAre("message 1  null", "message 2  null",
                                   "message 3  null"));
}

// Every log line of a whole exchange, fine level included, is free of the
// token: error replies that carry it, the stream URL, the acknowledgement.
TEST_F(VpmStreamTest, NoLogLineCarriesTheToken) {
  const std::string secret = "SeCrEt-ToKeN-0123456789abcdef";
  // Three failing replies carrying the token: a wrong code, truncated JSON and a token of the
  // wrong type, each taking a different error line.
  const std::string replies[] = {
      R"({"token": ")" + secret + R"(", "error": "later"})",  // wrong code
      R"({"token": ")" + secret,                              // truncated
      R"({"token": {"value": ")" + secret + R"("}})",         // wrong type
  };
  const int codes[] = {202, 200, 200};
  for (int i = 0; i < 3; ++i) {
    transport_->Initialize(KpmAuthData(), [](Status, const KpmAuthData&) {});
    http_.last().Reply(codes[i], replies[i]);
  }
  KpmAuthData auth_data;
  transport_->Initialize(KpmAuthData(), [&](Status, const KpmAuthData& data) {
    auth_data = data;
  });
  http_.last().Reply(200, R"({"token": ")" + secret + R"("})");
  ASSERT_EQ(auth_data.token.value(), secret);

  testing::ScriptedExchange& stream = Connect(auth_data);
  // The URL holds the token and is never logged, which the loop below confirms.
  EXPECT_THAT(stream.request().url, HasSubstr(secret));
  stream.ReceiveCode(200);
  // The good frame writes a fine line and the garbage frame an error line; neither may carry the
  // token.
  stream.ReceiveData(Frame(Wrap(R"({"message_id":"m","from":"f"})")) +
                     Frame("[garbage"));
  transport_->Ack(auth_data, "m", [](Status) {});
  // A 401 acknowledgement whose body is not JSON but carries the token in single quotes.
  http_.last().Reply(401, "{'token': '" + secret + "'}");
  stream.ReceiveCode(401);
  stream.Complete(zelto::ds::SUCCESS);

  const auto lines = instrumentation_.provider().Lines();
  ASSERT_GE(lines.size(), 6u);
  bool saw_fine = false;
  for (const auto& line : lines) {
    EXPECT_THAT(line.text, Not(HasSubstr(secret)));
    // Dropping the first four characters also catches a partial mask that leaves the tail of the
    // token.
    EXPECT_THAT(line.text, Not(HasSubstr(secret.substr(4))));
    saw_fine = saw_fine || line.level == kFine;
  }
  // At least one fine line was seen, so the fine-level formatting was checked as well.
  EXPECT_TRUE(saw_fine);
}

}  // namespace
}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
