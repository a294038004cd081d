// The connection manager's topic operations: the paced queue and the request
// to the topic service (declared in kpm.h).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "client/base/logging.h"
#include "client/base/scope_guard.h"
#include "client/base/url.h"
#include "client/common/check.h"
#include "client/common/request_context.h"
#include "invalidations/execute_request.h"
#include "invalidations/hollyrun_status.h"
#include "invalidations/kpm.h"
#include "invalidations/parse_json.h"
#include "invalidations/post_http_delegate.h"
#include "invalidations/reply_delegate.h"
#include "invalidations/reply_text.h"
#include "invalidations/secret_masking.h"

namespace quarn {
namespace invalidations {
namespace {

using zelto::ds::Status;

// `topic` as one path segment: percent-escaped so that it cannot add a
// segment, a query or a fragment, and "." or ".." (which a client would
// resolve away) with their dots escaped too.
std::string EscapePathSegment(const std::string& topic) {
  if (topic == "." || topic == "..") {
    std::string escaped;
    for (size_t i = 0; i < topic.size(); ++i) escaped += "%2E";
    return escaped;
  }
  return UrlEscape(topic);
}

// The reply of one topic operation, turned into its status.
class ZandorSubscriptionDelegate : public internal::ReplyDelegate<> {
 public:
  ZandorSubscriptionDelegate(NetworkDelegate* network_delegate,
                             MetricsDelegate* metrics_delegate,
                             std::string body,
                             KpmImplementationType kpm_implementation_type,
                             Callback callback)
      : ReplyDelegate(network_delegate, metrics_delegate, std::move(body),
                      std::move(callback)),
        kpm_implementation_type_(kpm_implementation_type) {}

 private:
  Status ParseReply(int http_code, const std::string& body) override {
    const Status mapped = internal::GetAndRecordStatusFromHollyrunHttpCode(
        "ZandorSubscriptionDelegate", kpm_implementation_type_, http_code,
        network_delegate(), metrics_delegate());
    // The service may echo the request's tokens: replies are logged masked.
    if (mapped != zelto::ds::SUCCESS) {
      QUARN_LOG_ERROR("Zandor subscription failed with error code %d %s",
                      http_code, LoggableReply(body).c_str());
      return mapped;
    }
    // Only whether the reply parses matters; its content is not read.
    Json::Value reply;
    if (!internal::ParseJson(body, &reply)) {
      QUARN_LOG_ERROR("Failed to parse Zandor subscription json: %s",
                      LoggableReply(body).c_str());
      return zelto::ds::INVALID_ARGUMENT;
    }
    return zelto::ds::SUCCESS;
  }

