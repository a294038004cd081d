// The connection transport's downstream request and acknowledgements on the
// scripted HTTP client: the exact requests, the binary stream split wherever
// the host cuts it, the messages and their data, the size limit and the
// closing step.
#include "invalidations/vpm_connection_downstream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "client/base/logging.h"
#include "connection/v1alpha1/connection_api.pb.h"
#include "invalidations/vpm_connection.h"
#include "rpc/stream_body.pb.h"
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

using corvane::hollyrun::vpm::connection::v1alpha1::ConnectDownstreamResponse;
using corvane::rpc::StreamBody;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;
using zelto::ds::Status;
using HttpError = testing::RecordingNetworkDelegate::HttpError;

// The token is distinctive, so ExpectNoSecretLogged can search every log line for it with a plain
// substring match.
constexpr char kSecurityToken[] = "sec-token-0123456789";
constexpr char kTooBigLine[] =
    "Message size too big, cancel connection request";
// The same 10001-byte limit that the header gives for bytes held without a complete record.
constexpr size_t kLimit = 10001;

// The creation time is the fake clock's starting time, so with the fixture's 3600 s TTL this auth
// data stays reusable unless a test advances the clock.
KpmAuthData UsableAuthData() {
  KpmAuthData auth_data;
  auth_data.credentials.set_client_id("c42");
  auth_data.credentials.set_security_token(kSecurityToken);
  auth_data.credentials.set_version_info("v7");
  auth_data.token.set_value("push-token-9876543210");
  auth_data.token.set_creation_time_ms(testing::FakeClock::kInitialSystemMs);
  return auth_data;
}

// A serialized ConnectDownstreamResponse holding a message.
std::string Entry(const std::string& id, const std::string& topic,
                  const std::map<std::string, std::string>& data) {
  ConnectDownstreamResponse response;
  auto* message = response.mutable_message();
  message->set_message_id(id);
  message->set_topic(topic);
  for (const auto& [key, value] : data) (*message->mutable_data())[key] = value;
  // The create time and binary data fields are set only so entries carry fields the delegate
  // ignores; the callback sees just the id, topic and data map.
  message->mutable_create_time()->set_seconds(1700000000);
  message->set_binary_data(std::string("\x00\x01", 2));
  return response.SerializeAsString();
}

// One StreamBody carrying `entries` as its `messages`.
std::string Body(const std::vector<std::string>& entries) {
  StreamBody body;
  for (const std::string& entry : entries) body.add_messages(entry);
  return body.SerializeAsString();
}

// No indentation, so JSON values compare as single lines such as {"version":"17"}.
std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// Every test shares one transport with fixed URIs and a 3600 s TTL, plus the recording network,
// metrics and HTTP fakes from the fixture.
class DownstreamTest : public quarn::testing::PushTestFixture {
 protected:
  DownstreamTest() {
    SetLogLevel(kFine);
    // Fine-level logging is switched on first, so the delegate's "Got stream body" and "Got
    // message" lines are recorded and can be counted.
    transport_ = CreateVpmConnection(
        "api-key", "app", "entity", "https://conn.example",
        "https://checkin.example", "https://register.example", 3600, &network_,
        &metrics_, &http_);
  }

  // Opens a stream whose callbacks append to events_.
  testing::ScriptedExchange& Connect(const KpmAuthData& auth_data,
                                     KpmImplementation* transport = nullptr) {
    (transport != nullptr ? transport : transport_.get())
        ->Connect(
            auth_data,
            [this](Status status) {
              // Each callback records a text event, so tests can compare the exact order of
              // connected, message, drain and error calls.
              events_.push_back("connected " + zelto::ds::Status_Name(status));
            },
            [this] { return stop_; },
            [this](const std::string& id, const std::string& topic,
                   const Json::Value& data) {
              events_.push_back("message " + id + " " + topic + " " +
                                Compact(data));
              last_data_ = data;
              // The event is recorded before throwing, so the test can see which message was being
              // delivered when the host failed.
              if (throw_on_message_) throw std::runtime_error("host error");
            },
            [this] { events_.push_back("drain"); },
            [this](Status status) {
              events_.push_back("error " + zelto::ds::Status_Name(status));
            });
    return http_.last();
  }

  // Answers with code 200 and clears the "connected SUCCESS" event, so stream tests see only
  // message and closing events.
  testing::ScriptedExchange& ConnectAndAnswer() {
    testing::ScriptedExchange& exchange = Connect(UsableAuthData());
    exchange.ReceiveCode(200);
    events_.clear();
    return exchange;
  }

