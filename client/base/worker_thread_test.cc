#include "client/base/worker_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/base/clock.h"
#include "client/base/platform.h"
#include "testing/recording_instrumentation.h"

namespace quarn {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::RecordingInstrumentationProvider;
using testing::ScopedRecordingInstrumentation;

// Generous: only a broken executor ever waits this long.
constexpr std::chrono::seconds kTimeout(10);

const Location& Here() {
  static const Location location("Work", __FILE__, "worker_thread_test.cc", 1);
  return location;
}

// A one-way gate between threads. Held through shared_ptr by the closures that
// use it, so that a worker which outlives the test body never touches a
// destroyed gate.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cond_.notify_all();
  }
  // True once open; false when `timeout` passed first.
  bool Wait(std::chrono::milliseconds timeout = kTimeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, timeout, [this] { return open_; });
  }
  bool IsOpen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool open_ = false;
};

// What the closures report, in the order they ran.
class Journal {
 public:
  void Add(int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(value);
  }
  std::vector<int> values() {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> values_;
};

// Runs a closure on `worker` and waits for it: every closure posted with delay
// 0 before has run by then.
void Drain(WorkerThread& worker) {
  auto done = std::make_shared<Gate>();
  worker.PostTask(Here(), [done] { done->Open(); });
  ASSERT_TRUE(done->Wait());
}

std::string OsThreadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

TEST(WorkerThreadTest, RunsImmediateClosuresInPostingOrderOnTheWorker) {
  WorkerThread worker("Sync worker");
  ASSERT_NE(worker.ThreadId(), 0u);
  EXPECT_NE(worker.ThreadId(), WorkerThread::CurrentThreadId());
  EXPECT_EQ(WorkerThread::CurrentThreadId(), platform::CurrentThreadId());
  EXPECT_EQ(WorkerThread::Current(), nullptr);
  EXPECT_EQ(WorkerThread::CurrentThreadName(), "NonQuarnThread");

  Journal journal;
  std::atomic<int> off_worker{0};
  constexpr int kCount = 200;
  for (int i = 0; i < kCount; ++i) {
    worker.PostTask(Here(), [&, i] {
      if (WorkerThread::Current() != &worker ||
          WorkerThread::CurrentThreadName() != "Sync worker" ||
          WorkerThread::CurrentThreadId() != worker.ThreadId()) {
        ++off_worker;
      }
      journal.Add(i);
    });
  }
  // The executor's own posting path as well.
  PostTask(worker.executor().get(), Here(), [&] { journal.Add(kCount); });
  Drain(worker);

  std::vector<int> expected;
  for (int i = 0; i <= kCount; ++i) expected.push_back(i);
  EXPECT_EQ(journal.values(), expected);
  EXPECT_EQ(off_worker.load(), 0);
  // Every closure went through the posted-closure bookkeeping.
  EXPECT_EQ(worker.executor()->state()->tasks_run.load(), kCount + 2);
}

TEST(WorkerThreadTest, NamesTheOsThreadWithAtMostFifteenBytes) {
  struct Case {
    std::string name;
    std::string os_name;
  };
  const Case cases[] = {
      {"Sync", "Sync"},
      {"Exactly15Bytes!", "Exactly15Bytes!"},
      {"A rather long worker name", "A rather long w"},
      // A two-byte character across the limit is left out whole.
      {"Fourteen bytes\xC3\xA9tc", "Fourteen bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerThread worker(c.name);
    std::string os_name;
    std::string name;
    worker.PostTask(Here(), [&] {
      os_name = OsThreadName();
      name = WorkerThread::CurrentThreadName();
    });
    Drain(worker);
    EXPECT_EQ(os_name, c.os_name);
    EXPECT_EQ(name, c.name);  // the query keeps the whole name
  }
}

TEST(WorkerThreadTest, RunsDelayedClosuresByDeadlineNeverEarly) {
  WorkerThread worker("Delays");
  struct Run {
    int delay_ms;
    int64_t waited_us;
  };
  std::mutex mutex;
  std::vector<Run> runs;
  auto all_ran = std::make_shared<Gate>();
  std::map<int, int64_t> deadline_us;
  for (int delay_ms : {300, 100, 200}) {
    const int64_t posted_us = SteadyTimeMicros();
    deadline_us[delay_ms] = posted_us + delay_ms * 1000;
    worker.PostDelayedTask(delay_ms, Here(), [&, delay_ms, posted_us, all_ran] {
      std::lock_guard<std::mutex> lock(mutex);
      runs.push_back({delay_ms, SteadyTimeMicros() - posted_us});
      if (runs.size() == 3) all_ran->Open();
    });
  }
  ASSERT_TRUE(all_ran->Wait());
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(runs.size(), 3u);
  // Deadline order. On an idle machine that is 100, 200, 300; a loaded one can
  // stall the posting thread between posts, so compare with the deadlines
  // actually given.
  std::vector<int> by_deadline = {300, 100, 200};
  std::stable_sort(by_deadline.begin(), by_deadline.end(), [&](int a, int b) {
    return deadline_us[a] < deadline_us[b];
  });
  EXPECT_EQ(runs[0].delay_ms, by_deadline[0]);
  EXPECT_EQ(runs[1].delay_ms, by_deadline[1]);
  EXPECT_EQ(runs[2].delay_ms, by_deadline[2]);
  for (const Run& run : runs) {
    EXPECT_GE(run.waited_us, run.delay_ms * 1000) << run.delay_ms;
  }
}

TEST(WorkerThreadTest, NewWorkWakesAWorkerWaitingForALaterDeadline) {
  WorkerThread worker("Wakes");
  // Far beyond the test: it must neither run nor hold anything up.
  auto late_ran = std::make_shared<std::atomic<bool>>(false);
  worker.PostDelayedTask(60000, Here(), [late_ran] { *late_ran = true; });
  Drain(worker);  // the worker now waits for the late deadline

  // Delay 0 runs at once.
  bool late_ran_first = true;
  worker.PostTask(Here(), [&] { late_ran_first = *late_ran; });
  Drain(worker);
  EXPECT_FALSE(late_ran_first);

  // An earlier deadline runs at its time, not at the later one's.
  const int64_t posted_us = SteadyTimeMicros();
  int64_t waited_us = 0;
  auto early_ran = std::make_shared<Gate>();
  worker.PostDelayedTask(50, Here(), [&, early_ran] {
    waited_us = SteadyTimeMicros() - posted_us;
    early_ran->Open();
  });
  ASSERT_TRUE(early_ran->Wait());
  EXPECT_GE(waited_us, 50000);
  EXPECT_FALSE(*late_ran);

  // Having woken, it waits again for the new earliest deadline.
  auto second_ran = std::make_shared<Gate>();
  worker.PostDelayedTask(30, Here(), [second_ran] { second_ran->Open(); });
  EXPECT_TRUE(second_ran->Wait());
  worker.Stop();
  EXPECT_FALSE(*late_ran);
}

TEST(WorkerThreadTest, JoiningStopDrainsTheQueueRunsTheExitCallbackAndDrops) {
  const int32_t count_before = WorkerThread::ThreadCount();
  auto worker = std::make_unique<WorkerThread>("Stopping");
  const uint64_t worker_id = worker->ThreadId();
  std::shared_ptr<TaskExecutor> executor = worker->executor();

  auto release = std::make_shared<Gate>();
  auto running = std::make_shared<Gate>();
  worker->PostTask(Here(), [release, running] {
    running->Open();
    release->Wait();
  });
  ASSERT_TRUE(running->Wait());

  Journal journal;
  for (int i = 0; i < 10; ++i) {
    worker->PostTask(Here(), [&journal, i] { journal.Add(i); });
  }
  auto not_due = std::make_shared<int>(0);
  worker->PostDelayedTask(1000, Here(),
                          [&journal, not_due] { journal.Add(1000); });

  auto replaced = std::make_shared<int>(0);
  worker->SetExitCallback([replaced] {});
  EXPECT_EQ(replaced.use_count(), 2);
  std::vector<int> at_exit;
  uint64_t exit_thread = 0;
  int exits = 0;
  worker->SetExitCallback([&] {
    at_exit = journal.values();
    exit_thread = WorkerThread::CurrentThreadId();
    ++exits;
  });
  EXPECT_EQ(replaced.use_count(), 1);  // the previous callback is gone

  std::atomic<bool> stop_returned{false};
  std::thread stopper([&] {
    worker->Stop();
    stop_returned = true;
  });
  // Stop waits for the running closure; a wrong one returns within this time.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(stop_returned);
  release->Open();
  stopper.join();

  const std::vector<int> all_ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(journal.values(), all_ten);
  EXPECT_EQ(at_exit, all_ten);  // the exit callback came after the last one
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(exit_thread, worker_id);
  EXPECT_EQ(worker->ThreadId(), 0u);
  EXPECT_EQ(WorkerThread::ThreadCount(), count_before);

  // Posts after the stop are destroyed at once, whichever way they come.
  auto dropped = std::make_shared<int>(0);
  worker->PostTask(Here(), [&journal, dropped] { journal.Add(-1); });
  worker->PostDelayedTask(1, Here(), [&journal, dropped] { journal.Add(-2); });
  executor->ScheduleWork(0, Here(), [&journal, dropped] { journal.Add(-3); });
  EXPECT_EQ(dropped.use_count(), 1);

  // The closure that was not due never runs; it goes with the executor.
  worker.reset();
  EXPECT_EQ(not_due.use_count(), 2);
  executor.reset();
  EXPECT_EQ(not_due.use_count(), 1);
  EXPECT_EQ(journal.values(), all_ten);
  EXPECT_EQ(WorkerThread::ThreadCount(), count_before);
}

TEST(WorkerThreadTest, ThreadCountFallsAtTheFirstStopOnly) {
  const int32_t before = WorkerThread::ThreadCount();
  auto first = std::make_unique<WorkerThread>("First");
  auto second = std::make_unique<WorkerThread>("Second");
  EXPECT_EQ(WorkerThread::ThreadCount(), before + 2);
  first->Stop();
  EXPECT_EQ(WorkerThread::ThreadCount(), before + 1);
  first->Stop();
  first.reset();
  EXPECT_EQ(WorkerThread::ThreadCount(), before + 1);
  second.reset();  // stops in the destructor
  EXPECT_EQ(WorkerThread::ThreadCount(), before);
}

TEST(WorkerThreadTest, DetachingStopReturnsAtOnceAndTheWorkerFinishesAlone) {
  auto worker = std::make_unique<WorkerThread>("Detached");
  worker->DetachOnStop();
  auto release = std::make_shared<Gate>();
  auto release_timed_out = std::make_shared<std::atomic<bool>>(false);
  auto ran_after_release = std::make_shared<std::atomic<bool>>(false);
  auto exited = std::make_shared<Gate>();
  auto exit_current = std::make_shared<WorkerThread*>(worker.get());
  auto exit_name = std::make_shared<std::string>();

  worker->PostTask(Here(), [release, release_timed_out] {
    // A stop that wrongly waits for the worker comes back only after this.
    if (!release->Wait(std::chrono::seconds(3))) *release_timed_out = true;
  });
  worker->PostTask(Here(), [ran_after_release] { *ran_after_release = true; });
  worker->SetExitCallback([exited, exit_current, exit_name] {
    *exit_current = WorkerThread::Current();
    *exit_name = WorkerThread::CurrentThreadName();
    exited->Open();
  });

  worker->Stop();
  EXPECT_EQ(worker->ThreadId(), 0u);
  worker.reset();  // the owner goes while its worker still runs
  release->Open();

  ASSERT_TRUE(exited->Wait());
  EXPECT_FALSE(*release_timed_out);
  EXPECT_TRUE(*ran_after_release);
  EXPECT_EQ(*exit_current, nullptr);
  EXPECT_EQ(*exit_name, "Detached");
}

TEST(WorkerThreadTest, StopFromItsOwnWorkerDoesNotDeadlock) {
  const int32_t before = WorkerThread::ThreadCount();
  auto worker = std::make_unique<WorkerThread>("Self stop");
  auto exited = std::make_shared<Gate>();
  auto ran_after = std::make_shared<std::atomic<bool>>(false);
  worker->SetExitCallback([exited] { exited->Open(); });
  auto posted = std::make_shared<Gate>();
  worker->PostTask(Here(), [&worker, posted] {
    posted->Wait();
    worker.reset();
  });
  worker->PostTask(Here(), [ran_after] { *ran_after = true; });
  posted->Open();  // from here on only the worker touches `worker`

  ASSERT_TRUE(exited->Wait());
  EXPECT_EQ(worker, nullptr);
  EXPECT_TRUE(*ran_after);  // queued before the stop
  EXPECT_EQ(WorkerThread::ThreadCount(), before);
}

TEST(WorkerThreadTest, AFailingClosureEndsTheWorkerWithALogLine) {
  ScopedRecordingInstrumentation instrumentation;
  {
    WorkerThread worker("Failing");
    auto release = std::make_shared<Gate>();
    worker.PostTask(Here(), [release] { release->Wait(); });
    auto never = std::make_shared<std::atomic<bool>>(false);
    auto exited = std::make_shared<Gate>();
    worker.SetExitCallback([exited] { exited->Open(); });
    worker.PostTask(Here(), Closure());  // throws std::bad_function_call
    worker.PostTask(Here(), [never] { *never = true; });
    worker.PostDelayedTask(1, Here(), [never] { *never = true; });
    release->Open();

    ASSERT_TRUE(exited->Wait());
    EXPECT_FALSE(*never);
    // Nothing is accepted any more, and nothing was kept.
    worker.PostTask(Here(), [never] { *never = true; });
    EXPECT_EQ(never.use_count(), 1);
    worker.Stop();
    EXPECT_FALSE(*never);
  }
  EXPECT_THAT(
      instrumentation.provider().Messages(),
      ElementsAre(AllOf(HasSubstr("Failing"), HasSubstr("bad_function_call"))));
}

TEST(WorkerThreadTest, RecordsTheWorkerNameWithItsTracer) {
  auto recorder = std::make_shared<RecordingInstrumentationProvider>();
  std::unique_ptr<Tracer> tracer = Tracer::Create(recorder);
  WorkerThread worker("Traced", tracer.get());
  Drain(worker);
  const uint64_t worker_id = worker.ThreadId();
  worker.Stop();

  const std::vector<TraceEvent> events = recorder->TraceEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type(), TraceEvent::THREAD_NAME);
  EXPECT_EQ(events[0].name(), "Quarn");
  EXPECT_EQ(events[0].thread_id(), WorkerThread::CurrentThreadId());
  EXPECT_EQ(events[1].type(), TraceEvent::THREAD_NAME);
  EXPECT_EQ(events[1].name(), "Traced");
  EXPECT_EQ(events[1].thread_id(), worker_id);
}

}  // namespace
}  // namespace quarn
