/*
 * Tests OneShotTimer by posting to a fake executor driven by a fake clock, then checking the
 * executor's recorded delays and locations and advancing time to run the posted closures. The
 * cases cover dropped requests while pending, rescheduling from inside the closure, truncation of
 * the delay to 32 bits, a closure outliving its timer, and an empty closure.
 */
#include "client/base/one_shot_timer.h"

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

// One static Location is shared by every post, so its function name can be checked on the
// executor's records.
const Location& Here() {
  static const Location location("Poll", __FILE__, "one_shot_timer_test.cc", 3);
  return location;
}

class OneShotTimerTest : public ::testing::Test {
 protected:
  FakeClock clock_;
  FakeTaskExecutor executor_{&clock_};
  OneShotTimer timer_{&executor_};
  int runs_ = 0;
};

TEST_F(OneShotTimerTest, DropsRequestsWhilePending) {
  timer_.ScheduleOnce(100, Here(), [this] { ++runs_; });
  // Dropped because the first request is still pending: no 50 ms post appears, and runs_ would
  // jump by 100 if it ran.
  timer_.ScheduleOnce(50, Here(), [this] { runs_ += 100; });
  EXPECT_THAT(executor_.posted_delays(), ElementsAre(100u));
  EXPECT_STREQ(executor_.posted()[0].location.function, "Poll");

  // At 99 ms the 100 ms closure has not run; one more millisecond runs it exactly once.
  executor_.AdvanceBy(99);
  EXPECT_EQ(runs_, 0);
  executor_.AdvanceBy(1);
  EXPECT_EQ(runs_, 1);

  // Idle again: the next request is accepted.
  timer_.ScheduleOnce(20, Here(), [this] { ++runs_; });
  EXPECT_EQ(executor_.AdvanceBy(20), 1u);
  EXPECT_EQ(runs_, 2);
}

TEST_F(OneShotTimerTest, ClosureMayScheduleTheNextRun) {
  std::function<void()> poll = [&] {
    ++runs_;
    // This works only because pending is cleared before the closure runs: runs 1 and 2 reschedule,
    // and run 3 stops, giving three 10 ms posts.
    if (runs_ < 3) timer_.ScheduleOnce(10, Here(), poll);
  };
  timer_.ScheduleOnce(10, Here(), poll);
  executor_.AdvanceBy(100);
  EXPECT_EQ(runs_, 3);
  EXPECT_THAT(executor_.posted_delays(), ElementsAre(10u, 10u, 10u));
}

TEST_F(OneShotTimerTest, ExecutorGetsTheLow32BitsOfTheDelay) {
  const struct {
    int64_t delay_ms;
    uint32_t expected;
  } kCases[] = {
      {0, 0u},
      {4294967295LL, 4294967295u},
      {-1, 4294967295u},
      {4294967296LL + 5, 5u},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.delay_ms);
    // Each case needs a fresh executor and timer, because a pending request on one timer would
    // drop every later case.
    FakeTaskExecutor executor(&clock_);
    OneShotTimer timer(&executor);
    timer.ScheduleOnce(c.delay_ms, Here(), [] {});
    EXPECT_THAT(executor.posted_delays(), ElementsAre(c.expected));
  }
}

TEST_F(OneShotTimerTest, PendingClosureOutlivesTheTimer) {
  {
    OneShotTimer timer(&executor_);
    timer.ScheduleOnce(10, Here(), [this] { ++runs_; });
  }
  // The posted closure holds only the shared flags and the caller's closure, so destroying the
  // timer does not stop it.
  executor_.AdvanceBy(10);
  EXPECT_EQ(runs_, 1);
}

TEST_F(OneShotTimerTest, EmptyClosureThrowsWhenRunAndLeavesTheTimerIdle) {
  timer_.ScheduleOnce(10, Here(), Closure());
  // The pending flag is cleared before the empty closure throws, so the timer accepts the next
  // request.
  EXPECT_THROW(executor_.AdvanceBy(10), std::bad_function_call);
  timer_.ScheduleOnce(10, Here(), [this] { ++runs_; });
  executor_.AdvanceBy(10);
  EXPECT_EQ(runs_, 1);
}

}  // namespace
}  // namespace quarn
