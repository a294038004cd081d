#include "client/base/worker_thread.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "client/base/clock.h"
#include "client/base/logging.h"
#include "client/base/platform.h"
#include "client/base/ref_counted.h"

namespace quarn {

namespace {

constexpr char kNonWorkerThreadName[] = "NonQuarnThread";
// The operating system keeps at most this many bytes of a thread's name.
constexpr size_t kMaxThreadNameBytes = 15;

// WorkerThreads constructed and not yet stopped.
std::atomic<int32_t> g_live_workers{0};

// The runtime's steady clock (so that a test clock reaches it too), in
// nanoseconds at the clock interface's microsecond resolution.
int64_t SteadyNanos() { return SteadyTimeMicros() * 1000; }

// Names the calling thread for debuggers and system tools. Naming never fails;
// a name the system refuses is simply not shown.
void SetCurrentThreadName(const std::string& name) {
  size_t length = std::min(name.size(), kMaxThreadNameBytes);
  if (length < name.size()) {
    // Cut before a character, not inside a UTF-8 sequence.
    while (length > 0 &&
           (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
      --length;
    }
  }
  pthread_setname_np(pthread_self(), name.substr(0, length).c_str());
}

// The text of the exception being handled. REQUIRES: called inside a handler;
// the text lives as long as that handler.
const char* CurrentErrorText() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

void LogWorkerError(const std::string& name, const char* what) {
  QUARN_LOG_ERROR("Worker thread %s: a closure failed (%s); the worker ends.",
                  name.c_str(), what);
}

}  // namespace

// The executor behind a WorkerThread. Posters append under mutex_; the worker
// takes everything out in one step and runs it without the lock.
class ThreadExecutor : public RefCounted<ThreadExecutor>, public TaskExecutor {
 public:
  ThreadExecutor(std::string name, Tracer* tracer, WorkerThread* owner)
      : TaskExecutor(tracer), name_(std::move(name)), owner_(owner) {}

  // Queues `closure` (delay 0) or files it by deadline; drops it after the
  // stop. The location is not used.
  void ScheduleWork(uint32_t delay_ms, const Location& location,
                    Closure closure) override;

  const std::string& name() const { return name_; }
  // The owning WorkerThread, or null once a detaching stop let it go.
  WorkerThread* owner() const { return owner_.load(); }

  void SetExitCallback(Closure callback);
  // Accepts nothing from now on and wakes the worker. With `release_owner`,
  // owner() reads null from now on: the owner may be gone while the worker
  // runs.
  void Stop(bool release_owner);

  // The worker's loop: waits, runs batches, and returns once stopped with an
  // empty immediate queue. Lets an error of a closure through.
  void RunLoop();
  // After a closure's error: accepts nothing more and destroys every closure
  // that has not run.
  void Abandon();
  // Takes the exit callback out and runs it when there is one.
  void RunExitCallback();

 private:
  struct DelayedTask {
    Closure closure;
    int64_t deadline;  // steady clock, nanoseconds
  };

  // Heap order that puts the earliest deadline at the front.
  static bool LaterDeadline(const DelayedTask& a, const DelayedTask& b) {
    return a.deadline > b.deadline;
  }

  // REQUIRES: `lock` holds mutex_.
  void WaitForWork(std::unique_lock<std::mutex>& lock);

