// Runs a closure once after a delay; further requests are dropped while one is
// pending.
//
//   OneShotTimer timer(executor);
//   timer.ScheduleOnce(1000, location, [] { Poll(); });
//   timer.ScheduleOnce(1000, location, [] { Poll(); });  // dropped
//
// The timer is pending from an accepted ScheduleOnce until its closure starts
// to run, so the closure may schedule the next run itself. A closure that the
// executor never runs leaves the timer pending for good.
//
// The posted closure holds only shared flags and the caller's closure: the
// timer may be destroyed while one is pending, and the closure still runs.
//
// Thread-safety: none; use the timer and run its closures on one sequence.
#ifndef QUARN_CLIENT_BASE_ONE_SHOT_TIMER_H_
#define QUARN_CLIENT_BASE_ONE_SHOT_TIMER_H_

#include <cstdint>
#include <memory>

#include "client/base/closure.h"
#include "client/base/location.h"
#include "client/base/task_executor.h"

namespace quarn {

class OneShotTimer {
 public:
  // `executor` (not owned) must outlive the timer.
  explicit OneShotTimer(TaskExecutor* executor);
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  // Posts `closure` to run after `delay_ms` (its low 32 bits reach the
  // executor, taken as unsigned) unless a run is already pending, in which case
  // the request is dropped silently.
  void ScheduleOnce(int64_t delay_ms, const Location& location,
                    Closure closure);

 private:
  TaskExecutor* const executor_;
  std::shared_ptr<bool> pending_;
  // Shared with every closure the timer posts: once set, they run nothing.
  std::shared_ptr<bool> cancelled_;
};

}  // namespace quarn

#endif  // QUARN_CLIENT_BASE_ONE_SHOT_TIMER_H_
