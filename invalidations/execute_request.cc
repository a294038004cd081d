#include "invalidations/execute_request.h"

#include <functional>
#include <string>
#include <utility>

#include "client/base/logging.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

class GuardedDelegate : public HttpDelegate {
 public:
  GuardedDelegate(LivenessWatcher owner, std::unique_ptr<HttpDelegate> inner)
      : owner_(std::move(owner)), inner_(std::move(inner)) {}

  int OnRequestDataRequested(char* buffer, int size) override {
    return owner_.IsAlive() ? inner_->OnRequestDataRequested(buffer, size) : 0;
  }
  void OnRequestDataRequestedAsync(char* buffer, int size,
                                   std::function<void(int)> done) override {
    if (owner_.IsAlive()) {
      inner_->OnRequestDataRequestedAsync(buffer, size, std::move(done));
    } else {
      done(0);
    }
  }
  void OnResponseCodeReceived(int http_code) override {
    if (owner_.IsAlive()) inner_->OnResponseCodeReceived(http_code);
  }
  void OnResponseHeaderReceived(std::string key, std::string value) override {
    if (owner_.IsAlive()) {
      inner_->OnResponseHeaderReceived(std::move(key), std::move(value));
    }
  }
  bool OnResponseDataChunkReceived(ChunkedBuffer buffer) override {
    return owner_.IsAlive() &&
           inner_->OnResponseDataChunkReceived(std::move(buffer));
  }
  void FlushReceivedDataChunksAsync(std::function<void()> done) override {
    if (owner_.IsAlive()) {
      inner_->FlushReceivedDataChunksAsync(std::move(done));
    } else {
      done();
    }
  }
  bool ShouldCancelRequest() override {
    return !owner_.IsAlive() || inner_->ShouldCancelRequest();
  }
  void OnResponseComplete(zelto::ds::Status transport_status) override {
    if (owner_.IsAlive()) inner_->OnResponseComplete(transport_status);
  }
  bool IsOnline() override { return owner_.IsAlive() && inner_->IsOnline(); }

 private:
  const LivenessWatcher owner_;
  const std::unique_ptr<HttpDelegate> inner_;
};

}  // namespace

bool HeadersAreSafe(const RequestContext& request) {
  for (const auto& header : request.headers) {
    if (HasLineBreak(header.first) || HasLineBreak(header.second)) {
      return false;
    }
  }
  return true;
}

std::unique_ptr<HttpDelegate> GuardDelegate(
    LivenessWatcher owner, std::unique_ptr<HttpDelegate> delegate) {
  return std::make_unique<GuardedDelegate>(std::move(owner),
                                           std::move(delegate));
}

void ExecuteRequest(HttpClient* http_client, RequestContext request,
                    std::unique_ptr<HttpDelegate> delegate,
                    LivenessWatcher owner) {
  for (const auto& header : request.headers) {
    if (HasLineBreak(header.first) || HasLineBreak(header.second)) {
      // The name alone: the value may carry a token. A name with a line
      // break is cut at it, so the line stays one line.
      const std::string name =
          header.first.substr(0, header.first.find_first_of("\r\n"));
      QUARN_LOG_ERROR(
          "Refusing to send request: header %s contains a line break",
          name.c_str());
      delegate->OnResponseComplete(zelto::ds::INVALID_ARGUMENT);
      return;
    }
  }
  http_client->Execute(std::move(request),
                       GuardDelegate(std::move(owner), std::move(delegate)));
}

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