  // Lines are matched by prefix so that counting does not depend on the debug text logged after
  // it.
  size_t CountLinesStartingWith(const std::string& prefix) {
    size_t count = 0;
    for (const std::string& line : Messages()) {
      if (line.compare(0, prefix.size(), prefix) == 0) ++count;
    }
    return count;
  }

  // Checks every recorded log line, whatever its level, for the security token.
  void ExpectNoSecretLogged() {
    for (const auto& line : instrumentation_.provider().Lines()) {
      EXPECT_EQ(line.text.find(kSecurityToken), std::string::npos) << line.text;
    }
  }

  std::unique_ptr<KpmImplementation> transport_;
  std::vector<std::string> events_;
  Json::Value last_data_;
  bool stop_ = false;
  bool throw_on_message_ = false;
};

// ---- The requests ----

TEST_F(DownstreamTest, ConnectSendsTheDownstreamGet) {
  // Beyond the URL and headers, a GET must announce no body (size -1), keep the 7200 s idle limit,
  // and raise no failed check with usable auth data.
  const testing::ScriptedExchange& exchange = Connect(UsableAuthData());
  ASSERT_EQ(http_.exchange_count(), 1u);
  const RequestContext& request = exchange.request();
  EXPECT_EQ(request.http_method, GET);
  EXPECT_EQ(request.url, "https://conn.example/v1alpha1:connectDownstream");
  EXPECT_FALSE(request.has_body_data_sender);
  EXPECT_FALSE(request.has_async_data_reader);
  EXPECT_EQ(request.request_body_size, -1);
  EXPECT_THAT(
      request.headers,
      ElementsAre(Pair("X-Corv-Api-Key", "api-key"),
                  Pair("Authorization", "checkin c42:sec-token-0123456789 v7"),
                  Pair("Content-Type", "application/x-protobuf")));
  EXPECT_FALSE(request.low_priority);
  EXPECT_EQ(request.max_idle_seconds, 7200);
  EXPECT_THAT(events_, IsEmpty());
  EXPECT_THAT(metrics_.Assertions(), IsEmpty());
}

TEST_F(DownstreamTest, ConnectTakesItsSettingsAsTheyAre) {
  // Empty settings and a base URI with a trailing slash are used verbatim, and default auth data
  // fails the reuse check.
  std::unique_ptr<KpmImplementation> transport =
      CreateVpmConnection("", "", "", "https://conn.example/", "", "", 3600,
                          &network_, &metrics_, &http_);
  // Unusable auth data: a failed check, and the request goes out all the same.
  Connect(KpmAuthData(), transport.get());
  ASSERT_EQ(metrics_.Assertions().size(), 1u);
  EXPECT_STREQ(metrics_.Assertions()[0].function, "Connect");
  EXPECT_THAT(Messages(),
              ElementsAre("Assertion failed: CanReuseAuthData(auth_data)"));
  ASSERT_EQ(http_.exchange_count(), 1u);
  EXPECT_EQ(http_.last().request().url,
            "https://conn.example//v1alpha1:connectDownstream");
  EXPECT_THAT(http_.last().request().headers,
              ElementsAre(Pair("X-Corv-Api-Key", ""),
                          Pair("Authorization", "checkin : "),
                          Pair("Content-Type", "application/x-protobuf")));
}

TEST_F(DownstreamTest, TheStreamingDelegateAnswersTheHostsOtherCalls) {
  testing::ScriptedExchange& exchange = Connect(UsableAuthData());
  // The other host calls: reads give nothing, Flush succeeds, IsOnline follows the network
  // delegate, an extra header is ignored, and PollCancel returns whatever should_stop_callback
  // answers.
  EXPECT_EQ(exchange.ReadBody(64), "");
  std::string body;
  EXPECT_FALSE(exchange.ReadBodyAsync(64, &body));  // `done` is dropped
  EXPECT_TRUE(exchange.Flush());
  network_.set_online(false);
  EXPECT_FALSE(exchange.IsOnline());
  network_.set_online(true);
  EXPECT_TRUE(exchange.IsOnline());
  exchange.ReceiveHeader("Content-Type", "application/x-protobuf");
  EXPECT_FALSE(exchange.PollCancel());
  stop_ = true;
  EXPECT_TRUE(exchange.PollCancel());
  EXPECT_THAT(events_, IsEmpty());
}

// ---- The stream ----

