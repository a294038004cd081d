// The growing retry delay of the push-notification manager, and the posting of
// each retry with it.
//
//   ExponentialBackoff backoff(1000, 60000, 2, executor);
//   // on every failure:
//   backoff.ComputeNextDelay();
//   backoff.Schedule(location, retry);
//   // on success:
//   backoff.Reset();
//
// The first computation after construction or Reset gives start_ms (not bounded
// by limit_ms). Each later one adds (multiplier - 1) times the delay when at
// least a second has passed since the previous computation; sooner, that growth
// is divided by max(1000 / elapsed_ms, 2), which damps retries that fail
// quickly. Every computation after the first adds at least 1 ms, and no grown
// delay exceeds limit_ms. The multiplication wraps around in 64 bits; a
// negative growth counts as none.
//
// Thread-safety: none; use it on one sequence.
#ifndef QUARN_CLIENT_BASE_EXPONENTIAL_BACKOFF_H_
#define QUARN_CLIENT_BASE_EXPONENTIAL_BACKOFF_H_

#include <cstdint>
#include <memory>

#include "client/base/clock.h"
#include "client/base/closure.h"
#include "client/base/location.h"
#include "client/base/task_executor.h"

namespace quarn {

class ExponentialBackoff {
 public:
  // `executor` (not owned) must outlive this object.
  ExponentialBackoff(int64_t start_ms, int64_t limit_ms, int64_t multiplier,
                     TaskExecutor* executor);
  ExponentialBackoff(const ExponentialBackoff&) = delete;
  ExponentialBackoff& operator=(const ExponentialBackoff&) = delete;

  // Advances the delay (see the file comment).
  void ComputeNextDelay();
  // Posts `closure` with the current delay: 0 before the first
  // ComputeNextDelay, otherwise its low 32 bits taken as unsigned.
  void Schedule(const Location& location, Closure closure);
  // The next ComputeNextDelay gives start_ms again.
  void Reset();

 private:
  const int64_t start_ms_;
  const int64_t limit_ms_;
  const int64_t multiplier_;
  TaskExecutor* const executor_;
  // 0: nothing computed since construction or Reset.
  int64_t current_delay_ms_ = 0;
  // Time since the previous ComputeNextDelay; created by the first one.
  std::unique_ptr<ElapsedTimer> clock_;
};

}  // namespace quarn

#endif  // QUARN_CLIENT_BASE_EXPONENTIAL_BACKOFF_H_
