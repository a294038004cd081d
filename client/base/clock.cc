/*
 * Sends every clock reading through one optional, atomically held source: readings come from it
 * when a test has installed one, and from the platform clocks otherwise. The stopwatches keep a
 * raw start reading and subtract it from a fresh one. The conversions divide raw units
 * (nanoseconds for the steady clock, 100-nanosecond ticks for the wall clock) by integer
 * constants, so results truncate toward zero.
 */
#include "client/base/clock.h"

#include <atomic>

#include "client/base/platform.h"
#include "client/base/status_errno.h"

namespace quarn {

namespace {

// Null selects the platform clocks; the acquire loads pair with the exchange below, so a reader
// sees an installed source fully built.
std::atomic<internal::ClockSource*> g_clock_source{nullptr};

int64_t SteadyNanos() {
  internal::ClockSource* source =
      g_clock_source.load(std::memory_order_acquire);
  return source != nullptr ? source->SteadyNanos()
                           : platform::SteadyClockNanos();
}

int64_t SystemTicks() {
  internal::ClockSource* source =
      g_clock_source.load(std::memory_order_acquire);
  return source != nullptr ? source->SystemTicks()
                           : platform::SystemClockTicks();
}

// The system has no CPU-time source.
int64_t CpuMicros() { return 0; }

}  // namespace

ElapsedTimer::ElapsedTimer() : start_nanos_(SteadyNanos()) {}

void ElapsedTimer::Restart() { start_nanos_ = SteadyNanos(); }

int64_t ElapsedTimer::StartMicros() const { return start_nanos_ / 1000; }

int64_t ElapsedTimer::ElapsedMicros() const {
  // Subtracts before dividing so the two readings' sub-microsecond parts are not truncated
  // separately: a start of 999 ns and a reading of 1,001 ns give 0, not 1.
  return (SteadyNanos() - start_nanos_) / 1000;
}

int64_t ElapsedTimer::ElapsedMillis() const {
  return (SteadyNanos() - start_nanos_) / 1000000;
}

CpuTimer::CpuTimer() : start_micros_(CpuMicros()) {}

int64_t CpuTimer::StartMicros() const { return start_micros_; }

int64_t CpuTimer::ElapsedMicros() const { return CpuMicros() - start_micros_; }

// At 100 ns per tick, 15,000 ticks give 1 ms and 0 s.
int64_t SystemTimeSeconds() { return SystemTicks() / 10000000; }
int64_t SystemTimeMs() { return SystemTicks() / 10000; }
int64_t SystemTimeMicros() { return SystemTicks() / 10; }

int64_t SteadyTimeSeconds() { return SteadyNanos() / 1000000000; }
int64_t SteadyTimeMs() { return SteadyNanos() / 1000000; }
int64_t SteadyTimeMicros() { return SteadyNanos() / 1000; }

zelto::ds::Status LocalTime(int64_t seconds, struct tm* out) {
  const int error = platform::LocalTime(seconds, out);
  return error == 0 ? zelto::ds::SUCCESS : ErrnoToStatus(error);
}

namespace internal {

ClockSource* SetClockSourceForTesting(ClockSource* source) {
  // Returning the previous source lets a caller reinstall it later.
  return g_clock_source.exchange(source, std::memory_order_acq_rel);
}

}  // namespace internal
}  // namespace quarn
