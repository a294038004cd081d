#include "client/base/exponential_backoff.h"

#include <algorithm>
#include <utility>

#include "client/base/logging.h"

namespace quarn {

ExponentialBackoff::ExponentialBackoff(int64_t start_ms, int64_t limit_ms,
                                       int64_t multiplier,
                                       TaskExecutor* executor)
    : start_ms_(start_ms),
      limit_ms_(limit_ms),
      multiplier_(multiplier),
      executor_(executor) {}

void ExponentialBackoff::ComputeNextDelay() {
  if (clock_ == nullptr) clock_ = std::make_unique<ElapsedTimer>();
  if (current_delay_ms_ == 0) {
    current_delay_ms_ = start_ms_;
  } else {
    // Wraps around instead of overflowing: unsigned arithmetic, then back to
    // signed.
    int64_t inc =
        static_cast<int64_t>((static_cast<uint64_t>(multiplier_) - 1) *
                             static_cast<uint64_t>(current_delay_ms_));
    if (inc < 0) inc = 0;
    int64_t elapsed_ms = clock_->ElapsedMicros() / 1000;
    if (elapsed_ms < 1) elapsed_ms = 1;
    if (elapsed_ms <= 999) {
      inc /= std::max<int64_t>(1000 / elapsed_ms, 2);
    }
    const int64_t step = inc > 0 ? inc : 1;
    int64_t next;
    // A sum beyond the int64 range is above any limit.
    if (__builtin_add_overflow(current_delay_ms_, step, &next)) {
      next = limit_ms_;
    }
    current_delay_ms_ = std::min(next, limit_ms_);
  }
  clock_->Restart();
}

void ExponentialBackoff::Schedule(const Location& location, Closure closure) {
  QUARN_LOG_FINE("Scheduling %s with delay %lld (ms)", location.function,
                 static_cast<long long>(current_delay_ms_));
  // The executor takes the low 32 bits of the delay as an unsigned number.
  PostTask(executor_, static_cast<uint32_t>(current_delay_ms_), location,
           std::move(closure));
}

void ExponentialBackoff::Reset() { current_delay_ms_ = 0; }

}  // namespace quarn
