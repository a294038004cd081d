#include "client/base/platform.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace quarn {
namespace platform {

namespace {
// 3001-01-01 07:59:59 UTC, the last second the runtime converts.
constexpr int64_t kLastLocalTimeSecond = 32535244799LL;
constexpr int64_t kNanosPerSecond = 1000000000LL;
}  // namespace

uint64_t CurrentThreadId() {
  // The id is stable for the thread's life; cache it to keep log lines cheap.
  thread_local const uint64_t id = static_cast<uint64_t>(::syscall(SYS_gettid));
  return id;
}

int64_t SteadyClockNanos() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

int64_t SystemClockTicks() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100;
}

int LocalTime(int64_t seconds, struct tm* out) {
  if (out == nullptr || seconds < 0 || seconds > kLastLocalTimeSecond) {
    return EINVAL;
  }
  const time_t t = static_cast<time_t>(seconds);
  if (::localtime_r(&t, out) == nullptr) return errno != 0 ? errno : EINVAL;
  return 0;
}

}  // namespace platform
}  // namespace quarn
