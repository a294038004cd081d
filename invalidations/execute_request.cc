#include "invalidations/execute_request.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/base/logging.h"
#include "client/base/url.h"
#include "invalidations/post_http_delegate.h"
#include "invalidations/reply_text.h"
#include "invalidations/streaming_request_delegate.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// A plain scan: find_first_of measures its set and searches it per byte,
// which is most of the check's cost for a request's few short headers.
bool HasLineBreak(const std::string& text) {
  return std::any_of(text.begin(), text.end(), IsLineBreak);
}

// The first header of `request` whose name or value contains CR or LF, or
// null when there is none.
const std::pair<std::string, std::string>* FirstUnsafeHeader(
    const RequestContext& request) {
  for (const auto& header : request.headers) {
    if (HasLineBreak(header.first) || HasLineBreak(header.second)) {
      return &header;
    }
  }
  return nullptr;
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

// Longest first, so that a secret containing another is hidden whole; equal
// lengths keep their order. An insertion sort: a request carries a handful of
// secrets, and std::stable_sort would allocate its buffer for every request.
void SortLongestFirst(std::vector<std::string>* secrets) {
  for (size_t i = 1; i < secrets->size(); ++i) {
    if ((*secrets)[i - 1].size() >= (*secrets)[i].size()) continue;
    std::string moving = std::move((*secrets)[i]);
    size_t j = i;
    while (j > 0 && (*secrets)[j - 1].size() < moving.size()) {
      (*secrets)[j] = std::move((*secrets)[j - 1]);
      --j;
    }
    (*secrets)[j] = std::move(moving);
  }
}

// Splits `text` at every character of `separators`, keeping the non-empty
// pieces.
void AddPieces(const std::string& text, const char* separators,
               std::vector<std::string>* out) {
  size_t begin = 0;
  while (begin <= text.size()) {
    const size_t end =
        std::min(text.find_first_of(separators, begin), text.size());
    if (end > begin) out->push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
}

}  // namespace

bool HeadersAreSafe(const RequestContext& request) {
  return FirstUnsafeHeader(request) == nullptr;
}

std::vector<std::string> SentSecrets(const RequestContext& request) {
  return SentSecrets(request, {});
}

std::vector<std::string> SentSecrets(const RequestContext& request,
                                     std::vector<std::string> body_secrets) {
  std::vector<std::string> secrets = std::move(body_secrets);
  for (const auto& header : request.headers) {
    if (ContainsLowerWord(header.first, "authorization")) {
      // "<scheme> <credentials>": the credentials whole and in their parts
      // ("checkin <device>:<secret> <info>", "PidLogin <device>:<secret>").
      const size_t blank = header.second.find(' ');
      if (blank == std::string::npos) {
        secrets.push_back(header.second);
        continue;
      }
      const std::string credentials = header.second.substr(blank + 1);
      secrets.push_back(credentials);
      AddPieces(credentials, " :", &secrets);
    } else if (ContainsLowerWord(header.first, "key") ||
               ContainsLowerWord(header.first, "token")) {
      secrets.push_back(header.second);
    }
  }
  // Query values carry tokens ("?token=", "?subscriber_token="), as sent and
  // unescaped.
  const size_t query = request.url.find('?');
  if (query != std::string::npos) {
    std::vector<std::string> pairs;
    AddPieces(request.url.substr(query + 1), "&", &pairs);
    for (const std::string& pair : pairs) {
      const size_t equals = pair.find('=');
      if (equals == std::string::npos || equals + 1 == pair.size()) continue;
      const std::string value = pair.substr(equals + 1);
      secrets.push_back(value);
      std::string unescaped;
      if (UrlUnescape(value, &unescaped) && unescaped != value) {
        secrets.push_back(unescaped);
      }
    }
  }
  SortLongestFirst(&secrets);
  return secrets;
}

std::unique_ptr<HttpDelegate> GuardDelegate(
    LivenessWatcher owner, std::unique_ptr<HttpDelegate> delegate) {
  return std::make_unique<GuardedDelegate>(std::move(owner),
                                           std::move(delegate));
}

void ExecuteRequest(HttpClient* http_client, RequestContext request,
                    std::unique_ptr<HttpDelegate> delegate,
                    LivenessWatcher owner,
                    std::vector<std::string> body_secrets) {
  if (const auto* header = FirstUnsafeHeader(request)) {
    // The name alone: the value may carry a token. A name with a line break
    // is cut at it, so the line stays one line.
    const std::string name =
        header->first.substr(0, header->first.find_first_of("\r\n"));
    QUARN_LOG_ERROR("Refusing to send request: header %s contains a line break",
                    name.c_str());
    delegate->OnResponseComplete(zelto::ds::INVALID_ARGUMENT);
    return;
  }
  // Replies and stream data may be logged, and a service may echo the
  // request in them.
  if (auto* post = dynamic_cast<PostHttpDelegate*>(delegate.get())) {
    post->set_sent_secrets(SentSecrets(request, std::move(body_secrets)));
  } else if (auto* stream =
                 dynamic_cast<StreamingRequestDelegate*>(delegate.get())) {
    stream->set_sent_secrets(SentSecrets(request, std::move(body_secrets)));
  }
  http_client->Execute(std::move(request),
                       GuardDelegate(std::move(owner), std::move(delegate)));
}

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
