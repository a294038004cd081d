// Clocks: the steady (monotonic) clock for intervals, the wall (system) clock
// for time stamps, the stopwatches built on them, and the local-time
// conversion.
//
//   quarn::ElapsedTimer timer;
//   DoWork();
//   int64_t ms = timer.ElapsedMicros() / 1000;
//   int64_t now_ms = quarn::SystemTimeMs();  // milliseconds since 1970
//
// Every conversion to a coarser unit truncates toward zero.
//
// Tests replace both clocks through internal::SetClockSourceForTesting (see
// testing/fake_clock.h); production code never installs a source and reads the
// platform clocks directly.
//
// Thread-safety: the free functions may be called from any thread. An
// ElapsedTimer or CpuTimer is not synchronised; each has one owner at a time.
#ifndef QUARN_CLIENT_BASE_CLOCK_H_
#define QUARN_CLIENT_BASE_CLOCK_H_

#include <cstdint>
#include <ctime>

#include "dataservice/proto/status.pb.h"

namespace quarn {

// A stopwatch on the steady clock, running from its construction. A plain
// value.
class ElapsedTimer {
 public:
  ElapsedTimer();

  // Starts the stopwatch again from the current reading.
  void Restart();
  // The start as a steady-clock reading in microseconds (its origin is
  // arbitrary).
  int64_t StartMicros() const;
  // Microseconds since the start.
  int64_t ElapsedMicros() const;
  // Milliseconds since the start.
  int64_t ElapsedMillis() const;

 private:
  int64_t start_nanos_;
};

// A stopwatch on the CPU-time clock. There is no CPU-time source: the clock
// reads 0, so StartMicros and ElapsedMicros are always 0.
class CpuTimer {
 public:
  CpuTimer();

  int64_t StartMicros() const;
  int64_t ElapsedMicros() const;

 private:
  int64_t start_micros_;
};

// The wall clock since 1970-01-01 00:00:00 UTC.
int64_t SystemTimeSeconds();
int64_t SystemTimeMs();
int64_t SystemTimeMicros();

// The steady clock from its arbitrary origin.
int64_t SteadyTimeSeconds();
int64_t SteadyTimeMs();
int64_t SteadyTimeMicros();

// Converts `seconds` since 1970 to local time in `*out`. Returns SUCCESS, or
// the status of the runtime's errno code: INVALID_ARGUMENT for a null `out`, a
// negative time or a time after 3001-01-01 07:59:59 UTC, in which case `*out`
// is not valid.
zelto::ds::Status LocalTime(int64_t seconds, struct tm* out);

namespace internal {

// The two clocks as raw readings. Implemented by test clocks only.
class ClockSource {
 public:
  virtual ~ClockSource() = default;
  // Steady clock in nanoseconds from an arbitrary origin; never decreases.
  virtual int64_t SteadyNanos() = 0;
  // Wall clock in 100-nanosecond ticks since 1970-01-01 00:00:00 UTC.
  virtual int64_t SystemTicks() = 0;
};

// Makes every clock reading of the process come from `source` (borrowed; it
// must stay alive until it is replaced), or from the platform again when
// `source` is null. Returns the source that was installed before (null: the
// platform). For tests only; install and remove it while no other thread reads
// the clocks.
ClockSource* SetClockSourceForTesting(ClockSource* source);

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_CLIENT_BASE_CLOCK_H_
