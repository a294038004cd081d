/*
 * Checks RepeatingTimer against a fake clock and a fake executor that records each posted task and
 * its delay. The tests cover when runs happen and that the next run is posted before the closure
 * is called. They also check that destroying the timer stops its tasks, and what an empty closure
 * does.
 */
#include "client/base/repeating_timer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "testing/fake_clock.h"
#include "testing/fake_task_executor.h"

namespace quarn {
namespace {

using ::testing::ElementsAre;
using testing::FakeClock;
using testing::FakeTaskExecutor;

const Location& Here() {
  static const Location location("Ping", __FILE__, "repeating_timer_test.cc",
                                 5);
  return location;
}

class RepeatingTimerTest : public ::testing::Test {
 protected:
  FakeClock clock_;
  FakeTaskExecutor executor_{&clock_};
  int runs_ = 0;
};

TEST_F(RepeatingTimerTest, StartRunsNowAndThenEveryPeriod) {
  RepeatingTimer timer(&executor_);
  size_t posted_when_run = 0;
  timer.Start(5000, Here(), [&] {
    ++runs_;
    posted_when_run = executor_.posted().size();
  });
  EXPECT_THAT(executor_.posted_delays(), ElementsAre(0u, 5000u));
  EXPECT_STREQ(executor_.posted()[1].location.function, "Ping");

  EXPECT_EQ(executor_.RunUntilIdle(), 1u);
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(executor_.posted().size(), 2u);  // the immediate run posts nothing

  executor_.AdvanceBy(4999);
  EXPECT_EQ(runs_, 1);
  executor_.AdvanceBy(1);
  EXPECT_EQ(runs_, 2);
  EXPECT_EQ(posted_when_run, 3u);  // the next run was posted before the call
  EXPECT_THAT(executor_.posted_delays(), ElementsAre(0u, 5000u, 5000u));

  // From 5000 to 15000 the runs at 10000 and 15000 happen, four in all, and the run due at 20000
  // is left pending.
  executor_.AdvanceBy(10000);
  EXPECT_EQ(runs_, 4);
  EXPECT_EQ(executor_.PendingCount(), 1u);
}

TEST_F(RepeatingTimerTest, StartAfterPeriodWaitsOnePeriodFirst) {
  RepeatingTimer timer(&executor_);
  timer.StartAfterPeriod(5000, Here(), [this] { ++runs_; });
  EXPECT_THAT(executor_.posted_delays(), ElementsAre(5000u));
  executor_.AdvanceBy(5000);
  EXPECT_EQ(runs_, 1);
}

TEST_F(RepeatingTimerTest, DestroyingTheTimerCancelsItsClosures) {
  {
    RepeatingTimer timer(&executor_);
    timer.Start(100, Here(), [this] { ++runs_; });
  }
  // The cancelled tasks are still taken from the queue, so nothing stays pending, but they do
  // nothing. None posts a follow-up, so the recorded posts stay at the two that Start made.
  executor_.AdvanceBy(1000);
  EXPECT_EQ(runs_, 0);
  EXPECT_EQ(executor_.PendingCount(), 0u);
  EXPECT_EQ(executor_.posted().size(), 2u);
}

TEST_F(RepeatingTimerTest, EmptyClosureFailsOncePerPeriod) {
  RepeatingTimer timer(&executor_);
  timer.StartAfterPeriod(100, Here(), Closure());
  // Calling the empty Closure throws std::bad_function_call out of the run, after ScheduleNext has
  // already posted the next one.
  EXPECT_THROW(executor_.RunNext(), std::bad_function_call);
  EXPECT_EQ(executor_.PendingCount(), 1u);  // the next run was posted first
  EXPECT_THROW(executor_.RunNext(), std::bad_function_call);
  EXPECT_EQ(executor_.PendingCount(), 1u);
}

}  // namespace
}  // namespace quarn
