/*
 * Records failed-check locations under a mutex and hands each one to an optional test callback.
 * RecordAssertion copies the callback while locked and calls it after unlocking, so the callback
 * may call Assertions or OnAssertion without deadlocking.
 */
#include "testing/recording_metrics_delegate.h"

#include <utility>

namespace quarn {
namespace testing {

void RecordingMetricsDelegate::RecordAssertion(const Location& location) {
  std::function<void(const Location&)> callback;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    assertions_.push_back(location);
    callback = on_assertion_;
  }
  if (callback) callback(location);
}

std::vector<Location> RecordingMetricsDelegate::Assertions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return assertions_;
}

void RecordingMetricsDelegate::OnAssertion(
    std::function<void(const Location&)> callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  on_assertion_ = std::move(callback);
}

}  // namespace testing
}  // namespace quarn
