// The collaborators that every test of the push road builds around the object
// under test, in one fixture:
//
//   class KpmTest : public quarn::testing::PushTestFixture {
//    protected:
//     void Build() {
//       kpm_ = std::make_unique<KPM>(..., &network_, &metrics_, &executor_,
//                                    &http_, ...);
//     }
//     std::unique_ptr<KPM> kpm_;  // declared after them, destroyed first
//   };
//
// The recording instrumentation is made first and destroyed last, so that it
// sees every line written while the others are built and torn down.
#ifndef QUARN_TESTING_PUSH_PUSH_TEST_FIXTURE_H_
#define QUARN_TESTING_PUSH_PUSH_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fake_clock.h"
#include "testing/fake_task_executor.h"
#include "testing/push/recording_network_delegate.h"
#include "testing/recording_instrumentation.h"
#include "testing/recording_metrics_delegate.h"
#include "testing/scripted_http_client.h"

namespace quarn {
namespace testing {

class PushTestFixture : public ::testing::Test {
 protected:
  // `online`: the network delegate's first answer.
  explicit PushTestFixture(bool online = true)
      : executor_(&clock_), network_(online) {}

  // The messages of every line written so far.
  std::vector<std::string> Messages() {
    return instrumentation_.provider().Messages();
  }

  ScopedRecordingInstrumentation instrumentation_;
  FakeClock clock_;
  FakeTaskExecutor executor_;  // runs on clock_
  RecordingNetworkDelegate network_;
  RecordingMetricsDelegate metrics_;
  ScriptedHttpClient http_;
};

}  // namespace testing
}  // namespace quarn

#endif  // QUARN_TESTING_PUSH_PUSH_TEST_FIXTURE_H_
