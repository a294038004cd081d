/*
 * Checks the clock functions in two ways. Against a fake clock installed for a test's scope, it
 * checks the truncating arithmetic on exact virtual readings. Against the real platform clock, it
 * checks monotonicity and agreement with std::time. It also covers how nested fake clocks restore
 * the previous source, CpuTimer's constant zero, and LocalTime's accepted range and error
 * statuses.
 */
#include "client/base/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "testing/fake_clock.h"

namespace quarn {
namespace {

using testing::FakeClock;

TEST(ElapsedTimerTest, MeasuresVirtualTimeAndTruncates) {
  FakeClock clock;
  ElapsedTimer timer;
  EXPECT_EQ(timer.ElapsedMicros(), 0);
  EXPECT_EQ(timer.ElapsedMillis(), 0);
  EXPECT_EQ(timer.StartMicros(), FakeClock::kInitialSteadyNanos / 1000);

  // 1,999 ns truncates to 1 µs; adding 1,499 µs more makes 1,500,999 ns, which reads as 1,500 µs
  // and 1 ms.
  clock.AdvanceNanos(1999);
  EXPECT_EQ(timer.ElapsedMicros(), 1);
  clock.AdvanceMicros(1500 - 1);  // 1.500999 ms in all
  EXPECT_EQ(timer.ElapsedMicros(), 1500);
  EXPECT_EQ(timer.ElapsedMillis(), 1);

  timer.Restart();
  EXPECT_EQ(timer.ElapsedMicros(), 0);
  // Restart took its reading 1,500,999 ns after the fake clock's initial value, so the start moves
  // by that amount.
  EXPECT_EQ(timer.StartMicros(),
            (FakeClock::kInitialSteadyNanos + 1500999) / 1000);
  clock.AdvanceMs(2);
  EXPECT_EQ(timer.ElapsedMillis(), 2);
}

TEST(ElapsedTimerTest, NeverDecreasesOnThePlatformClock) {
  ElapsedTimer timer;
  int64_t previous = timer.ElapsedMicros();
  EXPECT_GE(previous, 0);
  for (int i = 0; i < 10000; ++i) {
    const int64_t now = timer.ElapsedMicros();
    ASSERT_GE(now, previous);
    previous = now;
  }
}

TEST(ClockReadingsTest, ConvertBothClocksByTruncation) {
  FakeClock clock;
  clock.AdvanceMicros(1234567);
  const int64_t system_ms = FakeClock::kInitialSystemMs + 1234;
  EXPECT_EQ(SystemTimeMs(), system_ms);
  EXPECT_EQ(SystemTimeSeconds(), system_ms / 1000);
  // Microseconds keep every digit of the 1,234,567 µs advance, milliseconds drop the 567 µs, and
  // seconds drop the rest below a second.
  EXPECT_EQ(SystemTimeMicros(), FakeClock::kInitialSystemMs * 1000 + 1234567);
  const int64_t steady_micros = FakeClock::kInitialSteadyNanos / 1000 + 1234567;
  EXPECT_EQ(SteadyTimeMicros(), steady_micros);
  EXPECT_EQ(SteadyTimeMs(), steady_micros / 1000);
  EXPECT_EQ(SteadyTimeSeconds(), steady_micros / 1000000);
}

TEST(ClockReadingsTest, SystemTimeMsAgreesWithSecondsOnThePlatformClock) {
  // Retried in the rare case that a second boundary falls between the readings.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int64_t before = SystemTimeSeconds();
    const int64_t ms = SystemTimeMs();
    const int64_t after = SystemTimeSeconds();
    // A second boundary between the two wall readings would let ms / 1000 legitimately differ from
    // one of them.
    if (before != after) continue;
    EXPECT_EQ(ms / 1000, before);
    // The 2-second tolerance allows for std::time and the platform clock being read at slightly
    // different moments.
    EXPECT_NEAR(static_cast<double>(before),
                static_cast<double>(std::time(nullptr)), 2.0);
    return;
  }
  FAIL() << "the wall clock kept crossing seconds";
}

TEST(ClockReadingsTest, FakeClocksNestAndRestore) {
  {
    FakeClock outer;
    outer.AdvanceMs(5);
    {
      FakeClock inner;
      // The inner fake starts from the initial reading rather than the outer's advanced time; once
      // it is destroyed, the outer's 5 ms show again.
      EXPECT_EQ(SteadyTimeMs(), FakeClock::kInitialSteadyNanos / 1000000);
    }
    EXPECT_EQ(SteadyTimeMs(), FakeClock::kInitialSteadyNanos / 1000000 + 5);
  }
  // The platform's wall clock again, not the fake date.
  EXPECT_NEAR(static_cast<double>(SystemTimeSeconds()),
              static_cast<double>(std::time(nullptr)), 2.0);
}

TEST(CpuTimerTest, AlwaysReadsZero) {
  FakeClock clock;
  CpuTimer timer;
  EXPECT_EQ(timer.StartMicros(), 0);
  EXPECT_EQ(timer.ElapsedMicros(), 0);
  // Even a full virtual second leaves the CPU timer at 0, because its clock does not read the
  // clock source.
  clock.AdvanceMs(1000);
  EXPECT_EQ(timer.ElapsedMicros(), 0);
}

TEST(LocalTimeTest, ConvertsTheRuntimeRangeAndRejectsTheRest) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // With TZ set to UTC, local time equals UTC, so the field checks do not depend on the host's
  // zone.
  struct tm out = {};
  EXPECT_EQ(LocalTime(0, &out), zelto::ds::SUCCESS);
  EXPECT_EQ(out.tm_year, 70);
  EXPECT_EQ(out.tm_mon, 0);
  EXPECT_EQ(out.tm_mday, 1);
  EXPECT_EQ(out.tm_hour, 0);
  EXPECT_EQ(out.tm_sec, 0);

  const struct {
    int64_t seconds;
    bool null_out;
    zelto::ds::Status status;
  } kCases[] = {
      {-1, false, zelto::ds::INVALID_ARGUMENT},
      {0, true, zelto::ds::INVALID_ARGUMENT},
      {32535244799LL, false, zelto::ds::SUCCESS},  // 3001-01-01 07:59:59 UTC
      {32535244800LL, false, zelto::ds::INVALID_ARGUMENT},
  };
  // The last two cases are the last accepted second and the first rejected one; the null case
  // checks that the error comes back as a status.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seconds);
    struct tm tm = {};
    EXPECT_EQ(LocalTime(c.seconds, c.null_out ? nullptr : &tm), c.status);
  }
}

}  // namespace
}  // namespace quarn
