/*
 * Tests PostTask, RunTask, MakeFunction and MaybeStartTrace against a FakeTaskExecutor. The
 * executor keeps each posted closure with its delay and location in posted(), so a test can call a
 * closure directly or drive them all with RunUntilIdle. The TracedExecutorTest fixture connects a
 * Tracer with trace events on to a RecordingInstrumentationProvider. The tests can then check the
 * BEGIN and END events of the "RunTask" scope, and the State's counter and flag, both during and
 * after a run.
 */
#include "client/base/task_executor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/base/closure.h"
#include "client/base/tracing.h"
#include "testing/fake_clock.h"
#include "testing/fake_task_executor.h"
#include "testing/recording_instrumentation.h"

namespace quarn {
namespace {

using testing::FakeClock;
using testing::FakeTaskExecutor;
using testing::RecordingInstrumentationProvider;

const Location& Poster() {
  static const Location location("Poster", __FILE__, "task_executor_test.cc",
                                 17);
  return location;
}

// An executor that carries a tracer with trace events on, so RunTask's scope
// shows.
class TracedExecutorTest : public ::testing::Test {
 protected:
  // Tracer::Create leaves both switches off; without this call MaybeStartTrace would return empty
  // Traces and nothing would be recorded.
  TracedExecutorTest() { tracer_->EnableTraceEvents(); }

  // Takes a snapshot of the recorded event types, so a callable can capture what had been recorded
  // at the moment it ran.
  std::vector<TraceEvent::Type> EventTypes() const {
    std::vector<TraceEvent::Type> types;
    for (const TraceEvent& event : recorder_->TraceEvents()) {
      types.push_back(event.type());
    }
    return types;
  }

