#include "client/base/one_shot_timer.h"

#include <utility>

namespace quarn {

OneShotTimer::OneShotTimer(TaskExecutor* executor)
    : executor_(executor),
      pending_(std::make_shared<bool>(false)),
      cancelled_(std::make_shared<bool>(false)) {}

void OneShotTimer::ScheduleOnce(int64_t delay_ms, const Location& location,
                                Closure closure) {
  if (*pending_) return;
  *pending_ = true;
  // Cleared before the caller's closure runs, so that it may schedule again.
  Closure run_once = [pending = pending_, closure = std::move(closure)] {
    *pending = false;
    closure();
  };
  // The executor takes the low 32 bits of the delay as an unsigned number.
  PostTask(executor_, static_cast<uint32_t>(delay_ms), location,
           ConditionalCallback<Closure>(cancelled_, std::move(run_once)));
}

}  // namespace quarn
