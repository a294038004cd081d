// The few operating-system services the runtime needs, behind one small
// interface so that the rest of the runtime does not know the platform.
//
// Thread-safety: every function may be called from any thread.
#ifndef QUARN_CLIENT_BASE_PLATFORM_H_
#define QUARN_CLIENT_BASE_PLATFORM_H_

#include <cstdint>
#include <ctime>

namespace quarn {
namespace platform {

// The operating-system id of the calling thread (never 0).
uint64_t CurrentThreadId();

// The monotonic clock in nanoseconds from an arbitrary origin.
int64_t SteadyClockNanos();

// The wall clock in 100-nanosecond ticks since 1970-01-01 00:00:00 UTC.
int64_t SystemClockTicks();

// Converts `seconds` since 1970 to local time in `out`. Returns 0 on success
// and an errno code otherwise: EINVAL for a null `out`, a negative time, or a
// time after 3001-01-01 07:59:59 UTC (the range the runtime accepts on every
// platform we run on).
int LocalTime(int64_t seconds, struct tm* out);

}  // namespace platform
}  // namespace quarn

#endif  // QUARN_CLIENT_BASE_PLATFORM_H_
