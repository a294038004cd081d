// A virtual clock for tests: while a FakeClock lives, every steady and wall
// clock reading of the process (ElapsedTimer, SystemTimeMs, ...) comes from it,
// and time moves only when the test advances it.
//
//   quarn::testing::FakeClock clock;
//   quarn::ElapsedTimer timer;
//   clock.AdvanceMs(1500);
//   EXPECT_EQ(timer.ElapsedMicros(), 1500000);
//
// Advancing moves both clocks by the same amount. FakeClocks nest: each
// restores the clock that was installed before it.
//
// Thread-safety: readings and advances may come from any thread; construct and
// destroy the clock while no other thread reads the clocks.
#ifndef QUARN_TESTING_FAKE_CLOCK_H_
#define QUARN_TESTING_FAKE_CLOCK_H_

#include <atomic>
#include <cstdint>

#include "client/base/clock.h"

namespace quarn {
namespace testing {

class FakeClock : public internal::ClockSource {
 public:
  // Steady clock at its start: 1000 s from its origin, so absolute readings are
  // recognisable.
  static constexpr int64_t kInitialSteadyNanos = 1000LL * 1000000000LL;
  // Wall clock at its start: 2024-01-01 00:00:00 UTC.
  static constexpr int64_t kInitialSystemMs = 1704067200000LL;

  // Installs the clock at the initial readings.
  FakeClock();
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;
  // Restores the clock installed before this one.
  ~FakeClock() override;

  // REQUIRES: the amount is not negative (the steady clock never goes back).
  void AdvanceMs(int64_t ms) { AdvanceNanos(ms * 1000000); }
  void AdvanceMicros(int64_t micros) { AdvanceNanos(micros * 1000); }
  void AdvanceNanos(int64_t nanos);

  // The steady clock in whole milliseconds (what SteadyTimeMs() returns).
  int64_t NowMs() const { return steady_nanos_.load() / 1000000; }

  int64_t SteadyNanos() override { return steady_nanos_.load(); }
  // Derived from the steady reading, so both clocks always agree.
  int64_t SystemTicks() override {
    return kInitialSystemMs * 10000 +
           (steady_nanos_.load() - kInitialSteadyNanos) / 100;
  }

 private:
  std::atomic<int64_t> steady_nanos_{kInitialSteadyNanos};
  internal::ClockSource* const previous_;
};

}  // namespace testing
}  // namespace quarn

#endif  // QUARN_TESTING_FAKE_CLOCK_H_
