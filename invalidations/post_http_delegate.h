// The request delegate of a one-shot push-service exchange whose whole body is
// held in memory and whose whole reply is wanted at once.
//
// A subclass implements the four-argument OnResponseComplete (or derives from
// ReplyDelegate, reply_delegate.h, when one reply makes one callback call); the
// request builder hands it to the host with the request:
//
//   class TokenDelegate : public PostHttpDelegate {
//    public:
//     TokenDelegate(NetworkDelegate* network, MetricsDelegate* metrics,
//                   std::string body)
//         : PostHttpDelegate(network, metrics, std::move(body)) {}
//     using PostHttpDelegate::OnResponseComplete;
//     void OnResponseComplete(zelto::ds::Status status, int http_code,
//                             std::string body) override { ... }
//   };
//   http_client->Execute(request, std::make_unique<TokenDelegate>(...));
//
// The delegate hands the body to the host, collects the reply's chunks and,
// at completion, calls the subclass once with the host's transport status
// (unchanged, whatever it is), the last response code (0 when none came) and
// the joined reply.
//
// No reply of these exchanges is anywhere near kMaxReplyBytes: a longer one
// is not kept. The delegate asks the host to cancel at the chunk that passes
// the limit, writes the error line "Reply larger than %d bytes, request
// failed" and completes the subclass with GENERIC_ERROR, its code and an
// empty body, whatever the host reports.
//
// A reply is logged only through LoggableReply, which hides every secret the
// request carried (a service may echo the request in an error reply) and cuts
// the text to kMaxLoggedReplyBytes.
//
// Thread-safety: none; the host calls the slots one at a time.
#ifndef QUARN_INVALIDATIONS_POST_HTTP_DELEGATE_H_
#define QUARN_INVALIDATIONS_POST_HTTP_DELEGATE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/base/buffer.h"
#include "client/common/http_delegate.h"
#include "client/common/metrics_delegate.h"
#include "dataservice/proto/status.pb.h"
#include "invalidations/network_delegate.h"

namespace quarn {
namespace invalidations {
namespace internal {

class PostHttpDelegate : public HttpDelegate {
 public:
  PostHttpDelegate(const PostHttpDelegate&) = delete;
  PostHttpDelegate& operator=(const PostHttpDelegate&) = delete;
  ~PostHttpDelegate() override;

  // Copies the whole body to the start of `buffer` and returns its length;
  // there is no read position, so every call copies it again from its first
  // byte. A `size` below the body's length (a negative one included) is a
  // failed check "size >= request_data_.length()"; nothing is written then
  // and 0 is returned, since a truncated form or JSON body would be a
  // different request.
  int OnRequestDataRequested(char* buffer, int size) override;
  // OnRequestDataRequested, then `done` with its result before returning.
  void OnRequestDataRequestedAsync(char* buffer, int size,
                                   std::function<void(int)> done) override;
  // Keeps the code; a later code replaces an earlier one.
  void OnResponseCodeReceived(int http_code) override;
  // Ignored.
  void OnResponseHeaderReceived(std::string name, std::string value) override;
  // Keeps the chunks in arrival order; never cancels.
  bool OnResponseDataChunkReceived(ChunkedBuffer chunk) override;
  // Calls `done` at once.
  void FlushReceivedDataChunksAsync(std::function<void()> done) override;
  // Joins the chunks and calls the four-argument OnResponseComplete.
  void OnResponseComplete(zelto::ds::Status transport_status) override;
  // The network delegate's answer, asked now.
  bool IsOnline() override;

  // The subclass's handling of the finished exchange: the host's transport
  // status, the last response code (0 when none came) and the reply.
  virtual void OnResponseComplete(zelto::ds::Status status, int http_code,
                                  std::string body) = 0;

  // The values that the request carries and that must never be logged: its
  // credentials, tokens and keys (set by ExecuteRequest, from the request's
  // header values, URL query and the secrets its builder names for the
  // body). Empty values are ignored.
  void set_sent_secrets(std::vector<std::string> secrets);

  static constexpr int kMaxReplyBytes = 64 * 1024;

 protected:
  // Both pointers are borrowed and must stay valid for the delegate's life.
  PostHttpDelegate(NetworkDelegate* network_delegate,
                   MetricsDelegate* metrics_delegate, std::string request_data);

  NetworkDelegate* network_delegate() const { return network_delegate_; }
  MetricsDelegate* metrics_delegate() const { return metrics_delegate_; }

  // `reply` as it may be logged: every sent secret replaced by "<redacted>",
  // then `mask` applied (MaskSecretsInReply by default), then cut by
  // CutForLog (secret_masking.h).
  std::string LoggableReply(
      const std::string& reply,
      std::string (*mask)(const std::string&) = nullptr) const;

 private:
  NetworkDelegate* const network_delegate_;
  MetricsDelegate* const metrics_delegate_;
  const std::string request_data_;
  // Made at the first chunk: most replies of the push services have no body,
  // and an empty queue still allocates.
  std::optional<ChunkedBuffer> response_chunks_;
  int32_t http_code_ = 0;
  int64_t response_size_ = 0;
  bool reply_too_large_ = false;
  std::vector<std::string> sent_secrets_;
};

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn

#endif  // QUARN_INVALIDATIONS_POST_HTTP_DELEGATE_H_
