// The shape shared by the one-shot requests of the push road (token,
// check-in, registration, acknowledgement, topic operations): one reply
// becomes one call of the caller's callback.
//
//   class TokenDelegate : public ReplyDelegate<KpmToken> {
//    public:
//     using ReplyDelegate::ReplyDelegate;
//    private:
//     zelto::ds::Status ParseReply(int http_code, const std::string& body,
//                                  KpmToken* token) override { ... }
//   };
//
// A failed transport status reaches the callback unchanged, without a look at
// the reply. Otherwise the subclass's ParseReply reads the code and the reply
// (and logs what it refuses); its status goes to the callback, with the
// results it filled in on success and value-initialised (empty) results on
// any failure.
#ifndef QUARN_INVALIDATIONS_REPLY_DELEGATE_H_
#define QUARN_INVALIDATIONS_REPLY_DELEGATE_H_

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "client/common/http_delegate.h"
#include "client/common/metrics_delegate.h"
#include "client/proto/invalidations.pb.h"
#include "dataservice/proto/status.pb.h"
#include "invalidations/network_delegate.h"
#include "invalidations/post_http_delegate.h"

namespace quarn {
namespace invalidations {
namespace internal {

template <typename... Results>
class ReplyDelegate : public PostHttpDelegate {
 public:
  using Callback = std::function<void(zelto::ds::Status, const Results&...)>;

  // Both pointers are borrowed and must stay valid for the delegate's life.
  ReplyDelegate(NetworkDelegate* network_delegate,
                MetricsDelegate* metrics_delegate, std::string request_data,
                Callback callback)
      : PostHttpDelegate(network_delegate, metrics_delegate,
                         std::move(request_data)),
        callback_(std::move(callback)) {}

  using PostHttpDelegate::OnResponseComplete;
  void OnResponseComplete(zelto::ds::Status status, int http_code,
                          std::string body) final {
    std::tuple<Results...> results;
    if (status == zelto::ds::SUCCESS) {
      status = std::apply(
          [&](Results&... out) { return ParseReply(http_code, body, &out...); },
          results);
      if (status != zelto::ds::SUCCESS) results = std::tuple<Results...>();
    }
    std::apply([&](const Results&... out) { callback_(status, out...); },
               results);
  }

 protected:
  // The status of a reply that arrived (`http_code`, `body`), filling in the
  // results when it is SUCCESS.
  virtual zelto::ds::Status ParseReply(int http_code, const std::string& body,
                                       Results*... results) = 0;

 private:
  Callback callback_;
};

// The delegate of an acknowledgement: the status that the code maps to
// (GetAndRecordStatusFromHollyrunHttpCode, as "Ack" of `type`), with the error
// line "Ack failure <status> <reply>" when it is not SUCCESS.
std::unique_ptr<HttpDelegate> MakeAckDelegate(
    KpmImplementationType type, NetworkDelegate* network_delegate,
    MetricsDelegate* metrics_delegate, std::string body,
    std::function<void(zelto::ds::Status)> callback);

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn

#endif  // QUARN_INVALIDATIONS_REPLY_DELEGATE_H_