TEST_F(DownstreamTest, DeliversEachMessageTheMomentItsLastByteArrives) {
  // Between the message records, a status record and a noop record must yield no event.
  StreamBody status;
  status.mutable_status()->set_code(14);
  status.mutable_status()->set_message("draining soon");
  StreamBody noop;
  noop.add_noop("ping");
  // Each record, and the event it yields ("" for none).
  const std::vector<std::pair<std::string, std::string>> records = {
      {Body({Entry("m1", "/topics/a", {{"version", "17"}})}),
       R"(message m1 /topics/a {"version":"17"})"},
      {status.SerializeAsString(), ""},
      {noop.SerializeAsString(), ""},
      {Body({Entry("m2", "/topics/b", {})}), "message m2 /topics/b null"},
      {Body({Entry("m3", "", {{"k", "v"}})}), R"(message m3  {"k":"v"})"},
  };
  std::string stream;
  std::vector<std::string> messages;
  std::vector<size_t> message_ends;  // where each message's record ends
  for (const auto& [record, event] : records) {
    stream += record;
    if (!event.empty()) {
      messages.push_back(event);
      message_ends.push_back(stream.size());
    }
  }

  // Every cut from 0 through the full length is tried, including empty first and second parts.
  // After the first part, only messages whose records end at or before the cut may have arrived.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    testing::ScriptedExchange& exchange = ConnectAndAnswer();
    EXPECT_TRUE(exchange.ReceiveData(stream.substr(0, cut)));
    size_t delivered = 0;
    // If the cut falls exactly at the end of the first record, delivered becomes 1 and only m1's
    // event is expected.
    while (delivered < message_ends.size() && message_ends[delivered] <= cut) {
      ++delivered;
    }
    ASSERT_EQ(events_, std::vector<std::string>(messages.begin(),
                                                messages.begin() + delivered))
        << "cut at " << cut;
    EXPECT_TRUE(exchange.ReceiveData(stream.substr(cut)));
    ASSERT_EQ(events_, messages) << "cut at " << cut;
    exchange.Complete();
  }
  // Byte by byte, as separate chunks of one call.
  testing::ScriptedExchange& exchange = ConnectAndAnswer();
  // Every byte arrives as its own chunk within a single host call, so the reader must join chunks
  // as well as calls.
  std::vector<std::string> bytes;
  for (char c : stream) bytes.emplace_back(1, c);
  EXPECT_TRUE(exchange.ReceiveChunks(bytes));
  EXPECT_EQ(events_, messages);
}

TEST_F(DownstreamTest, SplitsSeveralRecordsOfOneChunkInOrder) {
  // One StreamBody with four top-level fields; the reader produces a record for each field, which
  // the log count below checks.
  StreamBody body;
  body.add_messages(Entry("first", "/topics/t", {{"version", "1"}}));
  body.add_noop("");
  body.add_messages(Entry("second", "/topics/t", {{"version", "2"}}));
  body.mutable_status()->set_code(0);
  testing::ScriptedExchange& exchange = ConnectAndAnswer();
  // Clearing the log here counts only the lines produced by this chunk.
  instrumentation_.provider().Clear();

  EXPECT_TRUE(exchange.ReceiveData(body.SerializeAsString()));
  EXPECT_THAT(events_,
              ElementsAre(R"(message first /topics/t {"version":"1"})",
                          R"(message second /topics/t {"version":"2"})"));
  // One record for each top-level field, whatever the server grouped.
  EXPECT_EQ(CountLinesStartingWith("Got stream body: "), 4u);
  EXPECT_EQ(CountLinesStartingWith("Got message: "), 2u);
  EXPECT_THAT(Messages(), Contains(HasSubstr("message_id: \"second\"")));
}

TEST_F(DownstreamTest, TurnsTheDataMapIntoAJsonObjectOfStrings) {
  struct Case {
    std::map<std::string, std::string> data;
    std::string json;
  } cases[] = {
      {{{"version", "17"}, {"title", "x"}}, R"({"title":"x","version":"17"})"},
      {{}, "null"},
      {{{"n", "1"}, {"b", "true"}, {"e", ""}},
       R"({"b":"true","e":"","n":"1"})"},
      {{{"quote\"key", "line\nbreak"}, {"\xC3\xA9", "\xE2\x82\xAC"}},
       R"({"quote\"key":"line\nbreak","\u00e9":"\u20ac"})"},
  };
  for (const Case& c : cases) {
    testing::ScriptedExchange& exchange = ConnectAndAnswer();
    // A sentinel value, so a case where the message callback never ran shows up as a mismatch
    // rather than stale data.
    last_data_ = Json::Value("unset");
    exchange.ReceiveData(Body({Entry("id", "t", c.data)}));
    const Json::Value& received = last_data_;
    EXPECT_EQ(Compact(received), c.json);
    if (!c.data.empty()) {
      ASSERT_TRUE(received.isObject());
      for (const auto& [key, value] : c.data) {
        EXPECT_TRUE(received[key].isString()) << key;
        EXPECT_EQ(received[key].asString(), value);
      }
    }
    exchange.Complete();
  }
}

