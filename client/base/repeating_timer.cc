/*
 * Drives a periodic closure by chaining posted tasks: Start or StartAfterPeriod posts the first
 * step, and each RunAndReschedule posts the next ScheduleNext task before it calls the closure.
 * Every task the timer posts is wrapped with the shared cancelled_ flag, which the destructor
 * sets.
 */
#include "client/base/repeating_timer.h"

#include <utility>

namespace quarn {

RepeatingTimer::RepeatingTimer(TaskExecutor* executor)
    : executor_(executor), cancelled_(std::make_shared<bool>(false)) {}

RepeatingTimer::~RepeatingTimer() {
  // Posted closures call back into this object: make them run nothing from now
  // on.
  *cancelled_ = true;
}

void RepeatingTimer::Start(int64_t period_ms, const Location& location,
                           const Closure& closure) {
  running_ = true;
  clock_.Restart();
  // The immediate run calls the closure alone and posts nothing further; the cycle comes only from
  // ScheduleNext: with a period of 5000, the runs fall at 0, 5000, 10000 and on.
  PostTask(executor_, location,
           ConditionalCallback<Closure>(cancelled_, closure));
  ScheduleNext(period_ms, location, closure);
}

void RepeatingTimer::StartAfterPeriod(int64_t period_ms,
                                      const Location& location,
                                      const Closure& closure) {
  running_ = true;
  clock_.Restart();
  ScheduleNext(period_ms, location, closure);
}

void RepeatingTimer::ScheduleNext(int64_t period_ms, const Location& location,
                                  Closure closure) {
  Closure run = [this, period_ms, location, closure = std::move(closure)] {
    RunAndReschedule(period_ms, location, closure);
  };
  PostTask(executor_, static_cast<uint32_t>(period_ms), location,
           ConditionalCallback<Closure>(cancelled_, std::move(run)));
}

void RepeatingTimer::RunAndReschedule(int64_t period_ms,
                                      const Location& location,
                                      Closure closure) {
  // Posting before the call keeps the cycle going even when the closure throws, as the
  // empty-closure test shows.
  ScheduleNext(period_ms, location, closure);
  closure();
}

}  // namespace quarn
