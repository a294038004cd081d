/*
 * These tests drive ScriptedHttpClient with a LoggingDelegate that appends one line to a
 * test-owned vector for each host call and sets a flag when it is destroyed. Each test then
 * compares the log with the expected sequence, and checks the flag and exchange state after
 * completion, after a throwing completion, after steps on a completed exchange, and when the
 * OnExecute hook answers inside Execute.
 */
#include "testing/scripted_http_client.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarn {
namespace testing {
namespace {

// Logs what the host tells it; can be made to cancel or to throw.
class LoggingDelegate : public HttpDelegate {
 public:
  // Both pointers refer to test locals, which must outlive the delegate; the exchange may destroy
  // it at any Complete.
  LoggingDelegate(std::vector<std::string>* log, bool* destroyed)
      : log_(log), destroyed_(destroyed) {}
  // The flag lets a test see exactly when the exchange deletes its delegate.
  ~LoggingDelegate() override { *destroyed_ = true; }

  int OnRequestDataRequested(char* buffer, int size) override {
    const std::string body = "body";
    // Buffers smaller than 4 bytes get nothing, which is why ReadBody(2) yields "".
    if (size < 4) return 0;
    body.copy(buffer, 4);
    return 4;
  }
  void OnRequestDataRequestedAsync(char* buffer, int size,
                                   std::function<void(int)> done) override {
    // Calls `done` before returning, so ReadBodyAsync would report the read as finished.
    done(OnRequestDataRequested(buffer, size));
  }
  void OnResponseCodeReceived(int code) override {
    log_->push_back("code " + std::to_string(code));
  }
  void OnResponseHeaderReceived(std::string name, std::string value) override {
    log_->push_back("header " + name + "=" + value);
  }
  bool OnResponseDataChunkReceived(ChunkedBuffer chunks) override {
    std::string text = "data";
    for (const Buffer& chunk : chunks) {
      // The chunks are joined with spaces after "data", so {"x", "y"} logs "data x y".
      text +=
          " " + std::string(chunk.data(), static_cast<size_t>(chunk.size()));
    }
    log_->push_back(text);
    // Any text containing "stop" refuses the chunk, which the exchange records as a cancel
    // request.
    return text.find("stop") == std::string::npos;
  }
  void FlushReceivedDataChunksAsync(std::function<void()> done) override {
    done();
  }
  void OnResponseComplete(zelto::ds::Status status) override {
    log_->push_back("complete " + zelto::ds::Status_Name(status));
    // The line is logged before the throw, so the log still shows the completion.
    if (throw_on_complete) throw std::runtime_error("host error");
  }
  bool IsOnline() override { return true; }

  bool throw_on_complete = false;

 private:
  std::vector<std::string>* log_;
  bool* destroyed_;
};

TEST(ScriptedHttpClientTest, PlaysTheHostStepByStep) {
  ScriptedHttpClient http;
  std::vector<std::string> log;
  bool destroyed = false;
  RequestContext request;
  request.url = "u";
  request.request_body_size = 4;
  http.Execute(request, std::make_unique<LoggingDelegate>(&log, &destroyed));
  ASSERT_EQ(http.exchange_count(), 1u);
  ScriptedExchange& exchange = http.last();
  EXPECT_EQ(exchange.request().url, "u");
  // The default size comes from request_body_size 4, enough for the 4-byte body.
  EXPECT_EQ(exchange.ReadBody(), "body");
  EXPECT_EQ(exchange.ReadBody(2), "");
  exchange.ReceiveCode(200);
  exchange.ReceiveHeader("a", "b");
  EXPECT_TRUE(exchange.ReceiveChunks({"x", "y"}));
  EXPECT_FALSE(exchange.cancel_requested());
  EXPECT_FALSE(exchange.ReceiveData("stop"));
  EXPECT_TRUE(exchange.cancel_requested());
  // A refused chunk marks the cancel request but leaves the exchange open until Complete.
  EXPECT_EQ(http.open_exchanges().size(), 1u);
  exchange.Complete(zelto::ds::CANCELLED);
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(exchange.completed());
  EXPECT_EQ(exchange.delegate(), nullptr);
  EXPECT_TRUE(http.open_exchanges().empty());
  EXPECT_EQ(log, (std::vector<std::string>{"code 200", "header a=b", "data x y",
                                           "data stop", "complete CANCELLED"}));
}

TEST(ScriptedHttpClientTest, DestroysTheDelegateAlsoWhenCompletionThrows) {
  ScriptedHttpClient http;
  std::vector<std::string> log;
  bool destroyed = false;
  auto delegate = std::make_unique<LoggingDelegate>(&log, &destroyed);
  delegate->throw_on_complete = true;
  http.Execute(RequestContext(), std::move(delegate));
  // The exception passes through Complete to the test, and the delegate is still destroyed.
  EXPECT_THROW(http.last().Complete(), std::runtime_error);
  EXPECT_TRUE(destroyed);
}

TEST(ScriptedHttpClientTest, StepsAfterCompletionAreTestFailures) {
  ScriptedHttpClient http;
  std::vector<std::string> log;
  bool destroyed = false;
  http.Execute(RequestContext(),
               std::make_unique<LoggingDelegate>(&log, &destroyed));
  http.last().Reply(200, "r");
  // Reply already completed the exchange, so this step only fails. The log below shows that the
  // delegate saw no second code.
  EXPECT_NONFATAL_FAILURE(http.last().ReceiveCode(200), "completed exchange");
  EXPECT_NONFATAL_FAILURE(http.last().Complete(), "completed exchange");
  // Only one exchange exists, so index 5 fails and falls back to it.
  EXPECT_NONFATAL_FAILURE(http.exchange(5), "no exchange 5");
  EXPECT_EQ(log, (std::vector<std::string>{"code 200", "data r",
                                           "complete SUCCESS"}));
}

TEST(ScriptedHttpClientTest, HookAnswersInsideExecute) {
  ScriptedHttpClient http;
  std::vector<std::string> log;
  bool destroyed = false;
  // The empty body makes Reply skip ReceiveData, so the log has no "data" line.
  http.OnExecute([](ScriptedExchange& exchange) { exchange.Reply(404, ""); });
  http.Execute(RequestContext(),
               std::make_unique<LoggingDelegate>(&log, &destroyed));
  // Reply ran inside Execute, so the delegate is gone before Execute returns.
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(log, (std::vector<std::string>{"code 404", "complete SUCCESS"}));
}

}  // namespace
}  // namespace testing
}  // namespace quarn