  const std::string name_;
  std::condition_variable cond_;
  std::mutex mutex_;
  Closure exit_callback_;          // guarded by mutex_
  bool stop_ = false;              // guarded by mutex_
  std::deque<Closure> queue_;      // guarded by mutex_
  std::vector<DelayedTask> heap_;  // guarded by mutex_
  std::atomic<WorkerThread*> owner_;
};

namespace {

// The executor whose worker is the calling thread; written only by that worker.
// It points at the executor rather than at the WorkerThread because the worker
// keeps the executor alive, while a detached worker may outlive its owner.
thread_local ThreadExecutor* current_executor = nullptr;

void WorkerMain(std::shared_ptr<ThreadExecutor> executor,
                std::promise<uint64_t> started) {
  current_executor = executor.get();
  SetCurrentThreadName(executor->name());
  started.set_value(platform::CurrentThreadId());
  if (executor->tracer() != nullptr) {
    executor->tracer()->RecordCurrentThread(executor->name());
  }
  // An error escaping a thread would terminate the process: end the worker in
  // order instead, and say why.
  try {
    executor->RunLoop();
  } catch (...) {
    LogWorkerError(executor->name(), CurrentErrorText());
    executor->Abandon();
  }
  try {
    executor->RunExitCallback();
  } catch (...) {
    LogWorkerError(executor->name(), CurrentErrorText());
  }
  current_executor = nullptr;
  // Possibly the last reference: the executor, with any delayed closures that
  // were not due, is then destroyed here on the worker.
  executor.reset();
}

}  // namespace

void ThreadExecutor::ScheduleWork(uint32_t delay_ms,
                                  const Location& /*location*/,
                                  Closure closure) {
  if (delay_ms == 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stop_) queue_.push_back(std::move(closure));
  } else {
    const int64_t deadline =
        SteadyNanos() + static_cast<int64_t>(delay_ms) * 1000000;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stop_) {
      heap_.push_back(DelayedTask{std::move(closure), deadline});
      std::push_heap(heap_.begin(), heap_.end(), LaterDeadline);
    }
  }
  cond_.notify_one();
  // A dropped closure is destroyed on return, without the lock: its captures
  // may post again.
}

void ThreadExecutor::SetExitCallback(Closure callback) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    exit_callback_.swap(callback);
  }
  // `callback` now holds the previous one, destroyed here without the lock.
}

void ThreadExecutor::Stop(bool release_owner) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    if (release_owner) owner_.store(nullptr);
  }
  cond_.notify_one();
}

void ThreadExecutor::WaitForWork(std::unique_lock<std::mutex>& lock) {
  const size_t known = heap_.size();
  const auto ready = [&] {
    return stop_ || !queue_.empty() || heap_.size() > known;
  };
  if (heap_.empty()) {
    cond_.wait(lock, ready);
    return;
  }
  if (stop_ || !queue_.empty()) return;
  // Only the worker removes from heap_, and a new entry ends the wait, so the
  // front stays the earliest deadline while we wait.
  while (!ready()) {
    const int64_t remaining = heap_.front().deadline - SteadyNanos();
    if (remaining <= 0) return;
    cond_.wait_for(lock, std::chrono::nanoseconds(remaining));
  }
}

void ThreadExecutor::RunLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  do {
    WaitForWork(lock);
    bool again;
    do {
      // Take everything in one step so that posters only ever wait for an
      // append, never for a closure.
      std::deque<Closure> immediate;
      immediate.swap(queue_);
      std::vector<DelayedTask> delayed;
      delayed.swap(heap_);
      lock.unlock();

      while (!immediate.empty()) {
        Closure closure = std::move(immediate.front());
        immediate.pop_front();
        closure();
      }
      bool ran_delayed = false;
      while (!delayed.empty() && SteadyNanos() >= delayed.front().deadline) {
        std::pop_heap(delayed.begin(), delayed.end(), LaterDeadline);
        Closure closure = std::move(delayed.back().closure);
        delayed.pop_back();
        ran_delayed = true;
        closure();
      }

      lock.lock();
      for (DelayedTask& task : delayed) {
        heap_.push_back(std::move(task));
        std::push_heap(heap_.begin(), heap_.end(), LaterDeadline);
      }
      again = ran_delayed || !queue_.empty();
    } while (again);
  } while (!stop_ || !queue_.empty());
}

void ThreadExecutor::Abandon() {
  std::deque<Closure> queue;
  std::vector<DelayedTask> heap;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    queue.swap(queue_);
    heap.swap(heap_);
  }
  // Destroyed here, without the lock.
}

