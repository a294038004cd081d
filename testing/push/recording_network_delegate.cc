/*
 * Answers IsOnline from a settable flag and counts the queries and listen calls. It also keeps
 * reported HTTP errors in order and holds one status listener, which SetOnline notifies.
 */
#include "testing/push/recording_network_delegate.h"

namespace quarn {
namespace testing {

RecordingNetworkDelegate::RecordingNetworkDelegate(bool online)
    : online_(online) {}

bool RecordingNetworkDelegate::IsOnline() {
  ++is_online_calls_;
  return online_;
}

void RecordingNetworkDelegate::RecordHollyrunHttpError(
    KpmImplementationType kpm_implementation_type, int32_t http_code) {
  http_errors_.push_back(HttpError{kpm_implementation_type, http_code});
}

void RecordingNetworkDelegate::ListenForNetworkStatusChange(
    const NetworkStatusCallback& callback) {
  ++listen_calls_;
  // A new listener replaces the previous one. When report_at_once_ is set, it also hears the
  // current state right away.
  listener_ = callback;
  if (report_at_once_ && listener_) {
    // Call a copy: the listener may replace itself while it runs.
    NetworkStatusCallback listener = listener_;
    listener(online_);
  }
}

void RecordingNetworkDelegate::SetOnline(bool online) {
  online_ = online;
  if (listener_) {
    // A copy is called here for the same reason as in ListenForNetworkStatusChange. The listener
    // hears the value even when it did not change.
    NetworkStatusCallback listener = listener_;
    listener(online);
  }
}

std::ostream& operator<<(std::ostream& out,
                         const RecordingNetworkDelegate::HttpError& error) {
  return out << "{" << KpmImplementationType_Name(error.type) << ", "
             << error.http_code << "}";
}

}  // namespace testing
}  // namespace quarn
