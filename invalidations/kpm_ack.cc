// The connection manager's acknowledgement of received messages and their
// delivery (declared in kpm.h).

#include <cstdint>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/base/logging.h"
#include "client/base/scope_guard.h"
#include "client/common/check.h"
#include "invalidations/kpm.h"
#include "invalidations/parse_json.h"
#include "invalidations/reply_text.h"

namespace quarn {
namespace invalidations {
namespace {

using zelto::ds::Status;

constexpr char kComplianceTitle[] = "SYNC_WITH_EMM";
constexpr char kComplianceTopic[] = "/topics/private/compliance";

// The change-log version that the data's member "version" (null: none)
// announces, plus one; 0 with an error line when it announces none.
int64_t VersionFromMember(const Json::Value* member) {
  // An array or object has no text form; it counts as a missing member.
  std::string text;
  internal::ReadText(member, &text);
  int64_t value = 0;
  // Plus one would overflow INT64_MAX.
  if (internal::ParseDecimal(text, &value) &&
      value != std::numeric_limits<int64_t>::max()) {
    return value + 1;
  }
  QUARN_LOG_ERROR("Notification didn't contain change log, using 0");
  return 0;
}

}  // namespace

void KPM::OnNotification(const std::shared_ptr<const AckRoute>& route,
                         const std::string& message_id,
                         const std::string& topic, const Json::Value& data) {
  QUARN_CHECK(metrics_delegate_, !message_id.empty());
  QUARN_CHECK(metrics_delegate_, !topic.empty());
  QUARN_CHECK(metrics_delegate_, !data.empty());
  enum { kTitle, kVersion };
  static constexpr std::string_view kNames[] = {"title", "version"};
  const Json::Value* members[std::size(kNames)] = {};
  internal::FindMembers(data, kNames, members);
  const bool compliance = internal::IsString(members[kTitle], kComplianceTitle);
  const int64_t version = VersionFromMember(members[kVersion]);
  if (ack_in_progress_) {
    pending_acks_.push_back(PendingAck{
        route, message_id, compliance ? kComplianceTopic : topic, version});
    return;
  }
  AckChange(route, message_id, compliance ? kComplianceTopic : topic, version);
}

void KPM::AckChange(const std::shared_ptr<const AckRoute>& route,
                    const std::string& message_id, std::string topic,
                    int64_t version) {
  ack_in_progress_ = true;
  if (!kpm_implementation_->CanReuseAuthData(route->auth_data)) {
    QUARN_LOG_ERROR("KPM ack failure: auth data is not valid");
    OnAckDone(zelto::ds::AUTH_ERROR, topic, version, route);
    return;
  }
  LivenessWatcher alive = liveness_.Watch();
  // No acknowledgement was started, so none will complete and drive the
  // queue: end it here as a failed one would.
  OnThrow restore([this, &alive] {
    if (alive.IsAlive()) {
      ack_in_progress_ = false;
      DropPendingAcks();
    }
  });
  // The completion owns what it delivers, in one allocation.
  kpm_implementation_->Ack(
      route->auth_data, message_id,
      liveness_.Guard(
          [this, route, topic = std::move(topic), version](Status status) {
            OnAckDone(status, topic, version, route);
          }));
}

void KPM::OnAckDone(Status status, const std::string& topic, int64_t version,
                    std::shared_ptr<const AckRoute> route) {
  LivenessWatcher alive = liveness_.Watch();
  // The flag stays set while the callback runs, so that a message arriving
  // meanwhile waits its turn.
  // Should the host fail to take this notification, the acknowledgement is
  // over all the same. The waiting ones go on as if it had returned (or they
  // would wait, unacknowledged, until some later reconnect), and the
  // exception propagates once the next one is under way.
  const std::exception_ptr callback_error = CallCatching(
      [&] { route->notification_callback(status, topic, version); });
  // The callback may have destroyed the manager.
  if (alive.IsAlive()) {
    ack_in_progress_ = false;
    if (status != zelto::ds::SUCCESS) DropPendingAcks();
    if (!pending_acks_.empty()) {
      PendingAck next = std::move(pending_acks_.back());
      pending_acks_.pop_back();
      auto start_next = [&] {
        AckChange(next.route, next.message_id, std::move(next.topic),
                  next.version);
      };
      if (!callback_error) {
        start_next();
        return;
      }
      // AckChange has ended the queue if `next` threw; the callback's
      // exception is the one the host hears of.
      CallCatching(start_next);
    }
  }
  if (callback_error) std::rethrow_exception(callback_error);
}

void KPM::DropPendingAcks() {
  // Moved out first: destroying an entry must not meet a half-cleared queue.
  std::vector<PendingAck> dropped;
  dropped.swap(pending_acks_);
}

}  // namespace invalidations
}  // namespace quarn