void ThreadExecutor::RunExitCallback() {
  Closure callback;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callback.swap(exit_callback_);
  }
  if (callback) callback();
}

// The WorkerThread's state; its own destruction stops the worker too.
class WorkerThreadImpl {
 public:
  WorkerThreadImpl(const std::string& name, Tracer* tracer, WorkerThread* owner)
      : executor_(std::make_shared<ThreadExecutor>(name, tracer, owner)) {
    std::promise<uint64_t> started;
    std::future<uint64_t> worker_id = started.get_future();
    // The worker gets its reference to the executor here, before anyone could
    // detach it and drop the last other reference.
    thread_ = std::thread(&WorkerMain, executor_->shared_from_this(),
                          std::move(started));
    // The id is known only on the worker itself.
    thread_id_ = worker_id.get();
    g_live_workers.fetch_add(1);
  }

  ~WorkerThreadImpl() { Stop(); }

  WorkerThreadImpl(const WorkerThreadImpl&) = delete;
  WorkerThreadImpl& operator=(const WorkerThreadImpl&) = delete;

  void Stop() {
    bool detach;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopped_) return;
      stopped_ = true;
      detach = detach_on_stop_;
    }
    // A closure that stops its own worker cannot wait for it to end: let it
    // finish on its own instead.
    if (thread_.get_id() == std::this_thread::get_id()) detach = true;
    if (detach) {
      thread_.detach();
      thread_id_ = 0;
      executor_->Stop(/*release_owner=*/true);
    } else {
      executor_->Stop(/*release_owner=*/false);
      thread_.join();
      thread_id_ = 0;
    }
    g_live_workers.fetch_sub(1);
  }

  void DetachOnStop() {
    std::lock_guard<std::mutex> lock(mutex_);
    detach_on_stop_ = true;
  }

  const std::shared_ptr<ThreadExecutor>& executor() const { return executor_; }
  uint64_t thread_id() const { return thread_id_; }

 private:
  const std::shared_ptr<ThreadExecutor> executor_;
  std::thread thread_;
  uint64_t thread_id_ = 0;  // of thread_; 0 once joined or detached
  std::mutex mutex_;
  bool detach_on_stop_ = false;  // guarded by mutex_
  bool stopped_ = false;         // guarded by mutex_
};

WorkerThread::WorkerThread(const std::string& name, Tracer* tracer)
    : impl_(std::make_unique<WorkerThreadImpl>(name, tracer, this)) {}

WorkerThread::~WorkerThread() { Stop(); }

void WorkerThread::Stop() { impl_->Stop(); }

void WorkerThread::DetachOnStop() { impl_->DetachOnStop(); }

void WorkerThread::SetExitCallback(Closure callback) {
  impl_->executor()->SetExitCallback(std::move(callback));
}

void WorkerThread::PostTask(const Location& location, Closure closure) {
  ::quarn::PostTask(impl_->executor().get(), location, std::move(closure));
}

void WorkerThread::PostDelayedTask(uint32_t delay_ms, const Location& location,
                                   Closure closure) {
  ::quarn::PostTask(impl_->executor().get(), delay_ms, location,
                    std::move(closure));
}

std::shared_ptr<TaskExecutor> WorkerThread::executor() const {
  return impl_->executor();
}

uint64_t WorkerThread::ThreadId() const { return impl_->thread_id(); }

WorkerThread* WorkerThread::Current() {
  return current_executor != nullptr ? current_executor->owner() : nullptr;
}

uint64_t WorkerThread::CurrentThreadId() { return platform::CurrentThreadId(); }

std::string WorkerThread::CurrentThreadName() {
  return current_executor != nullptr ? current_executor->name()
                                     : kNonWorkerThreadName;
}

int32_t WorkerThread::ThreadCount() { return g_live_workers.load(); }

}  // namespace quarn
