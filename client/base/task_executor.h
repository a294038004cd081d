// The task executor interface and the one way the library posts work to it.
//
// The library never waits and never runs deferred work by itself: every delayed
// step is posted with PostTask, which wraps the callable into a closure and
// hands it to the host's TaskExecutor::ScheduleWork.
//
//   PostTask(executor, 500, location, [this] { Retry(); });
//
// Every posted closure, when run, does in this order: skip it all when the
// executor's State says skip_tasks; open a "RunTask" trace scope at the posting
// location when the executor carries a Tracer; count the run in tasks_run; set
// task_running; run the callable (a cancelled ConditionalCallback runs nothing,
// yet is counted and traced); clear task_running; end the trace scope.
//
// Lifetime: a closure keeps the executor's State alive, but neither the
// executor's Tracer nor any object its callable points at; those must outlive
// the closure, or the host must not run it once they are gone.
//
// Errors: a callable that throws (std::bad_function_call for an empty function
// object) propagates out of the closure to whoever runs it; task_running then
// stays true, and the trace scope ends during the unwinding.
#ifndef QUARN_CLIENT_BASE_TASK_EXECUTOR_H_
#define QUARN_CLIENT_BASE_TASK_EXECUTOR_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "client/base/closure.h"
#include "client/base/location.h"
#include "client/base/tracing.h"

namespace quarn {

// Runs posted closures; implemented by the host (and by the thread-backed
// executor).
class TaskExecutor {
 public:
  // The bookkeeping record shared by the executor and every closure posted
  // through it. It lives as long as the executor or any such closure.
  struct State {
    // While true, posted closures do nothing when run. Read with a plain load:
    // set it only while no closure of this executor runs.
    bool skip_tasks = false;
    // True while a posted closure runs its callable.
    std::atomic<bool> task_running{false};
    // Closures run past the skip test, cancelled ones included.
    std::atomic<int64_t> tasks_run{0};
  };

  // `tracer` (not owned, may be null) must outlive every closure posted through
  // this executor.
  explicit TaskExecutor(Tracer* tracer = nullptr)
      : tracer_(tracer), state_(std::make_shared<State>()) {}
  TaskExecutor(const TaskExecutor&) = delete;
  TaskExecutor& operator=(const TaskExecutor&) = delete;
  virtual ~TaskExecutor() = default;

  // Runs `schedule_work_closure` once, about `delay_ms` milliseconds from now
  // (0: as soon as possible), in the sequence of the library's other entry
  // points. The executor owns the closure; a closure it never runs is simply
  // dropped. `location` names the posting code and is borrowed for the call
  // only.
  virtual void ScheduleWork(uint32_t delay_ms, const Location& location,
                            Closure schedule_work_closure) = 0;

  // An optional hook for implementations; the default does nothing.
  virtual void OptionalHook() {}

  Tracer* tracer() const { return tracer_; }
  const std::shared_ptr<State>& state() const { return state_; }

 private:
  Tracer* const tracer_;
  const std::shared_ptr<State> state_;
};

// An empty Trace when `tracer` is null, otherwise Tracer::StartTrace's result.
Trace MaybeStartTrace(Tracer* tracer, Location location, std::string name,
                      TraceArguments arguments);

namespace internal {

// The body of every posted closure (see the file comment). Catches nothing.
template <typename X>
void RunTask(const std::shared_ptr<TaskExecutor::State>& state,
             const Location& location, X callable, Tracer* tracer) {
  if (state->skip_tasks) return;
  // Held until the callable has run: the scope covers the whole task.
  Trace trace = MaybeStartTrace(tracer, location, "RunTask", TraceArguments());
  state->tasks_run.fetch_add(1);
  state->task_running.exchange(true);
  callable();
  state->task_running.exchange(false);
}

}  // namespace internal

// Posts `callable` (anything callable with no arguments and copyable) to
// `executor` with `delay_ms`. The closure binds the executor's State, a copy of
// `location`, the callable and the executor's Tracer as they are now. REQUIRES:
// `executor` not null.
template <typename X>
void PostTask(TaskExecutor* executor, uint32_t delay_ms,
              const Location& location, X callable) {
  Closure closure = internal::MakeFunction<void()>(
      &internal::RunTask<X>, executor->state(), location, std::move(callable),
      executor->tracer());
  executor->ScheduleWork(delay_ms, location, std::move(closure));
}

// PostTask with delay 0.
template <typename X>
void PostTask(TaskExecutor* executor, const Location& location, X callable) {
  PostTask(executor, 0, location, std::move(callable));
}

}  // namespace quarn

#endif  // QUARN_CLIENT_BASE_TASK_EXECUTOR_H_
