/*
 * Builds the delegate of an acknowledgement request. AckDelegate is a ReplyDelegate with no
 * results, so its ParseReply only maps the HTTP code to a status and logs a refusal. ReplyDelegate
 * then passes that status to the callback, and a failed transport status skips ParseReply
 * entirely.
 */
#include "invalidations/reply_delegate.h"

#include "client/base/logging.h"
#include "invalidations/hollyrun_status.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

using zelto::ds::Status;

class AckDelegate : public ReplyDelegate<> {
 public:
  AckDelegate(KpmImplementationType type, NetworkDelegate* network_delegate,
              MetricsDelegate* metrics_delegate, std::string body,
              Callback callback)
      : ReplyDelegate(network_delegate, metrics_delegate, std::move(body),
                      std::move(callback)),
        type_(type) {}

 private:
  // The reply body never affects the result; it is read only for the error line.
  Status ParseReply(int http_code, const std::string& body) override {
    const Status mapped = GetAndRecordStatusFromHollyrunHttpCode(
        "Ack", type_, http_code, network_delegate(), metrics_delegate());
    if (mapped != zelto::ds::SUCCESS) {
      QUARN_LOG_ERROR("Ack failure %s %s",
                      zelto::ds::Status_Name(mapped).c_str(),
                      LoggableReply(body).c_str());
    }
    return mapped;
  }

  // Passed with "Ack" so the mapping records the code under this implementation type.
  const KpmImplementationType type_;
};

}  // namespace

// The caller owns the returned delegate; the two delegate pointers stay borrowed.
std::unique_ptr<HttpDelegate> MakeAckDelegate(
    KpmImplementationType type, NetworkDelegate* network_delegate,
    MetricsDelegate* metrics_delegate, std::string body,
    std::function<void(Status)> callback) {
  return std::make_unique<AckDelegate>(type, network_delegate, metrics_delegate,
                                       std::move(body), std::move(callback));
}

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
