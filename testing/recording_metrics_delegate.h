// A MetricsDelegate that records every failed check reported to it.
//
//   quarn::testing::RecordingMetricsDelegate metrics;
//   QUARN_CHECK(&metrics, false);
//   EXPECT_EQ(metrics.Assertions().size(), 1u);
#ifndef QUARN_TESTING_RECORDING_METRICS_DELEGATE_H_
#define QUARN_TESTING_RECORDING_METRICS_DELEGATE_H_

#include <functional>
#include <mutex>
#include <vector>

#include "client/base/location.h"
#include "client/common/metrics_delegate.h"

namespace quarn {
namespace testing {

// Thread-safe: checks may fail on any thread.
class RecordingMetricsDelegate : public MetricsDelegate {
 public:
  void RecordAssertion(const Location& location) override;

  // Copies of the reported locations, in order.
  std::vector<Location> Assertions() const;

  // Runs `callback` on each report, after it is recorded and before
  // RecordAssertion returns; lets a test see what had happened by then.
  void OnAssertion(std::function<void(const Location&)> callback);

 private:
  mutable std::mutex mutex_;
  std::vector<Location> assertions_;
  std::function<void(const Location&)> on_assertion_;
};

}  // namespace testing
}  // namespace quarn

#endif  // QUARN_TESTING_RECORDING_METRICS_DELEGATE_H_