TEST_F(DownstreamTest, SkipsEntriesThatAreNoMessageAndReadsOn) {
  testing::ScriptedExchange& exchange = ConnectAndAnswer();
  instrumentation_.provider().Clear();
  // Five records in one chunk; only the last two yield events. The count of two format errors
  // shows that the non-UTF-8 id fails parsing just like the garbage entry.
  const std::string stream =
      Body({"not a response\xFF"}) +    // does not parse
      Body({""}) +                      // a response without a message
      Body({Entry("\xC3", "t", {})}) +  // an id that is not UTF-8
      Body({std::string("\x0A\x02\x0A\x00", 4)}) +  // message id ""
      Body({Entry("ok", "/topics/t", {{"version", "3"}})});
  EXPECT_TRUE(exchange.ReceiveData(stream));
  EXPECT_THAT(events_, ElementsAre("message   null",
                                   R"(message ok /topics/t {"version":"3"})"));
  EXPECT_THAT(Messages(), Contains("Wrong message format, ignoring: not a "
                                   "response\xFF"));
  EXPECT_THAT(Messages(), Contains("Got empty message, ignoring: "));
  EXPECT_EQ(CountLinesStartingWith("Wrong message format, ignoring: "), 2u);

  exchange.Complete();
  // Skipped entries do not taint the request: a 200 reply with a successful transport still
  // drains.
  EXPECT_THAT(events_, Contains("drain"));
}

// The exception escapes ReceiveData after message a. Message b stays buffered, and an empty chunk
// is enough to make the reader deliver it.
TEST_F(DownstreamTest, AThrowingMessageCallbackLeavesTheRestBuffered) {
  testing::ScriptedExchange& exchange = ConnectAndAnswer();
  throw_on_message_ = true;
  const std::string stream =
      Body({Entry("a", "t", {})}) + Body({Entry("b", "t", {})});
  EXPECT_THROW(exchange.ReceiveData(stream), std::runtime_error);
  throw_on_message_ = false;
  EXPECT_TRUE(exchange.ReceiveData(""));
  EXPECT_THAT(events_, ElementsAre("message a t null", "message b t null"));
}

// ---- The size limit ----

TEST_F(DownstreamTest, TakesARecordOfExactly10001Bytes) {
  // The padding that makes the record exactly 10001 bytes long (the lengths
  // around it grow with it).
  std::string padded;
  // The padding is tried upward until the whole serialized record is exactly 10001 bytes; pad <
  // kLimit bounds the search if no length fits.
  for (size_t pad = kLimit - 64; padded.size() != kLimit && pad < kLimit;
       ++pad) {
    padded = Body({Entry("big", "t", {{"pad", std::string(pad, 'p')}})});
  }
  ASSERT_EQ(padded.size(), kLimit);
  testing::ScriptedExchange& exchange = ConnectAndAnswer();
  // A record of exactly the limit is accepted, and the record after it is still read.
  EXPECT_TRUE(exchange.ReceiveData(padded + Body({Entry("next", "t", {})})));
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[1], "message next t null");
  EXPECT_THAT(Messages(), Not(Contains(kTooBigLine)));
}