  FakeClock clock_;
  // The fixture holds the only strong reference; the Tracer holds the recorder weakly, so this
  // member keeps recording possible.
  std::shared_ptr<RecordingInstrumentationProvider> recorder_ =
      std::make_shared<RecordingInstrumentationProvider>();
  std::unique_ptr<Tracer> tracer_ = Tracer::Create(recorder_);
  // Declared after clock_ and tracer_ so both exist before the executor is built with them; it is
  // destroyed before them.
  FakeTaskExecutor executor_{&clock_, tracer_.get()};
  // Refers into the State that the executor's shared_ptr keeps alive for the fixture's whole life.
  TaskExecutor::State& state_ = *executor_.state();
};

TEST(PostTaskTest, HandsOneClosureToScheduleWorkAndRunsNothingYet) {
  FakeClock clock;
  FakeTaskExecutor executor(&clock);
  int runs = 0;
  PostTask(&executor, Poster(), [&runs] { ++runs; });
  PostTask(&executor, 250, Poster(), [&runs] { ++runs; });

  ASSERT_EQ(executor.posted().size(), 2u);
  EXPECT_THAT(executor.posted_delays(), ::testing::ElementsAre(0u, 250u));
  const Location& location = executor.posted()[0].location;
  EXPECT_STREQ(location.function, "Poster");
  EXPECT_EQ(location.line, 17);
  EXPECT_EQ(runs, 0);
  // Posting only builds the closure; the count is taken inside it when it runs.
  EXPECT_EQ(executor.state()->tasks_run, 0);

  // Calling the stored closure runs the RunTask body with the bound callable.
  executor.posted()[0].closure();
  EXPECT_EQ(runs, 1);
}

TEST_F(TracedExecutorTest, RunsItsStepsInOrder) {
  bool running_during = false;
  int64_t count_during = -1;
  std::vector<TraceEvent::Type> events_during;
  PostTask(&executor_, Poster(), [&] {
    running_during = state_.task_running;
    count_during = state_.tasks_run;
    events_during = EventTypes();
  });
  // The scope opens only when the closure runs, not when it is posted.
  EXPECT_TRUE(recorder_->TraceEvents().empty());
  executor_.RunUntilIdle();

  // From inside the callable: the flag is set, the count is already 1 and only BEGIN has been
  // recorded, so the scope wraps the callable.
  EXPECT_TRUE(running_during);
  EXPECT_EQ(count_during, 1);
  EXPECT_THAT(events_during, ::testing::ElementsAre(TraceEvent::BEGIN));
  EXPECT_FALSE(state_.task_running);
  EXPECT_EQ(state_.tasks_run, 1);
  const std::vector<TraceEvent> events = recorder_->TraceEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name(), "RunTask");
  // The scope names the posting code.
  EXPECT_EQ(events[0].location().identifier(), "Poster");
  // The file is the basename passed to Location, not __FILE__.
  EXPECT_EQ(events[0].location().file(), "task_executor_test.cc");
  EXPECT_EQ(events[0].location().line(), 17);
  EXPECT_EQ(events[1].type(), TraceEvent::END);
  // END carries BEGIN's id, which pairs the two events as one scope.
  EXPECT_EQ(events[1].id(), events[0].id());
}

// With no tracer, MaybeStartTrace gives an empty Trace, so only the counter and the flag change.
TEST(RunTaskTest, WithoutTracerCountsAndFlagsOnly) {
  FakeClock clock;
  FakeTaskExecutor executor(&clock);
  bool running_during = false;
  PostTask(&executor, Poster(),
           [&] { running_during = executor.state()->task_running; });
  executor.RunUntilIdle();
  EXPECT_TRUE(running_during);
  EXPECT_FALSE(executor.state()->task_running);
  EXPECT_EQ(executor.state()->tasks_run, 1);
}

TEST_F(TracedExecutorTest, RunningAClosureTwiceRunsAndCountsTwice) {
  int runs = 0;
  PostTask(&executor_, Poster(), [&runs] { ++runs; });
  // A copy of the stored closure is a full RunTask each time it is called: 2 runs, 2 counts and 2
  // BEGIN/END pairs, which makes 4 events.
  const Closure closure = executor_.posted()[0].closure;
  closure();
  closure();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(state_.tasks_run, 2);
  EXPECT_EQ(recorder_->TraceEvents().size(), 4u);
}

// Both callbacks share one flag, which is read when each closure runs. The second was posted
// before the flag was set, yet it runs nothing, while both runs are still counted and traced.
TEST_F(TracedExecutorTest, CancelledConditionalCallbackIsCountedAndTraced) {
  auto cancelled = std::make_shared<bool>(false);
  int runs = 0;
  PostTask(&executor_, Poster(),
           ConditionalCallback<Closure>(cancelled, [&runs] { ++runs; }));
  PostTask(&executor_, Poster(),
           ConditionalCallback<Closure>(cancelled, [&runs] { ++runs; }));
  executor_.posted()[0].closure();
  *cancelled = true;  // after posting, before the second runs
  executor_.posted()[1].closure();

  EXPECT_EQ(runs, 1);
  EXPECT_EQ(state_.tasks_run, 2);
  EXPECT_THAT(EventTypes(),
              ::testing::ElementsAre(TraceEvent::BEGIN, TraceEvent::END,
                                     TraceEvent::BEGIN, TraceEvent::END));
}

TEST_F(TracedExecutorTest, SkipTasksChangesNothing) {
  int runs = 0;
  PostTask(&executor_, Poster(), [&runs] { ++runs; });
  // Set after posting and while nothing runs; RunTask returns before the trace, the count and the
  // flag.
  state_.skip_tasks = true;
  executor_.RunUntilIdle();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(state_.tasks_run, 0);
  EXPECT_FALSE(state_.task_running);
  EXPECT_TRUE(recorder_->TraceEvents().empty());
}

// An empty function object throws std::bad_function_call through RunTask uncaught, whether bare or
// inside an uncancelled ConditionalCallback. Each run has already been counted, so the count is 2,
// and unwinding destroys the Trace, which still records END.
TEST_F(TracedExecutorTest, EmptyCallableThrowsToTheInvokerAndEndsTheScope) {
  PostTask(&executor_, Poster(), Closure());
  PostTask(
      &executor_, Poster(),
      ConditionalCallback<Closure>(std::make_shared<bool>(false), Closure()));
  EXPECT_THROW(executor_.posted()[0].closure(), std::bad_function_call);
  EXPECT_THROW(executor_.posted()[1].closure(), std::bad_function_call);
  EXPECT_EQ(state_.tasks_run, 2);
  EXPECT_THAT(EventTypes(),
              ::testing::ElementsAre(TraceEvent::BEGIN, TraceEvent::END,
                                     TraceEvent::BEGIN, TraceEvent::END));
}

// The closure owns a shared_ptr to the State, so after the executor is gone it still runs and
// counts into the same State. Its callable captures nothing, so nothing dangles.
TEST(RunTaskTest, ClosureKeepsTheStateAliveAfterTheExecutor) {
  FakeClock clock;
  Closure closure;
  std::shared_ptr<TaskExecutor::State> state;
  {
    FakeTaskExecutor executor(&clock);
    state = executor.state();
    PostTask(&executor, Poster(), [] {});
    closure = executor.posted()[0].closure;
  }
  closure();
  EXPECT_EQ(state->tasks_run, 1);
}

// Two std::function copies yield use_count 2 (the local token plus one bound copy), which shows
// the copies share one stored invoker. The token is changed after binding and the bound shared_ptr
// sees it: 10+1=11 and 10+2=12.
TEST(ClosureTest, CopiesShareOneInvokerThatGoesWithTheLastCopy) {
  auto token = std::make_shared<int>(0);
  std::vector<int> seen;
  // A captureless lambda converted to a plain function pointer; MakeFunction binds the first two
  // parameters, and the int comes from each call.
  void (*fn)(std::vector<int>*, std::shared_ptr<int>,
             int) = [](std::vector<int>* out, std::shared_ptr<int> bound,
                       int value) { out->push_back(*bound + value); };
  std::function<void(int)> first =
      internal::MakeFunction<void(int)>(fn, &seen, token);
  std::function<void(int)> second = first;
  EXPECT_EQ(token.use_count(), 2);  // one bound copy, however many closures
  *token = 10;
  first(1);
  second(2);
  EXPECT_THAT(seen, ::testing::ElementsAre(11, 12));
  first = nullptr;
  // Clearing one copy leaves the shared invoker, and its bound token, alive for the other.
  EXPECT_EQ(token.use_count(), 2);
  second = nullptr;
  EXPECT_EQ(token.use_count(), 1);
}

// MaybeStartTrace is empty with a null tracer, and also with a tracer whose switches are still
// off; once trace events are on, BEGIN is recorded at once with the name and argument.
TEST(MaybeStartTraceTest, IsEmptyWithoutTracerOrWithTraceEventsOff) {
  EXPECT_TRUE(MaybeStartTrace(nullptr, Poster(), "RunTask", {}).empty());
  auto recorder = std::make_shared<RecordingInstrumentationProvider>();
  std::unique_ptr<Tracer> tracer = Tracer::Create(recorder);
  EXPECT_TRUE(MaybeStartTrace(tracer.get(), Poster(), "RunTask", {}).empty());
  tracer->EnableTraceEvents();
  Trace trace =
      MaybeStartTrace(tracer.get(), Poster(), "Named", {{"key", "value"}});
  EXPECT_FALSE(trace.empty());
  // Only BEGIN so far: `trace` still holds the scope, and END comes when it is destroyed at the
  // end of the test.
  ASSERT_EQ(recorder->TraceEvents().size(), 1u);
  EXPECT_EQ(recorder->TraceEvents()[0].name(), "Named");
  EXPECT_EQ(recorder->TraceEvents()[0].arg_size(), 1);
}

}  // namespace
}  // namespace quarn
