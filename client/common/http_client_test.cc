#include "client/common/http_client.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "client/base/buffer.h"
#include "client/common/http_delegate.h"
#include "client/common/request_context.h"
#include "dataservice/proto/status.pb.h"
#include "gtest/gtest.h"

namespace quarn {
namespace {

// What a delegate saw, kept outside it since the client destroys it.
struct DelegateRecord {
  zelto::ds::Status completed_with = zelto::ds::GENERIC_ERROR;
  bool destroyed = false;
};

// Overrides only what the interface requires.
class MinimalDelegate : public HttpDelegate {
 public:
  explicit MinimalDelegate(DelegateRecord* record) : record_(record) {}
  ~MinimalDelegate() override { record_->destroyed = true; }

  int OnRequestDataRequested(char*, int) override { return 0; }
  void OnRequestDataRequestedAsync(char*, int,
                                   std::function<void(int)> done) override {
    done(0);
  }
  void OnResponseCodeReceived(int) override {}
  void OnResponseHeaderReceived(std::string, std::string) override {}
  bool OnResponseDataChunkReceived(ChunkedBuffer) override { return true; }
  void FlushReceivedDataChunksAsync(std::function<void()> done) override {
    done();
  }
  void OnResponseComplete(zelto::ds::Status status) override {
    record_->completed_with = status;
  }
  bool IsOnline() override { return true; }

 private:
  DelegateRecord* record_;
};

// Completes each request at once and then drops its delegate, as a host does at
// the end of an exchange.
class CompletingClient : public HttpClient {
 public:
  void Execute(RequestContext request_context,
               std::unique_ptr<HttpDelegate> delegate) override {
    last_url_ = request_context.url;
    delegate->OnResponseComplete(zelto::ds::SUCCESS);
  }

  std::string last_url_;
};

TEST(HttpDelegateTest, ShouldCancelRequestDefaultsToFalse) {
  DelegateRecord record;
  MinimalDelegate delegate(&record);
  EXPECT_FALSE(delegate.ShouldCancelRequest());
}

TEST(HttpClientTest, IsAvailableDefaultsToTrue) {
  CompletingClient client;
  EXPECT_TRUE(client.IsAvailable());
}

TEST(HttpClientTest, ExecuteHandsTheDelegateToTheClient) {
  CompletingClient client;
  RequestContext request;
  request.url = "https://example.com/a";
  DelegateRecord record;
  client.Execute(request, std::make_unique<MinimalDelegate>(&record));
  EXPECT_EQ(client.last_url_, "https://example.com/a");
  EXPECT_EQ(record.completed_with, zelto::ds::SUCCESS);
  EXPECT_TRUE(record.destroyed);  // the client owned it and let it go
}

}  // namespace
}  // namespace quarn
