// A TaskExecutor backed by one worker thread of its own.
//
// WorkerThread starts a named worker at construction. The worker runs closures
// posted with delay 0 in posting order, and delayed closures by deadline on the
// runtime's steady clock (earliest first; equal deadlines in no particular
// order). Posting an earlier deadline wakes a worker that waits for a later
// one.
//
//   WorkerThread worker("Sync", /*tracer=*/nullptr);
//   worker.PostTask(location, [] { Refresh(); });
//   worker.PostDelayedTask(500, location, [] { Retry(); });
//   PostTask(worker.executor().get(), location, [] { Poll(); });
//   worker.Stop();  // waits for the worker, see Stop
//
// Stopping: after the first stop the executor accepts nothing more (a closure
// posted then is destroyed without running, silently). The worker still runs
// the delay-0 closures posted before the stop and the delayed closures that are
// due by the time it gets to them, then the exit callback, and ends; delayed
// closures that are not yet due never run and are destroyed with the executor.
//
// Errors: a closure that throws (std::bad_function_call for an empty callable,
// see task_executor.h) ends the worker: the error is logged, every closure not
// yet run is destroyed without running, later posts are dropped, and the exit
// callback still runs. The process is not terminated.
//
// Thread-safety: the owner calls the instance operations one at a time;
// WorkerThread is not synchronised. The executor (executor()) may be posted to
// from any thread, the worker included; posting never waits for a running
// closure. The static queries may be called on any thread.
#ifndef QUARN_CLIENT_BASE_WORKER_THREAD_H_
#define QUARN_CLIENT_BASE_WORKER_THREAD_H_

#include <cstdint>
#include <memory>
#include <string>

#include "client/base/closure.h"
#include "client/base/location.h"
#include "client/base/task_executor.h"
#include "client/base/tracing.h"

namespace quarn {

class WorkerThreadImpl;

// Owns a thread-backed executor and its worker thread.
class WorkerThread {
 public:
  // Creates the executor and starts its worker, named `name` (the operating
  // system's thread name is cut to at most 15 bytes, before a character that
  // would not fit whole). When `tracer` is not null the worker records its name
  // with it and posted closures are traced (task_executor.h); `tracer` is not
  // owned and must outlive the worker and every closure posted through the
  // executor. Returns once the worker runs and has named itself. When the
  // operating system refuses to create the thread, throws the std::system_error
  // of std::thread (resource unavailable); nothing then exists and ThreadCount
  // is unchanged.
  explicit WorkerThread(const std::string& name, Tracer* tracer = nullptr);
  // Stops the worker (see Stop) and releases the executor, which lives on while
  // the worker or any holder of executor() keeps it.
  ~WorkerThread();

  // The worker keeps the object's address (Current), so it does not move.
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Stops the worker, once; later calls do nothing. By default waits until the
  // worker has run its remaining closures and its exit callback and ended.
  // After DetachOnStop, or when called on the worker itself (a closure that
  // owns this object), returns at once and lets the worker finish on its own.
  void Stop();
  // Makes the later Stop detach the worker instead of waiting for it. Does not
  // affect a stop that has already happened.
  void DetachOnStop();
  // Replaces the closure that the worker runs once as its last act; the
  // previous one is destroyed. An empty closure means none.
  void SetExitCallback(Closure callback);

  // PostTask (task_executor.h) on the executor with delay 0.
  void PostTask(const Location& location, Closure closure);
  // PostTask (task_executor.h) on the executor with `delay_ms`.
  void PostDelayedTask(uint32_t delay_ms, const Location& location,
                       Closure closure);

  // The executor, shared.
  std::shared_ptr<TaskExecutor> executor() const;

  // The operating-system id of the worker thread (the id that log lines and
  // trace events carry); 0 once Stop has joined or detached it.
  uint64_t ThreadId() const;

  // On a worker thread, the WorkerThread that owns it; null on any other
  // thread, and on a detached worker once its owner has stopped.
  static WorkerThread* Current();
  // The calling thread's operating-system id, as log lines carry it.
  static uint64_t CurrentThreadId();
  // On a worker thread, the full name its WorkerThread was given (also after a
  // detached worker's owner is gone); "NonQuarnThread" on any other thread.
  static std::string CurrentThreadName();
  // WorkerThreads constructed and not yet stopped, in the whole process.
  static int32_t ThreadCount();

 private:
  std::unique_ptr<WorkerThreadImpl> impl_;
};

}  // namespace quarn

#endif  // QUARN_CLIENT_BASE_WORKER_THREAD_H_
