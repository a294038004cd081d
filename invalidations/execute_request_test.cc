#include "invalidations/execute_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "testing/recording_instrumentation.h"
#include "testing/scripted_http_client.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

class StatusDelegate : public HttpDelegate {
 public:
  StatusDelegate(std::vector<zelto::ds::Status>* completions, bool* destroyed)
      : completions_(completions), destroyed_(destroyed) {}
  ~StatusDelegate() override { *destroyed_ = true; }
  int OnRequestDataRequested(char*, int) override { return 0; }
  void OnRequestDataRequestedAsync(char*, int,
                                   std::function<void(int)>) override {}
  void OnResponseCodeReceived(int) override {}
  void OnResponseHeaderReceived(std::string, std::string) override {}
  bool OnResponseDataChunkReceived(ChunkedBuffer) override { return true; }
  void FlushReceivedDataChunksAsync(std::function<void()>) override {}
  void OnResponseComplete(zelto::ds::Status status) override {
    completions_->push_back(status);
  }
  bool IsOnline() override { return true; }

 private:
  std::vector<zelto::ds::Status>* completions_;
  bool* destroyed_;
};

TEST(ExecuteRequestTest, RefusesHeaderValuesWithLineBreaks) {
  const std::string bad_values[] = {"Bearer a\r\nX-Injected: 1", "a\nb", "a\r",
                                    "\n"};
  for (const std::string& value : bad_values) {
    testing::ScopedRecordingInstrumentation instrumentation;
    testing::ScriptedHttpClient http;
    std::vector<zelto::ds::Status> completions;
    LivenessToken owner;
    bool destroyed = false;
    RequestContext request;
    request.headers.emplace_back("Content-Type", "application/json");
    request.headers.emplace_back("Authorization", value);
    EXPECT_FALSE(HeadersAreSafe(request));
    ExecuteRequest(&http, request,
                   std::make_unique<StatusDelegate>(&completions, &destroyed),
                   owner.Watch(), /*body_secrets=*/{});
    EXPECT_EQ(http.exchange_count(), 0u);
    EXPECT_THAT(completions,
                ::testing::ElementsAre(zelto::ds::INVALID_ARGUMENT));
    EXPECT_TRUE(destroyed);
    // The line names the header, never its value.
    EXPECT_THAT(instrumentation.provider().Messages(),
                ::testing::ElementsAre("Refusing to send request: header "
                                       "Authorization contains a line break"));
  }
}

TEST(ExecuteRequestTest, RefusesHeaderNamesWithLineBreaksOnOneLogLine) {
  testing::ScopedRecordingInstrumentation instrumentation;
  testing::ScriptedHttpClient http;
  std::vector<zelto::ds::Status> completions;
  LivenessToken owner;
  bool destroyed = false;
  RequestContext request;
  request.headers.emplace_back("X-A\r\nX-B", "v");
  ExecuteRequest(&http, request,
                 std::make_unique<StatusDelegate>(&completions, &destroyed),
                 owner.Watch(), /*body_secrets=*/{});
  EXPECT_EQ(http.exchange_count(), 0u);
  EXPECT_THAT(
      instrumentation.provider().Messages(),
      ::testing::ElementsAre(
          "Refusing to send request: header X-A contains a line break"));
}

TEST(ExecuteRequestTest, PassesSafeRequestsToTheClientUnchanged) {
  testing::ScriptedHttpClient http;
  std::vector<zelto::ds::Status> completions;
  LivenessToken owner;
  bool destroyed = false;
  RequestContext request;
  request.url = "https://x/y";
  request.headers.emplace_back("Content-Type", "a\tb c");
  EXPECT_TRUE(HeadersAreSafe(request));
  ExecuteRequest(&http, request,
                 std::make_unique<StatusDelegate>(&completions, &destroyed),
                 owner.Watch(), /*body_secrets=*/{});
  ASSERT_EQ(http.exchange_count(), 1u);
  EXPECT_EQ(http.last().request().url, "https://x/y");
  EXPECT_EQ(http.last().request().headers, request.headers);
  EXPECT_TRUE(completions.empty());
  EXPECT_FALSE(destroyed);
}

