/*
 * Serves a fixed request body to the host and gathers the reply of one exchange. The response code
 * and the chunks accumulate in members across the host's calls, and OnResponseComplete joins them
 * into one string for the subclass's four-argument overload. A running byte count caps the reply,
 * and LoggableReply masks secrets before any logging.
 */
#include "invalidations/post_http_delegate.h"

#include <cstring>
#include <utility>

#include "client/base/logging.h"
#include "client/common/check.h"
#include "invalidations/secret_masking.h"

namespace quarn {
namespace invalidations {
namespace internal {

PostHttpDelegate::PostHttpDelegate(NetworkDelegate* network_delegate,
                                   MetricsDelegate* metrics_delegate,
                                   std::string request_data)
    : network_delegate_(network_delegate),
      metrics_delegate_(metrics_delegate),
      request_data_(std::move(request_data)) {}

PostHttpDelegate::~PostHttpDelegate() = default;

int PostHttpDelegate::OnRequestDataRequested(char* buffer, int buffer_size) {
  // A negative size offers no room at all.
  const size_t size = buffer_size < 0 ? 0 : static_cast<size_t>(buffer_size);
  QUARN_CHECK(metrics_delegate_, size >= request_data_.length());
  // A 300-byte body with buffer_size 256 writes nothing and returns 0; with 300 or more, all 300
  // bytes are copied.
  if (size < request_data_.length()) return 0;
  // An empty body returns 0 without touching buffer.
  if (!request_data_.empty()) {
    std::memcpy(buffer, request_data_.data(), request_data_.length());
  }
  return static_cast<int>(request_data_.length());
}

void PostHttpDelegate::OnRequestDataRequestedAsync(
    char* buffer, int size, std::function<void(int)> done) {
  const int written = OnRequestDataRequested(buffer, size);
  done(written);
}

void PostHttpDelegate::OnResponseCodeReceived(int http_code) {
  http_code_ = http_code;
}

void PostHttpDelegate::OnResponseHeaderReceived(std::string /*name*/,
                                                std::string /*value*/) {}

bool PostHttpDelegate::OnResponseDataChunkReceived(ChunkedBuffer chunk) {
  // Once the limit has tripped, every later chunk is refused as well.
  if (reply_too_large_) return false;
  // The chunk is counted before the check: 60000 bytes kept plus a 6000-byte chunk gives 66000,
  // which is over 65536, so that chunk trips the limit and is dropped.
  response_size_ += chunk.TotalSize();
  if (response_size_ > kMaxReplyBytes) {
    // Nothing a push service answers is this long: holding it would only let
    // a broken or hostile service fill the memory.
    reply_too_large_ = true;
    response_chunks_.reset();
    QUARN_LOG_ERROR("Reply larger than %d bytes, request failed",
                    kMaxReplyBytes);
    return false;
  }
  if (!response_chunks_) {
    response_chunks_.emplace(std::move(chunk));
  } else {
    response_chunks_->Append(std::move(chunk));
  }
  return true;
}

void PostHttpDelegate::FlushReceivedDataChunksAsync(
    std::function<void()> done) {
  done();
}

void PostHttpDelegate::OnResponseComplete(zelto::ds::Status transport_status) {
  // The host's status is replaced, because the reply was cut off whatever the transport reports.
  if (reply_too_large_) {
    OnResponseComplete(zelto::ds::GENERIC_ERROR, http_code_, std::string());
    return;
  }
  std::string body;
  if (response_chunks_) {
    // Reserving the total once keeps the join to a single allocation.
    body.reserve(static_cast<size_t>(response_chunks_->TotalSize()));
    for (const Buffer& chunk : *response_chunks_) {
      if (chunk.size() > 0) {
        body.append(chunk.data(), static_cast<size_t>(chunk.size()));
      }
    }
  }
  OnResponseComplete(transport_status, http_code_, std::move(body));
}

bool PostHttpDelegate::IsOnline() { return network_delegate_->IsOnline(); }

void PostHttpDelegate::set_sent_secrets(std::vector<std::string> secrets) {
  sent_secrets_ = std::move(secrets);
}

std::string PostHttpDelegate::LoggableReply(
    const std::string& reply, std::string (*mask)(const std::string&)) const {
  // Sent secrets are replaced before the mask and the cut, so a secret that the cut would split is
  // still hidden whole.
  const std::string masked = MaskSentSecrets(reply, sent_secrets_);
  return CutForLog(mask != nullptr ? mask(masked) : MaskSecretsInReply(masked));
}

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