TEST_F(DownstreamTest, CancelsAt10001BytesWithoutARecordAndReportsRetryable) {
  struct Case {
    bool stop_requested;
    Status host_status;
    const char* closing;
  } cases[] = {
      // Cancelled by the delegate: retryable whatever the host reports.
      {false, zelto::ds::CANCELLED, "error TEMPORARILY_UNAVAILABLE"},
      {false, zelto::ds::SUCCESS, "error TEMPORARILY_UNAVAILABLE"},
      {false, zelto::ds::GENERIC_ERROR, "error TEMPORARILY_UNAVAILABLE"},
      // The connection manager asked to stop as well: its cancel stands.
      {true, zelto::ds::CANCELLED, "error CANCELLED"},
  };
  for (const Case& c : cases) {
    testing::ScriptedExchange& exchange = ConnectAndAnswer();
    instrumentation_.provider().Clear();
    // A record announced larger than the limit, then a valid one that is
    // never reached.
    const std::string big = Body({std::string(kLimit, 'x')});
    // With 10000 bytes held there is no record yet, but also no cancel: the limit is reached only
    // at 10001.
    EXPECT_TRUE(exchange.ReceiveData(big.substr(0, kLimit - 1)));
    EXPECT_THAT(Messages(), Not(Contains(kTooBigLine)));
    // The 10001st byte triggers the cancel and the error line. The valid record in the same chunk
    // is never reached, and false goes back to the host.
    EXPECT_FALSE(exchange.ReceiveData(big.substr(kLimit - 1, 1) +
                                      Body({Entry("late", "t", {})})));
    EXPECT_THAT(Messages(), ElementsAre(kTooBigLine));
    // Whatever arrives until the host cancels is not read.
    EXPECT_FALSE(exchange.ReceiveData(Body({Entry("later", "t", {})})));
    stop_ = c.stop_requested;
    // PollCancel returns stop_. When the host also asked to stop, its cancel decides the closing
    // status instead of TEMPORARILY_UNAVAILABLE.
    EXPECT_EQ(exchange.PollCancel(), c.stop_requested);
    stop_ = false;
    exchange.Complete(c.host_status);
    EXPECT_THAT(events_, ElementsAre(c.closing));
    EXPECT_THAT(Messages(), ElementsAre(kTooBigLine));
  }
}

// ---- The closing step ----

TEST_F(DownstreamTest, ClosesWithDrainOrErrorFromTheCodesAndTheHostsStatus) {
  // Each case lists the response codes, the host's final status, the expected events and the codes
  // recorded as HTTP errors. Every code reaches the connected callback, and the last one decides
  // between drain and error.
  struct Case {
    std::vector<int> codes;
    Status transport_status;
    std::vector<std::string> events;
    std::vector<HttpError> recorded;
  } cases[] = {
      {{200}, zelto::ds::SUCCESS, {"connected SUCCESS", "drain"}, {}},
      {{401},
       zelto::ds::SUCCESS,
       {"connected AUTH_ERROR", "error AUTH_ERROR"},
       {{VPM_CONNECTION, 401}}},
      {{503},
       zelto::ds::SUCCESS,
       {"connected TEMPORARILY_UNAVAILABLE", "error TEMPORARILY_UNAVAILABLE"},
       {{VPM_CONNECTION, 503}}},
      {{200},
       zelto::ds::GENERIC_ERROR,
       {"connected SUCCESS", "error GENERIC_ERROR"},
       {}},
      {{200},
       zelto::ds::CANCELLED,
       {"connected SUCCESS", "error CANCELLED"},
       {}},
      {{}, zelto::ds::SUCCESS, {"error UNKNOWN_STATUS"}, {}},
      {{400, 200},
       zelto::ds::SUCCESS,
       {"connected INVALID_ARGUMENT", "connected SUCCESS", "drain"},
       {{VPM_CONNECTION, 400}}},
  };
  // The same fixture transport serves every case, so events and recorded errors are cleared before
  // each one.
  for (const Case& c : cases) {
    events_.clear();
    network_.ClearHttpErrors();
    testing::ScriptedExchange& exchange = Connect(UsableAuthData());
    for (int code : c.codes) exchange.ReceiveCode(code);
    exchange.Complete(c.transport_status);
    EXPECT_EQ(events_, c.events);
    EXPECT_EQ(network_.http_errors(), c.recorded);
  }
  EXPECT_THAT(Messages(),
              Contains("Got successful response, draining connection."));
  // Checked once after all cases: none of the closing paths logs the security token.
  ExpectNoSecretLogged();
}

// ---- Acknowledgements ----

TEST(AckRequestBodyTest, IsTheBinaryAckRequest) {
  EXPECT_EQ(AckRequestBody("abc"), std::string("\x0A\x05\x0A\x03"
                                               "abc",
                                               7));
  EXPECT_EQ(AckRequestBody(""), std::string("\x0A\x00", 2));
  // A 200-byte id takes a two-byte length, inside and outside.
  const std::string long_body = AckRequestBody(std::string(200, 'i'));
  EXPECT_EQ(long_body.substr(0, 6), std::string("\x0A\xCB\x01\x0A\xC8\x01", 6));
  EXPECT_EQ(long_body.size(), 206u);
}

