/*
 * Queues posted closures with an absolute deadline on the FakeClock's steady time line and runs
 * them only when the test drives them. Each ScheduleWork call appends to two lists: posted_ keeps
 * a copy for inspection, and pending_ holds what still has to run. NextIndex picks the earliest
 * deadline, breaking ties by posting sequence. All three run methods go through RunAt.
 */
#include "testing/fake_task_executor.h"

#include <utility>

namespace quarn {
namespace testing {

namespace {
constexpr int64_t kNanosPerMs = 1000000;
}  // namespace

FakeTaskExecutor::FakeTaskExecutor(FakeClock* clock, Tracer* tracer)
    : TaskExecutor(tracer), clock_(clock) {}

void FakeTaskExecutor::ScheduleWork(uint32_t delay_ms, const Location& location,
                                    Closure closure) {
  posted_.push_back(PostedWork{delay_ms, location, closure});
  // The deadline is fixed when the closure is posted. For example, 500 ms posted at steady 1000 s
  // is due at 1000500000000 ns.
  pending_.push_back(Pending{
      clock_->SteadyNanos() + static_cast<int64_t>(delay_ms) * kNanosPerMs,
      next_sequence_++, std::move(closure)});
}

int FakeTaskExecutor::NextIndex() const {
  int best = -1;
  // This is a fresh linear scan on every call, because closures that run may add to the queue.
  for (size_t i = 0; i < pending_.size(); ++i) {
    const Pending& candidate = pending_[i];
    if (best < 0 || candidate.deadline_nanos < pending_[best].deadline_nanos ||
        (candidate.deadline_nanos == pending_[best].deadline_nanos &&
         candidate.sequence < pending_[best].sequence)) {
      best = static_cast<int>(i);
    }
  }
  return best;
}

void FakeTaskExecutor::AdvanceTo(int64_t nanos) {
  // A deadline that has already passed gives ahead <= 0, and the clock stays where it is.
  const int64_t ahead = nanos - clock_->SteadyNanos();
  if (ahead > 0) clock_->AdvanceNanos(ahead);
}

void FakeTaskExecutor::RunAt(int index) {
  // The closure is moved out and erased before it is called. A closure may call ScheduleWork,
  // which pushes to pending_ and would invalidate the index and the element.
  Closure closure = std::move(pending_[index].closure);
  pending_.erase(pending_.begin() + index);
  closure();
}

size_t FakeTaskExecutor::RunUntilIdle() {
  size_t ran = 0;
  // NextIndex is re-read after every run, so zero-delay closures posted by a running closure are
  // due now and run in this same call.
  for (int next = NextIndex();
       next >= 0 && pending_[next].deadline_nanos <= clock_->SteadyNanos();
       next = NextIndex()) {
    RunAt(next);
    ++ran;
  }
  return ran;
}

size_t FakeTaskExecutor::AdvanceBy(int64_t ms) {
  const int64_t target = clock_->SteadyNanos() + ms * kNanosPerMs;
  size_t ran = 0;
  for (int next = NextIndex();
       next >= 0 && pending_[next].deadline_nanos <= target;
       next = NextIndex()) {
    // The clock stops at each deadline, so a closure sees the time it was due. For example,
    // AdvanceBy(25) runs closures due at +10 with the clock at +10, and the clock then ends at
    // +25.
    AdvanceTo(pending_[next].deadline_nanos);
    RunAt(next);
    ++ran;
  }
  // The clock lands exactly on the target even when no closure was due, or when the last deadline
  // came earlier.
  AdvanceTo(target);
  return ran;
}

bool FakeTaskExecutor::RunNext() {
  const int next = NextIndex();
  if (next < 0) return false;
  AdvanceTo(pending_[next].deadline_nanos);
  RunAt(next);
  return true;
}

std::vector<uint32_t> FakeTaskExecutor::posted_delays() const {
  std::vector<uint32_t> delays;
  delays.reserve(posted_.size());
  for (const PostedWork& work : posted_) delays.push_back(work.delay_ms);
  return delays;
}

}  // namespace testing
}  // namespace quarn
