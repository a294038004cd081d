/*
 * Tests the POST request delegate through a scripted HTTP client. Each test builds a request whose
 * body is the given string, then drives the exchange from the client's side: pulling the body,
 * feeding response codes and chunks, and completing it. A subclass records every
 * OnResponseComplete call, so tests can check the final status, code and joined body. The tests
 * also check which failed checks reach the metrics delegate and which messages reach the log,
 * including the reply-size limit and the masking and cutting of replies for logging.
 */
#include "invalidations/post_http_delegate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "invalidations/secret_masking.h"
#include "testing/push/recording_network_delegate.h"
#include "testing/recording_instrumentation.h"
#include "testing/recording_metrics_delegate.h"
#include "testing/scripted_http_client.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

using ::testing::ElementsAre;

// One recorded OnResponseComplete call, with the status, HTTP code and body exactly as the
// delegate passed them.
struct Completion {
  zelto::ds::Status status;
  int http_code;
  std::string body;
};

// Makes the protected LoggableReply and OnResponseComplete public, and overrides the latter to
// record each completion instead of acting on it.
class RecordingPostDelegate : public PostHttpDelegate {
 public:
  RecordingPostDelegate(NetworkDelegate* network, MetricsDelegate* metrics,
                        std::string body, std::vector<Completion>* out)
      : PostHttpDelegate(network, metrics, std::move(body)), out_(out) {}

  using PostHttpDelegate::LoggableReply;
  using PostHttpDelegate::OnResponseComplete;
  void OnResponseComplete(zelto::ds::Status status, int http_code,
                          std::string body) override {
    out_->push_back({status, http_code, std::move(body)});
  }

 private:
  // Borrowed; each completion appends one entry, so the vector's size counts completions.
  std::vector<Completion>* out_;
};

class PostHttpDelegateTest : public ::testing::Test {
 protected:
  // Builds a POST that announces a body sender and whose request_body_size equals the body's byte
  // count. It moves a new recording delegate into Execute and returns the exchange the scripted
  // client made for it.
  testing::ScriptedExchange& Start(const std::string& body) {
    RequestContext request;
    request.http_method = POST;
    request.url = "https://push.example/x";
    request.has_body_data_sender = true;
    request.request_body_size = static_cast<int64_t>(body.size());
    http_.Execute(request, std::make_unique<RecordingPostDelegate>(
                               &network_, &metrics_, body, &completions_));
    return http_.last();
  }

  // Collects log lines, so tests can look for the failed-check and reply-limit messages.
  testing::ScopedRecordingInstrumentation instrumentation_;
  testing::RecordingNetworkDelegate network_;
  testing::RecordingMetricsDelegate metrics_;
  testing::ScriptedHttpClient http_;
  std::vector<Completion> completions_;
};

TEST_F(PostHttpDelegateTest, HandsTheWholeBodyAgainOnEveryPull) {
  testing::ScriptedExchange& exchange = Start("a=1&b=2");
  EXPECT_EQ(exchange.ReadBody(), "a=1&b=2");
  // A size of 100, larger than the seven-byte body, still yields exactly the body and nothing
  // more.
  EXPECT_EQ(exchange.ReadBody(100), "a=1&b=2");
  std::string async_body;
  // An asynchronous pull offering exactly the body's length, 7 bytes, succeeds too.
  EXPECT_TRUE(exchange.ReadBodyAsync(7, &async_body));
  EXPECT_EQ(async_body, "a=1&b=2");
  EXPECT_TRUE(metrics_.Assertions().empty());
}

TEST_F(PostHttpDelegateTest, EmptyBodyWritesNothing) {
  testing::ScriptedExchange& exchange = Start("");
  EXPECT_EQ(exchange.ReadBody(0), "");
  // With an empty body, even a size of -1 writes nothing and records no failed check.
  EXPECT_EQ(exchange.ReadBody(-1), "");
  EXPECT_TRUE(metrics_.Assertions().empty());
}

// A buffer too short for the body, or a negative size, is a failed check; the
// delegate writes nothing rather than a truncated request (the scripted
// client offers exactly `size` bytes, so ASan sees any overrun).
TEST_F(PostHttpDelegateTest,
       ShortOrNegativeBufferIsAFailedCheckAndWritesNothing) {
  testing::ScriptedExchange& exchange = Start("0123456789");
  // Nine bytes is one short of the ten-byte body; each of the three sizes is rejected whole.
  for (int size : {9, 0, -1}) {
    EXPECT_EQ(exchange.ReadBody(size), "") << size;
  }
  std::string async_body = "x";
  // The asynchronous pull still returns true, yet it replaces the preset "x" with nothing.
  EXPECT_TRUE(exchange.ReadBodyAsync(3, &async_body));
  EXPECT_EQ(async_body, "");
  // Three synchronous pulls plus the asynchronous one give four recorded failed checks.
  ASSERT_EQ(metrics_.Assertions().size(), 4u);
  EXPECT_STREQ(metrics_.Assertions()[0].function, "OnRequestDataRequested");
  EXPECT_THAT(
      instrumentation_.provider().Messages(),
      ::testing::Contains("Assertion failed: size >= request_data_.length()"));
}

TEST_F(PostHttpDelegateTest, CompletionJoinsTheChunksInOrderWithTheLastCode) {
  testing::ScriptedExchange& exchange = Start("b");
  exchange.ReceiveCode(500);
  exchange.ReceiveHeader("Content-Type", "text/plain");
  // Only the last code counts: 201 replaces the earlier 500, and the header plays no part in the
  // result.
  exchange.ReceiveCode(201);
  // The empty middle chunk adds nothing: "abc" + "" + "defgh" + "!" joins to "abcdefgh!".
  EXPECT_TRUE(exchange.ReceiveChunks({"abc", "", "defgh"}));
  EXPECT_TRUE(exchange.ReceiveData("!"));
  EXPECT_TRUE(exchange.Flush());
  EXPECT_FALSE(exchange.PollCancel());
  exchange.Complete();
  ASSERT_EQ(completions_.size(), 1u);
  EXPECT_EQ(completions_[0].status, zelto::ds::SUCCESS);
  EXPECT_EQ(completions_[0].http_code, 201);
  EXPECT_EQ(completions_[0].body, "abcdefgh!");
}