// An ack is a POST with the connection headers and the 7-byte body for "abc". It has no idle limit
// (-1), and its callback waits for the reply.
TEST_F(DownstreamTest, AckPostsTheBinaryBodyWithTheConnectionHeaders) {
  std::vector<Status> statuses;
  transport_->Ack(UsableAuthData(), "abc",
                  [&](Status status) { statuses.push_back(status); });
  ASSERT_EQ(http_.exchange_count(), 1u);
  const RequestContext& request = http_.last().request();
  EXPECT_EQ(request.http_method, POST);
  EXPECT_EQ(request.url, "https://conn.example/v1alpha1:ack");
  EXPECT_TRUE(request.has_body_data_sender);
  EXPECT_FALSE(request.has_async_data_reader);
  EXPECT_EQ(request.request_body_size, 7);
  EXPECT_THAT(
      request.headers,
      ElementsAre(Pair("X-Corv-Api-Key", "api-key"),
                  Pair("Authorization", "checkin c42:sec-token-0123456789 v7"),
                  Pair("Content-Type", "application/x-protobuf")));
  EXPECT_FALSE(request.low_priority);
  EXPECT_EQ(request.max_idle_seconds, -1);
  EXPECT_EQ(http_.last().ReadBody(), std::string("\x0A\x05\x0A\x03"
                                                 "abc",
                                                 7));
  EXPECT_THAT(statuses, IsEmpty());
  // An empty 200 reply gives SUCCESS with no log line and no recorded HTTP error.
  http_.last().Reply(200, "");
  EXPECT_THAT(statuses, ElementsAre(zelto::ds::SUCCESS));
  EXPECT_THAT(Messages(), IsEmpty());
}

// An unexpected 201 adds the shared delegate's "unexpected response code" line and maps to
// TEMPORARILY_UNAVAILABLE. A failed transport passes through unchanged, with no log line or
// recorded error, even though the code is 200.
TEST_F(DownstreamTest, AckMapsItsReply) {
  struct Case {
    Status transport_status;
    int http_code;
    Status status;
    std::vector<std::string> lines;
    std::vector<HttpError> recorded;
  } cases[] = {
      {zelto::ds::SUCCESS, 200, zelto::ds::SUCCESS, {}, {}},
      {zelto::ds::SUCCESS,
       201,
       zelto::ds::TEMPORARILY_UNAVAILABLE,
       {"Hollyrun Ack got unexpected response code 201",
        "Ack failure TEMPORARILY_UNAVAILABLE oops"},
       {{VPM_CONNECTION, 201}}},
      {zelto::ds::SUCCESS,
       401,
       zelto::ds::AUTH_ERROR,
       {"Ack failure AUTH_ERROR oops"},
       {{VPM_CONNECTION, 401}}},
      {zelto::ds::SUCCESS,
       400,
       zelto::ds::INVALID_ARGUMENT,
       {"Ack failure INVALID_ARGUMENT oops"},
       {{VPM_CONNECTION, 400}}},
      {zelto::ds::UNAVAILABLE_WHILE_OFFLINE,
       200,
       zelto::ds::UNAVAILABLE_WHILE_OFFLINE,
       {},
       {}},
  };
  for (const Case& c : cases) {
    instrumentation_.provider().Clear();
    network_.ClearHttpErrors();
    std::vector<Status> statuses;
    transport_->Ack(UsableAuthData(), "id",
                    [&](Status status) { statuses.push_back(status); });
    http_.last().Reply(c.http_code, "oops", c.transport_status);
    EXPECT_THAT(statuses, ElementsAre(c.status)) << c.http_code;
    EXPECT_EQ(Messages(), c.lines) << c.http_code;
    EXPECT_EQ(network_.http_errors(), c.recorded) << c.http_code;
  }
}

// Unusable auth data records one failed check named "Ack", yet the request is still sent, with the
// body for an empty id.
TEST_F(DownstreamTest, AckWithUnusableAuthDataIsAFailedCheckButGoesOn) {
  transport_->Ack(KpmAuthData(), "", [](Status) {});
  ASSERT_EQ(metrics_.Assertions().size(), 1u);
  EXPECT_STREQ(metrics_.Assertions()[0].function, "Ack");
  ASSERT_EQ(http_.exchange_count(), 1u);
  EXPECT_EQ(http_.last().ReadBody(), std::string("\x0A\x00", 2));
}

}  // namespace
}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
