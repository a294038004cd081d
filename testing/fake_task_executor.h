// A TaskExecutor for tests: it records every ScheduleWork call and runs the
// closures only when the test says so, on a FakeClock's virtual time.
//
//   quarn::testing::FakeClock clock;
//   quarn::testing::FakeTaskExecutor executor(&clock);
//   PostTask(&executor, 500, location, [&] { ran = true; });
//   executor.RunUntilIdle();   // nothing due yet
//   executor.AdvanceBy(500);   // runs it, with the clock at its deadline
//   EXPECT_EQ(executor.posted()[0].delay_ms, 500u);
//
// A closure posted with delay d ms at virtual time t is due at t + d. Due
// closures run in deadline order, ties in posting order; a closure is taken off
// the queue before it runs, so it may post more, and an exception it throws
// reaches the test's call.
//
// Thread-safety: none; post and run from the test's thread.
#ifndef QUARN_TESTING_FAKE_TASK_EXECUTOR_H_
#define QUARN_TESTING_FAKE_TASK_EXECUTOR_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/base/closure.h"
#include "client/base/location.h"
#include "client/base/task_executor.h"
#include "client/base/tracing.h"
#include "testing/fake_clock.h"

namespace quarn {
namespace testing {

class FakeTaskExecutor : public TaskExecutor {
 public:
  // One ScheduleWork call as it arrived.
  struct PostedWork {
    uint32_t delay_ms;
    Location location;
    Closure closure;  // a copy of what was posted; tests may run it themselves
  };

  // `clock` (not owned) must outlive the executor; `tracer` is the executor's
  // Tracer (see TaskExecutor).
  explicit FakeTaskExecutor(FakeClock* clock, Tracer* tracer = nullptr);

  void ScheduleWork(uint32_t delay_ms, const Location& location,
                    Closure closure) override;

  // Runs every closure that is due now, including those that become due because
  // closures run here posted them with delay 0. Time does not move. Returns how
  // many ran.
  size_t RunUntilIdle();
  // Moves the clock forward by `ms`, stopping at each deadline on the way to
  // run the closures due then, and ends with the clock exactly `ms` later.
  // Returns how many ran.
  size_t AdvanceBy(int64_t ms);
  // Moves the clock to the earliest deadline (if it lies ahead) and runs that
  // one closure. Returns false when nothing is pending.
  bool RunNext();

  size_t PendingCount() const { return pending_.size(); }
  // Every ScheduleWork call so far, in order.
  const std::vector<PostedWork>& posted() const { return posted_; }
  // The delays of posted(), in order.
  std::vector<uint32_t> posted_delays() const;

 private:
  struct Pending {
    int64_t deadline_nanos;  // on the clock's steady time line
    uint64_t sequence;
    Closure closure;
  };

  // The index of the pending closure that runs next, or -1 when none is
  // pending.
  int NextIndex() const;
  // Moves the clock forward to `nanos` when that lies ahead.
  void AdvanceTo(int64_t nanos);
  // Removes the closure at `index` from the queue and runs it.
  void RunAt(int index);

  FakeClock* const clock_;
  std::vector<Pending> pending_;
  std::vector<PostedWork> posted_;
  uint64_t next_sequence_ = 0;
};

}  // namespace testing
}  // namespace quarn

#endif  // QUARN_TESTING_FAKE_TASK_EXECUTOR_H_
