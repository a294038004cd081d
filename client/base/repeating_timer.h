// Runs a closure again and again with a fixed period.
//
//   RepeatingTimer timer(executor);
//   timer.Start(5000, location, [] { Ping(); });  // now, then every 5 s
//
// Each run posts the next one first (period_ms after the run began, as the
// executor measures it) and then calls the closure; neither the closure's
// duration nor any lateness of the executor is compensated. Every start begins
// an independent cycle that never ends on its own.
//
// The posted closures call back into the timer. Destroying the timer cancels
// them, so a closure still held by the executor runs nothing afterwards; while
// the timer lives, nothing cancels them.
//
// Thread-safety: none; use the timer and run its closures on one sequence.
#ifndef QUARN_CLIENT_BASE_REPEATING_TIMER_H_
#define QUARN_CLIENT_BASE_REPEATING_TIMER_H_

#include <cstdint>
#include <memory>

#include "client/base/clock.h"
#include "client/base/closure.h"
#include "client/base/location.h"
#include "client/base/task_executor.h"

namespace quarn {

class RepeatingTimer {
 public:
  // `executor` (not owned) must outlive the timer.
  explicit RepeatingTimer(TaskExecutor* executor);
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;
  // Cancels every closure the timer posted.
  ~RepeatingTimer();

  // Runs `closure` as soon as possible and then every `period_ms`.
  void Start(int64_t period_ms, const Location& location,
             const Closure& closure);
  // Runs `closure` every `period_ms`, the first time one period from now.
  void StartAfterPeriod(int64_t period_ms, const Location& location,
                        const Closure& closure);

  // The two steps of the cycle, run by the timer itself: ScheduleNext posts a
  // RunAndReschedule after `period_ms` (its low 32 bits, unsigned);
  // RunAndReschedule posts the next run and then calls `closure`.
  void ScheduleNext(int64_t period_ms, const Location& location,
                    Closure closure);
  void RunAndReschedule(int64_t period_ms, const Location& location,
                        Closure closure);

 private:
  TaskExecutor* const executor_;
  ElapsedTimer clock_;    // the time since the latest start
  bool running_ = false;  // whether the timer has been started
  // Shared with every closure the timer posts: once set, they run nothing.
  std::shared_ptr<bool> cancelled_;
};

}  // namespace quarn

#endif  // QUARN_CLIENT_BASE_REPEATING_TIMER_H_
