/*
 * Checks the run order of FakeTaskExecutor and how it moves the FakeClock. Each closure logs its
 * name and the virtual milliseconds since the clock's start.
 */
#include "testing/fake_task_executor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/base/clock.h"
#include "testing/fake_clock.h"

namespace quarn {
namespace testing {
namespace {

using ::testing::ElementsAre;

const Location& Here() {
  static const Location location("Test", __FILE__, "fake_task_executor_test.cc",
                                 1);
  return location;
}

int64_t ElapsedMs() {
  // Subtracts the FakeClock's starting reading, so elapsed time counts from zero.
  return SteadyTimeMs() - FakeClock::kInitialSteadyNanos / 1000000;
}

TEST(FakeTaskExecutorTest, RunsDueClosuresInDeadlineThenPostingOrder) {
  FakeClock clock;
  FakeTaskExecutor executor(&clock);
  std::vector<std::string> runs;
  auto record = [&](std::string name) {
    return [&runs, name] {
      runs.push_back(name + "@" + std::to_string(ElapsedMs()));
    };
  };
  executor.ScheduleWork(30, Here(), record("c"));
  executor.ScheduleWork(10, Here(), record("a"));
  executor.ScheduleWork(10, Here(), record("b"));
  executor.ScheduleWork(0, Here(), [&] {
    runs.push_back("now");
    executor.ScheduleWork(0, Here(), record("posted-now"));
  });
  EXPECT_EQ(executor.PendingCount(), 4u);

  // Only the zero-delay closures run here, including the one posted from inside a closure, because
  // RunUntilIdle looks again after each run.
  EXPECT_EQ(executor.RunUntilIdle(), 2u);  // time stands still
  EXPECT_THAT(runs, ElementsAre("now", "posted-now@0"));
  // Runs a and b at 10 in posting order. The closure due at 30 stays pending, and the clock ends
  // at 25.
  EXPECT_EQ(executor.AdvanceBy(25), 2u);
  EXPECT_EQ(ElapsedMs(), 25);
  EXPECT_TRUE(executor.RunNext());
  EXPECT_FALSE(executor.RunNext());
  EXPECT_THAT(runs, ElementsAre("now", "posted-now@0", "a@10", "b@10", "c@30"));
  EXPECT_THAT(executor.posted_delays(), ElementsAre(30u, 10u, 10u, 0u, 0u));
}

TEST(FakeTaskExecutorTest, RunNextDoesNotMoveTheClockBack) {
  FakeClock clock;
  FakeTaskExecutor executor(&clock);
  executor.ScheduleWork(10, Here(), [] {});
  // The clock is already past the 10 ms deadline, so RunNext runs the closure without moving time.
  clock.AdvanceMs(50);
  EXPECT_TRUE(executor.RunNext());
  EXPECT_EQ(ElapsedMs(), 50);
}

}  // namespace
}  // namespace testing
}  // namespace quarn