  const KpmImplementationType kpm_implementation_type_;
};

}  // namespace

void KPM::Subscribe(const std::string& access_token,
                    const std::string& subscriber_token,
                    const std::string& topic, const StatusCallback& callback) {
  QueueOperation(SubscriptionType::SUBSCRIBE, access_token, subscriber_token,
                 topic, callback);
}

void KPM::Unsubscribe(const std::string& access_token,
                      const std::string& subscriber_token,
                      const std::string& topic,
                      const StatusCallback& callback) {
  QueueOperation(SubscriptionType::UNSUBSCRIBE, access_token, subscriber_token,
                 topic, callback);
}

void KPM::QueueOperation(SubscriptionType type, const std::string& access_token,
                         const std::string& subscriber_token,
                         const std::string& topic,
                         const StatusCallback& callback) {
  const bool was_in_progress = operation_in_progress_;
  operation_in_progress_ = true;
  pending_operations_.push_back(
      [this, type, access_token, subscriber_token, topic, callback](bool run) {
        SubscribeInternal(run, type, access_token, subscriber_token, topic,
                          callback);
      });
  // An operation in flight, or a token wait, moves the queue on by itself.
  if (!was_in_progress) RequestToken();
}

void KPM::RequestToken() {
  const uint64_t step = operation_steps_;
  LivenessWatcher alive = liveness_.Watch();
  // The executor refused the bucket's wait: no token will come, so the queue
  // waits for the next request to ask again, as after a failure.
  OnThrow restore([this, &alive, step] {
    if (alive.IsAlive() && operation_steps_ == step) {
      operation_in_progress_ = false;
    }
  });
  token_bucket_->GetToken(liveness_.Guard([this] { RunNextOperation(); }));
}

void KPM::RunNextOperation() {
  ++operation_steps_;
  operation_in_progress_ = false;
  if (pending_operations_.empty()) return;
  std::function<void(bool)> operation = std::move(pending_operations_.back());
  pending_operations_.pop_back();
  operation_in_progress_ = true;
  const uint64_t step = operation_steps_;
  LivenessWatcher alive = liveness_.Watch();
  // The host refused the request by throwing. Unless it completed the
  // request first, nothing will end this operation and move the queue on.
  OnThrow restore([this, &alive, step] {
    if (alive.IsAlive() && operation_steps_ == step) {
      operation_in_progress_ = false;
    }
  });
  operation(/*run=*/true);
}

void KPM::OnOperationDone(Status status, StatusCallback callback) {
  ++operation_steps_;
  LivenessWatcher alive = liveness_.Watch();
  if (status == zelto::ds::SUCCESS) {
    // operation_in_progress_ stays set through the wait for the next token.
    const auto next = [this] {
      token_bucket_->IncreaseCapacity();
      RequestToken();
    };
    // The operation succeeded all the same, even if the callback throws: the
    // queue must not stall.
    const std::exception_ptr error = CallCatching([&] { callback(status); });
    // The callback may have destroyed the manager.
    if (alive.IsAlive()) next();
    if (error) std::rethrow_exception(error);
    return;
  }
  // Nothing asks for a token: the waiting operations stay queued until the
  // next request asks for one.
  operation_in_progress_ = false;
  const std::exception_ptr error = CallCatching([&] { callback(status); });
  if (alive.IsAlive()) token_bucket_->DecreaseCapacity();
  if (error) std::rethrow_exception(error);
}

void KPM::FlushPendingOperations() {
  // Only the operations waiting now: one that a callback queues while they are
  // cancelled waits for its token, instead of being cancelled in turn (which
  // would never end for a caller that queues again on CANCELLED).
  std::deque<std::function<void(bool)>> cancelled;
  cancelled.swap(pending_operations_);
  LivenessWatcher alive = liveness_.Watch();
  // Those not yet cancelled wait again, older than anything queued meanwhile.
  OnThrow restore([this, &alive, &cancelled] {
    if (alive.IsAlive()) {
      pending_operations_.insert(pending_operations_.begin(),
                                 std::make_move_iterator(cancelled.begin()),
                                 std::make_move_iterator(cancelled.end()));
    }
  });
  while (!cancelled.empty()) {
    std::function<void(bool)> operation = std::move(cancelled.back());
    cancelled.pop_back();
    operation(/*run=*/false);
    // The callback may have destroyed the manager.
    if (!alive.IsAlive()) return;
  }
}

void KPM::SubscribeInternal(bool run, SubscriptionType type,
                            const std::string& access_token,
                            const std::string& subscriber_token,
                            const std::string& topic,
                            const StatusCallback& callback) {
  if (!run) {
    callback(zelto::ds::CANCELLED);
    return;
  }
  QUARN_CHECK(metrics_delegate_, type == SubscriptionType::SUBSCRIBE ||
                                     type == SubscriptionType::UNSUBSCRIBE);
  const bool subscribe = type == SubscriptionType::SUBSCRIBE;
  const bool my_zelto = topic == internal::kMyZeltoTopic;

  // The subscriber token and the topic come from the caller: escaped so that
  // neither can change the request's path, query or body. Letters, digits
  // and '-' go out as they are.
  RequestContext request;
  request.http_method = subscribe ? POST : DELETE;
  request.url = zandor_base_uri_ + "/v1/perusertopics/" + authorized_entity_ +
                "/rel/topics/";
  if (!subscribe) request.url += EscapePathSegment(topic);
  request.url += '?';
  if (!subscribe && !my_zelto) request.url += "subscription.is_public=true&";
  // Carries the subscriber token: never logged.
  request.url += "subscriber_token=" + UrlEscape(subscriber_token);

  // Not strict JSON (single quotes); this is what the service reads.
  std::string body;
  if (subscribe) {
    body = "{'public_topic_name': '";
    internal::AppendQuoted(topic, &body);
    body += my_zelto ? "'}" : "', 'is_public': true}";
    request.has_body_data_sender = true;
    request.request_body_size = static_cast<int64_t>(body.size());
  }
  request.headers.emplace_back("Content-Type", "application/json");
  request.headers.emplace_back("Authorization", "OAuth " + access_token);

  internal::ExecuteRequest(http_client_, std::move(request),
                           std::make_unique<ZandorSubscriptionDelegate>(
                               network_delegate_, metrics_delegate_,
                               std::move(body), implementation_type_,
                               liveness_.Guard([this, callback](Status status) {
                                 OnOperationDone(status, callback);
                               })),
                           liveness_.Watch(), /*body_secrets=*/{});
}

}  // namespace invalidations
}  // namespace quarn
