/*
 * Drives ExponentialBackoff on a fake clock and a fake executor that records each posted delay, so
 * every computed delay is checked exactly as the executor receives it. A table of cases traces
 * growth, damping of quick retries, the limit, degenerate multipliers, wrap-around and sums beyond
 * int64. Other tests check Schedule before any computation, Reset, retries chained on virtual time
 * and the fine-level log line.
 */
#include "client/base/exponential_backoff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "client/base/logging.h"
#include "testing/fake_clock.h"
#include "testing/fake_task_executor.h"
#include "testing/recording_instrumentation.h"

namespace quarn {
namespace {

using ::testing::ElementsAre;
using testing::FakeClock;
using testing::FakeTaskExecutor;
using testing::ScopedRecordingInstrumentation;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
// Two seconds is past the 999 ms cutoff, so growth in those cases is not damped.
constexpr int64_t kTwoSeconds = 2000000;  // microseconds

// One static Location shared by every Schedule; its function name is checked in the posted task
// and in the log message.
const Location& Here() {
  static const Location location("RetryStart", __FILE__,
                                 "exponential_backoff_test.cc", 9);
  return location;
}

std::vector<int64_t> Repeat(size_t count, int64_t gap_us) {
  return std::vector<int64_t>(count, gap_us);
}

struct BackoffCase {
  const char* name;
  int64_t start_ms;
  int64_t limit_ms;
  int64_t multiplier;
  // Virtual time passing before each computation after the first.
  std::vector<int64_t> gaps_us;
  // The delay after each computation, as the back-off holds it.
  std::vector<int64_t> delays_ms;
};

// Each computation is followed by a Schedule; the executor must receive the
// delay just computed, as its low 32 bits.
TEST(ExponentialBackoffTest, ComputesTheDelaySequences) {
  // clang-format off
  const BackoffCase kCases[] = {
      {"two seconds apart", 1000, 60000, 2, Repeat(7, kTwoSeconds),
       {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}},
      {"100 ms apart", 1000, 60000, 2, Repeat(3, 100000),
       {1000, 1100, 1210, 1331}},
      // Each computation comes one delay after the previous one.
      {"each retry fails at once", 200, 3600000, 2,
       {200000, 240000, 300000, 400000, 600000, 900000, 1350000, 2700000,
        5400000},
       {200, 240, 300, 400, 600, 900, 1350, 2700, 5400, 10800}},
      {"e = 499 ms", 1000, 60000, 2, {499000}, {1000, 1500}},
      {"e = 500 ms", 1000, 60000, 2, {500000}, {1000, 1500}},
      {"e = 999 ms", 1000, 60000, 2, {999000}, {1000, 1500}},
      {"e just under 1000 ms", 1000, 60000, 2, {999999}, {1000, 1500}},
      {"e = 1000 ms", 1000, 60000, 2, {1000000}, {1000, 2000}},
      {"less than 1 ms apart", 1000, 60000, 2, {999, 0}, {1000, 1001, 1002}},
      {"multiplier 1", 1000, 60000, 1, Repeat(2, kTwoSeconds),
       {1000, 1001, 1002}},
      {"multiplier 0", 1000, 60000, 0, Repeat(2, kTwoSeconds),
       {1000, 1001, 1002}},
      {"negative multiplier", 1000, 60000, -3, Repeat(2, kTwoSeconds),
       {1000, 1001, 1002}},
      // (kMin - 1) * 1000 wraps to -1000 (no growth); times 1001 it wraps to
      // 2^63 - 1001, which takes the sum past the int64 range.
      {"multiplication wraps around", 1000, 60000, kMin,
       Repeat(2, kTwoSeconds), {1000, 1001, 60000}},
      {"start above the limit", 5000, 3000, 2, Repeat(2, kTwoSeconds),
       {5000, 3000, 3000}},
      {"start 0", 0, 60000, 2, Repeat(2, kTwoSeconds), {0, 0, 0}},
      {"start -1", -1, 60000, 2, Repeat(2, kTwoSeconds), {-1, 0, -1}},
      {"beyond 32 bits", (1LL << 32) + 7, 1LL << 40, 2,
       Repeat(1, kTwoSeconds), {(1LL << 32) + 7, (1LL << 33) + 14}},
      {"sum beyond int64 gives the limit", kMax - 1, kMax, 2,
       Repeat(1, kTwoSeconds), {kMax - 1, kMax}},
  };
  // clang-format on
  for (const BackoffCase& c : kCases) {
    // With multiplier 2 and start 1000, "100 ms apart" divides the growth of 1,000 by max(1000 /
    // 100, 2) = 10, giving 1100. "e = 500 ms" divides it by 2, giving 1500, and "e = 1000 ms"
    // skips the division, giving 2000. In "less than 1 ms apart", 999 µs counts as 0 ms, which is
    // raised to 1, so the growth is 1000 / 1000 = 1. In "start -1", the growth wraps to -1 and
    // counts as none, so the step of 1 gives 0, which the next computation treats as nothing
    // computed, returning -1.
    SCOPED_TRACE(c.name);
    // The first computation has no gap before it, so each case lists one more delay than gaps.
    ASSERT_EQ(c.gaps_us.size() + 1, c.delays_ms.size());
    FakeClock clock;
    FakeTaskExecutor executor(&clock);
    ExponentialBackoff backoff(c.start_ms, c.limit_ms, c.multiplier, &executor);
    std::vector<uint32_t> expected;
    for (size_t i = 0; i < c.delays_ms.size(); ++i) {
      // Virtual time passes before the computation, so the back-off's own timer measures exactly
      // the listed gap.
      if (i > 0) clock.AdvanceMicros(c.gaps_us[i - 1]);
      backoff.ComputeNextDelay();
      backoff.Schedule(Here(), [] {});
      // Truncating to 32 bits mirrors Schedule, so "beyond 32 bits" expects 7 and then 14 at the
      // executor.
      expected.push_back(static_cast<uint32_t>(c.delays_ms[i]));
    }
    EXPECT_EQ(executor.posted_delays(), expected);
  }
}

TEST(ExponentialBackoffTest, NegativeDelayReachesTheExecutorAsItsLow32Bits) {
  FakeClock clock;
  FakeTaskExecutor executor(&clock);
  ExponentialBackoff backoff(-1, 60000, 2, &executor);
  backoff.ComputeNextDelay();
  backoff.Schedule(Here(), [] {});
  // -1 as an unsigned 32-bit value is 2^32 - 1.
  EXPECT_THAT(executor.posted_delays(), ElementsAre(4294967295u));
}

TEST(ExponentialBackoffTest, ScheduleBeforeAnyComputationPostsWithDelay0) {
  FakeClock clock;
  FakeTaskExecutor executor(&clock);
  ExponentialBackoff backoff(1000, 60000, 2, &executor);
  int runs = 0;
  backoff.Schedule(Here(), [&runs] { ++runs; });
  EXPECT_THAT(executor.posted_delays(), ElementsAre(0u));
  EXPECT_STREQ(executor.posted()[0].location.function, "RetryStart");
  executor.RunUntilIdle();
  EXPECT_EQ(runs, 1);
}

TEST(ExponentialBackoffTest, ResetStartsOverFromTheStart) {
  FakeClock clock;
  FakeTaskExecutor executor(&clock);
  ExponentialBackoff backoff(1000, 60000, 2, &executor);
  // Three computations give 1000, 2000 and 4000, each two seconds after the previous one.
  for (int i = 0; i < 3; ++i) {
    backoff.ComputeNextDelay();
    clock.AdvanceMs(2000);
  }
  backoff.Schedule(Here(), [] {});
  // Reset sets the delay back to 0, which the next Schedule posts as is.
  backoff.Reset();
  backoff.Schedule(Here(), [] {});  // nothing computed since Reset
  backoff.ComputeNextDelay();
  backoff.Schedule(Here(), [] {});
  clock.AdvanceMs(2000);
  backoff.ComputeNextDelay();
  backoff.Schedule(Here(), [] {});
  EXPECT_THAT(executor.posted_delays(), ElementsAre(4000u, 0u, 1000u, 2000u));
}

TEST(ExponentialBackoffTest, RetriesRunOnTheVirtualClock) {
  FakeClock clock;
  FakeTaskExecutor executor(&clock);
  ExponentialBackoff backoff(200, 3600000, 2, &executor);
  std::vector<int64_t> run_at_ms;
  std::function<void()> retry = [&] {
    run_at_ms.push_back(clock.NowMs() -
                        FakeClock::kInitialSteadyNanos / 1000000);
    // Stopping after four runs ends the chain of retries.
    if (run_at_ms.size() < 4) {
      backoff.ComputeNextDelay();
      backoff.Schedule(Here(), retry);
    }
  };
  backoff.ComputeNextDelay();
  backoff.Schedule(Here(), retry);
  // Each retry computes as it runs, one delay after the previous computation, so growth is damped:
  // 200 / max(1000 / 200, 2) = 40 gives 240, then 240 / 4 = 60 gives 300, then 300 / 3 = 100 gives
  // 400.
  executor.AdvanceBy(10000);
  // 200, then +240, +300, +400: each retry fails at once.
  EXPECT_THAT(run_at_ms, ElementsAre(200, 440, 740, 1140));
}

TEST(ExponentialBackoffTest, ScheduleLogsNothingAtTheDefaultThreshold) {
  ScopedRecordingInstrumentation instrumentation;
  FakeClock clock;
  FakeTaskExecutor executor(&clock);
  ExponentialBackoff backoff(1000, 60000, 2, &executor);
  backoff.ComputeNextDelay();
  backoff.Schedule(Here(), [] {});
  // The fine-level line is below the default threshold, so no line reaches the provider.
  EXPECT_TRUE(instrumentation.provider().Lines().empty());
}

// The log site fixes its threshold on first use, so this runs in a fresh
// process (the threadsafe death-test style re-runs only this test).
TEST(ExponentialBackoffTest, ScheduleLogsTheDelayAtAFineThreshold) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The child process reports its check only through its exit code, which EXPECT_EXIT compares
  // with 0.
  EXPECT_EXIT(
      {
        ScopedRecordingInstrumentation instrumentation;
        SetFileLogLevel("exponential_backoff", kFine);
        FakeClock clock;
        FakeTaskExecutor executor(&clock);
        ExponentialBackoff backoff(1000, 60000, 2, &executor);
        backoff.ComputeNextDelay();
        backoff.Schedule(Here(), [] {});
        const auto lines = instrumentation.provider().Lines();
        std::exit(lines.size() == 1 && lines[0].level == kFine &&
                          instrumentation.provider().Messages()[0] ==
                              "Scheduling RetryStart with delay 1000 (ms)"
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quarn