TEST_F(PostHttpDelegateTest, TransportFailurePassesThroughWithCodeAndBody) {
  testing::ScriptedExchange& exchange = Start("b");
  exchange.ReceiveCode(200);
  exchange.ReceiveData("partial");
  // A cancelled transport keeps its own status, the last code and the partial body received so
  // far.
  exchange.Complete(zelto::ds::CANCELLED);
  ASSERT_EQ(completions_.size(), 1u);
  EXPECT_EQ(completions_[0].status, zelto::ds::CANCELLED);
  EXPECT_EQ(completions_[0].http_code, 200);
  EXPECT_EQ(completions_[0].body, "partial");
}

TEST_F(PostHttpDelegateTest, NoCodeNoChunksGivesZeroAndEmptyBody) {
  Start("b").Complete(zelto::ds::SUCCESS);
  ASSERT_EQ(completions_.size(), 1u);
  EXPECT_EQ(completions_[0].http_code, 0);
  EXPECT_EQ(completions_[0].body, "");
}

TEST_F(PostHttpDelegateTest, IsOnlineAsksTheNetworkDelegateEachTime) {
  testing::ScriptedExchange& exchange = Start("b");
  EXPECT_TRUE(exchange.IsOnline());
  network_.set_online(false);
  EXPECT_FALSE(exchange.IsOnline());
  // Two IsOnline calls make two delegate calls, so no online state is cached.
  EXPECT_EQ(network_.is_online_calls(), 2);
}

// A reply no push service would send is not kept: the request is cancelled
// at the chunk that passes the limit and fails, whatever the host reports.
TEST_F(PostHttpDelegateTest, ReplyLargerThanTheLimitFailsAndIsNotKept) {
  // Four chunks of a quarter of the limit reach it exactly; the fifth, one byte long, crosses it.
  const std::string chunk(PostHttpDelegate::kMaxReplyBytes / 4, 'x');
  for (zelto::ds::Status host_status :
       {zelto::ds::SUCCESS, zelto::ds::CANCELLED}) {
    completions_.clear();
    testing::ScriptedExchange& exchange = Start("b");
    exchange.ReceiveCode(200);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(exchange.ReceiveData(chunk));
    EXPECT_FALSE(exchange.ReceiveData("y"));  // one byte past the limit
    // Once the limit is crossed, later data is refused as well.
    EXPECT_FALSE(exchange.ReceiveData("z"));
    exchange.Complete(host_status);
    ASSERT_EQ(completions_.size(), 1u);
    // Whether the host reports SUCCESS or CANCELLED, the result is GENERIC_ERROR with the code
    // kept and the body dropped.
    EXPECT_EQ(completions_[0].status, zelto::ds::GENERIC_ERROR);
    EXPECT_EQ(completions_[0].http_code, 200);
    EXPECT_EQ(completions_[0].body, "");
  }
  EXPECT_THAT(instrumentation_.provider().Messages(),
              ::testing::Contains("Reply larger than 65536 bytes, request "
                                  "failed"));
}

TEST_F(PostHttpDelegateTest, ReplyAtTheLimitIsKept) {
  // A reply of exactly kMaxReplyBytes is within the limit and is kept whole.
  const std::string reply(PostHttpDelegate::kMaxReplyBytes, 'x');
  Start("b").Reply(200, reply);
  ASSERT_EQ(completions_.size(), 1u);
  EXPECT_EQ(completions_[0].status, zelto::ds::SUCCESS);
  EXPECT_EQ(completions_[0].body, reply);
}

TEST(PostHttpDelegateLogTest, LoggableReplyHidesSentSecretsAndIsCut) {
  std::vector<Completion> completions;
  // Built with null delegates and never started; only LoggableReply is exercised.
  RecordingPostDelegate delegate(nullptr, nullptr, "", &completions);
  // The list mixes a secret that contains another, an empty string and a two-byte secret. The
  // expected output masks "client:secret-4567" as one piece, with no "client:" left over.
  delegate.set_sent_secrets({"client:secret-4567", "secret-4567", "", "ab"});
  // The value of the "token" field is masked as well, although it is not among the sent secrets.
  EXPECT_EQ(delegate.LoggableReply(
                "echo: Authorization: PidLogin client:secret-4567; "
                "again secret-4567; \"token\": \"t\"; ab"),
            "echo: Authorization: PidLogin <redacted>; again <redacted>; "
            "\"token\": \"<redacted>\"; <redacted>");
  // Masking "secret-4567" (11 bytes) as "<redacted>" (10 bytes) shortens the reply by one byte, so
  // the reported length is size - 1. The cut at kMaxLoggedReplyBytes keeps only "<re" of the
  // marker.
  const std::string long_reply = std::string(kMaxLoggedReplyBytes - 3, 'x') +
                                 "secret-4567" + std::string(5000, 'y');
  const std::string logged = delegate.LoggableReply(long_reply);
  EXPECT_EQ(logged, std::string(kMaxLoggedReplyBytes - 3, 'x') + "<re ... (" +
                        std::to_string(long_reply.size() - 1) + " bytes)");
  // No fragment of the secret survives the cut.
  EXPECT_EQ(logged.find("sec"), std::string::npos);
}

}  // namespace
}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