TEST(ExecuteRequestTest, SentSecretsAreTheRequestsCredentialsTokensAndKeys) {
  RequestContext request;
  request.url = "https://x/y?token=a%2Fb&ttl=60&empty=&flag";
  request.headers = {{"Content-Type", "application/json"},
                     {"authorization", "checkin dev:sec-9 info 1"},
                     {"X-Corv-Api-Key", "key-1"},
                     {"X-Other", "plain"}};
  EXPECT_THAT(SentSecrets(request),
              ::testing::UnorderedElementsAre("dev:sec-9 info 1", "dev",
                                              "sec-9", "info", "1", "key-1",
                                              "a%2Fb", "a/b", "60"));
  const std::vector<std::string> secrets = SentSecrets(request);
  EXPECT_EQ(secrets.front(), "dev:sec-9 info 1");  // longest first
  request.headers = {{"Authorization", "OAuth access-1"}};
  request.url = "https://x/y";
  EXPECT_THAT(SentSecrets(request),
              ::testing::ElementsAre("access-1", "access-1"));
  // What the builder names for the body joins them, in the same order.
  EXPECT_THAT(
      SentSecrets(request, {"t", "body-token-22"}),
      ::testing::ElementsAre("body-token-22", "access-1", "access-1", "t"));
}

// Longest first and, among equal lengths, in the order collected (body
// secrets, headers, query), for a few secrets and for many.
TEST(ExecuteRequestTest, SentSecretsSortStablyLongestFirst) {
  for (const int count : {3, 16, 17, 40}) {
    std::vector<std::string> collected = {"bb", "a"};  // the body's
    RequestContext request;
    request.headers = {{"X-Api-Key", "kk"}};
    collected.push_back("kk");
    request.url = "https://x/y?";
    for (int i = 0; i < count; ++i) {
      // Lengths 1..4 in turn, each value unique: the order shows.
      const std::string value =
          std::string(static_cast<size_t>(i * 7 % 4), 'v') + std::to_string(i);
      request.url += "q" + std::to_string(i) + "=" + value + "&";
      collected.push_back(value);
    }
    std::vector<std::string> want = collected;
    std::stable_sort(want.begin(), want.end(),
                     [](const std::string& a, const std::string& b) {
                       return a.size() > b.size();
                     });
    EXPECT_EQ(SentSecrets(request, {"bb", "a"}), want) << count;
  }
}

// The host may keep a delegate after its owner (and the collaborators it
// borrows) is gone: from then on the delegate reaches nothing of the owner's.
TEST(ExecuteRequestTest, DelegateOutlivingItsOwnerTouchesNothingOfIt) {
  testing::ScriptedHttpClient http;
  std::vector<zelto::ds::Status> completions;
  bool destroyed = false;
  auto owner = std::make_unique<LivenessToken>();
  RequestContext request;
  request.request_body_size = 4;
  ExecuteRequest(&http, request,
                 std::make_unique<StatusDelegate>(&completions, &destroyed),
                 owner->Watch(), /*body_secrets=*/{});
  ASSERT_EQ(http.exchange_count(), 1u);
  testing::ScriptedExchange& exchange = http.last();
  // Alive: every call reaches the delegate.
  EXPECT_TRUE(exchange.IsOnline());
  EXPECT_FALSE(exchange.PollCancel());
  EXPECT_TRUE(exchange.ReceiveData("x"));

  owner.reset();
  EXPECT_FALSE(exchange.IsOnline());
  EXPECT_TRUE(exchange.PollCancel());
  EXPECT_FALSE(exchange.ReceiveData("y"));
  EXPECT_TRUE(exchange.Flush());
  std::string body = "unset";
  EXPECT_TRUE(exchange.ReadBodyAsync(4, &body));
  EXPECT_EQ(body, "");
  EXPECT_EQ(exchange.ReadBody(4), "");
  exchange.ReceiveCode(200);
  exchange.Complete(zelto::ds::SUCCESS);
  EXPECT_TRUE(completions.empty());
  EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
