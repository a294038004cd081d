/*
 * Tests Tracer and Trace against a RecordingInstrumentationProvider that keeps trace events and
 * field events in order. The tests advance a FakeClock and expect exact microsecond stamps. Each
 * test turns on the switches it needs, starts scopes and ends them either by dropping handles or
 * with Trace::End. Some tests reset the shared recorder to check what happens once it is gone.
 * ScopedRecordingInstrumentation captures log lines, so the tests can check the error and
 * fine-level messages.
 */
#include "client/base/tracing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/base/logging.h"
#include "client/base/platform.h"
#include "testing/fake_clock.h"
#include "testing/recording_instrumentation.h"

namespace quarn {
namespace {

using ::testing::ElementsAre;
using testing::FakeClock;
using ::testing::Pair;
using testing::RecordingInstrumentationProvider;
using testing::ScopedRecordingInstrumentation;

// Flattens an event's arguments into pairs for the ElementsAre and Pair matchers.
std::vector<std::pair<std::string, std::string>> ArgsOf(
    const TraceEvent& event) {
  std::vector<std::pair<std::string, std::string>> args;
  for (const TraceEventArgument& arg : event.arg()) {
    args.emplace_back(arg.key(), arg.value());
  }
  return args;
}

class TracingTest : public ::testing::Test {
 protected:
  // Same function and basename each time; only the line tells scopes apart.
  Location Here(int line) {
    return Location("Work", __FILE__, "tracing_test.cc", line);
  }

  // Declared first, so it exists before the Tracer below starts its timers.
  FakeClock clock_;
  std::shared_ptr<RecordingInstrumentationProvider> recorder_ =
      std::make_shared<RecordingInstrumentationProvider>();
  // The Tracer holds recorder_ weakly, so resetting recorder_ is enough to make the recorder go
  // away.
  std::unique_ptr<Tracer> tracer_ = Tracer::Create(recorder_);
};

// Both switches start off, so both overloads return empty handles and every operation on them does
// nothing.
TEST_F(TracingTest, SwitchesOffGiveEmptyTracesThatDoNothing) {
  Trace trace = tracer_->StartTrace(Here(1), "Fetch", {{"a", "1"}});
  EXPECT_TRUE(trace.empty());
  trace.SetCancelled(true);
  trace.AddArguments({{"b", "2"}});
  trace.End();
  EXPECT_TRUE(tracer_->StartTrace(Here(2), VARNEL_FILES_GET, {}).empty());
  EXPECT_TRUE(recorder_->TraceEvents().empty());
  EXPECT_TRUE(recorder_->FieldEvents().empty());
}

TEST_F(TracingTest, SwitchesStayOffOnceTheRecorderIsGone) {
  tracer_->EnableTraceEvents();
  tracer_->SetFieldEventsEnabled(true);
  // This temporary scope begins and ends within the statement.
  EXPECT_FALSE(tracer_->StartTrace(Here(1), "Fetch", {}).empty());
  recorder_.reset();
  // The recorder is gone now, so these calls turn both switches off rather than on.
  tracer_->EnableTraceEvents();
  tracer_->SetFieldEventsEnabled(true);
  EXPECT_TRUE(tracer_->StartTrace(Here(2), "Fetch", {}).empty());
  EXPECT_TRUE(tracer_->StartTrace(Here(3), VARNEL_FILES_GET, {}).empty());
}

// Worked times: the clock moves 2 ms after the Tracer is made, so BEGIN is at 2000; 1500 more
// microseconds put END at 3500. A and B go with BEGIN, and C, added afterwards, goes with END.
TEST_F(TracingTest, BeginAndEndEventsCarryTimesLocationAndArguments) {
  tracer_->EnableTraceEvents();
  clock_.AdvanceMs(2);
  Trace trace =
      tracer_->StartTrace(Here(42), "Fetch", {{"A", "1"}, {"B", "2"}});
  trace.AddArguments({{"C", "3"}});
  Trace copy = trace;
  clock_.AdvanceMicros(1500);
  trace.End();
  EXPECT_TRUE(trace.empty());
  // trace.End only dropped one share; END comes when the copy is ended.
  EXPECT_EQ(recorder_->TraceEvents().size(), 1u);  // the copy holds the scope
  copy.End();

  const std::vector<TraceEvent> events = recorder_->TraceEvents();
  ASSERT_EQ(events.size(), 2u);
  const TraceEvent& begin = events[0];
  EXPECT_EQ(begin.type(), TraceEvent::BEGIN);
  EXPECT_EQ(begin.thread_id(), platform::CurrentThreadId());
  EXPECT_EQ(begin.wall_timestamp_usec(), 2000u);
  EXPECT_TRUE(begin.has_cpu_timestamp_usec());
  EXPECT_EQ(begin.cpu_timestamp_usec(), 0u);
  EXPECT_EQ(begin.name(), "Fetch");
  EXPECT_EQ(begin.location().file(), "tracing_test.cc");
  EXPECT_EQ(begin.location().identifier(), "Work");
  EXPECT_EQ(begin.location().line(), 42);
  EXPECT_THAT(ArgsOf(begin), ElementsAre(Pair("A", "1"), Pair("B", "2")));
  EXPECT_FALSE(begin.has_parent_id());

  const TraceEvent& end = events[1];
  EXPECT_EQ(end.type(), TraceEvent::END);
  EXPECT_EQ(end.id(), begin.id());
  EXPECT_EQ(end.thread_id(), platform::CurrentThreadId());
  EXPECT_EQ(end.wall_timestamp_usec(), 3500u);
  EXPECT_TRUE(end.has_cpu_timestamp_usec());
  EXPECT_EQ(end.cpu_timestamp_usec(), 0u);
  EXPECT_FALSE(end.has_name());
  EXPECT_FALSE(end.has_location());
  EXPECT_THAT(ArgsOf(end), ElementsAre(Pair("C", "3")));
  EXPECT_FALSE(end.has_parent_id());
}

// Each temporary scope begins and ends at once, which makes 4 events. With the first id N, the
// other Tracer's "Quarn" and "Worker" get N+1 and N+2, and the second scope gets N+3, so all share
// one counter.
TEST_F(TracingTest, IdsGrowByOneAcrossTracersAndThreadNames) {
  auto other_recorder = std::make_shared<RecordingInstrumentationProvider>();
  std::unique_ptr<Tracer> other = Tracer::Create(other_recorder);
  tracer_->EnableTraceEvents();
  tracer_->StartTrace(Here(1), "First", {});
  other->RecordNewThread("Worker", 42, 7);  // "Quarn" first, then "Worker"
  tracer_->StartTrace(Here(2), "Second", {});

  const std::vector<TraceEvent> events = recorder_->TraceEvents();
  const std::vector<TraceEvent> names = other_recorder->TraceEvents();
  ASSERT_EQ(events.size(), 4u);
  ASSERT_EQ(names.size(), 2u);
  const uint64_t first = events[0].id();
  EXPECT_EQ(names[0].id(), first + 1);
  EXPECT_EQ(names[1].id(), first + 2);
  EXPECT_EQ(events[2].id(), first + 3);
}

// A fresh process (the threadsafe death-test style re-runs only this test)
// hands out 1 first.
TEST(TracingIdsTest, StartAtOneInAFreshProcess) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The block runs in a new process whose counter no earlier test has used; it exits with 0 only
  // if the first id there is 1.
  EXPECT_EXIT(
      {
        auto recorder = std::make_shared<RecordingInstrumentationProvider>();
        std::unique_ptr<Tracer> tracer = Tracer::Create(recorder);
        tracer->EnableTraceEvents();
        tracer->StartTrace(Location("Work", __FILE__, "tracing_test.cc", 1),
                           "First", {});
        std::exit(recorder->TraceEvents().at(0).id() == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// With only field events on, a plain scope is empty while a field scope is not. It reports begin
// and end with one id and the last cancelled value, true. No trace events appear, because BEGIN
// was never recorded.
TEST_F(TracingTest, FieldEventsAloneReportBeginAndEndButNoTraceEvents) {
  tracer_->SetFieldEventsEnabled(true);
  EXPECT_TRUE(tracer_->StartTrace(Here(1), "Plain", {}).empty());
  Trace trace = tracer_->StartTrace(Here(2), VARNEL_FILES_GET, {});
  ASSERT_FALSE(trace.empty());
  trace.SetCancelled(true);
  trace.SetCancelled(false);
  trace.SetCancelled(true);
  // Turned on after the begin: still no END without a recorded BEGIN.
  tracer_->EnableTraceEvents();
  trace.End();

  const auto field_events = recorder_->FieldEvents();
  ASSERT_EQ(field_events.size(), 2u);
  EXPECT_TRUE(field_events[0].begin);
  EXPECT_EQ(field_events[0].event, VARNEL_FILES_GET);
  EXPECT_FALSE(field_events[1].begin);
  EXPECT_EQ(field_events[1].event, VARNEL_FILES_GET);
  EXPECT_TRUE(field_events[1].cancelled);
  EXPECT_EQ(field_events[1].id, field_events[0].id);
  EXPECT_TRUE(recorder_->TraceEvents().empty());
}

// With only trace events on, the scope is named after the enumerator, and the temporary gives
// BEGIN and END at once.
TEST_F(TracingTest, FieldEventTraceIsNamedAfterTheEnumerator) {
  tracer_->EnableTraceEvents();
  tracer_->StartTrace(Here(1), VARNEL_FILES_GET, {});
  const std::vector<TraceEvent> events = recorder_->TraceEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name(), "VARNEL_FILES_GET");
  // Field events are off: no field event, whatever the trace is named after.
  EXPECT_TRUE(recorder_->FieldEvents().empty());
}

// The switch is off by the time the scope ends, so only the begin field event is recorded.
TEST_F(TracingTest, EndReportsFieldEventOnlyWhileTheSwitchIsOn) {
  tracer_->SetFieldEventsEnabled(true);
  Trace trace = tracer_->StartTrace(Here(1), VARNEL_FILES_LIST, {});
  tracer_->SetFieldEventsEnabled(false);
  trace.End();
  const auto field_events = recorder_->FieldEvents();
  ASSERT_EQ(field_events.size(), 1u);
  EXPECT_TRUE(field_events[0].begin);
}

// The worker's first call uses a non-zero id, so "Quarn" is recorded first for the creator at the
// Tracer's start (start_micros). "Worker" follows at start_micros + 3000 with the next id, and the
// second call adds no further "Quarn", which makes 3 events.
TEST_F(TracingTest, FirstWorkerThreadIsPrecededByTheCreatorThread) {
  const uint64_t creator = platform::CurrentThreadId();
  clock_.AdvanceMs(3);
  uint64_t worker = 0;
  std::thread thread([&] {
    worker = platform::CurrentThreadId();
    tracer_->RecordCurrentThread("Worker");
    tracer_->RecordCurrentThread("Worker again");
  });
  thread.join();

  const std::vector<TraceEvent> events = recorder_->TraceEvents();
  ASSERT_EQ(events.size(), 3u);
  const uint64_t start_micros = FakeClock::kInitialSteadyNanos / 1000;
  EXPECT_EQ(events[0].type(), TraceEvent::THREAD_NAME);
  EXPECT_EQ(events[0].name(), "Quarn");
  EXPECT_EQ(events[0].thread_id(), creator);
  EXPECT_EQ(events[0].wall_timestamp_usec(), start_micros);
  EXPECT_FALSE(events[0].has_cpu_timestamp_usec());
  EXPECT_FALSE(events[0].has_location());
  EXPECT_EQ(events[1].name(), "Worker");
  EXPECT_EQ(events[1].thread_id(), worker);
  EXPECT_EQ(events[1].wall_timestamp_usec(), start_micros + 3000);
  EXPECT_EQ(events[1].id(), events[0].id() + 1);
  EXPECT_EQ(events[2].name(), "Worker again");
}

TEST_F(TracingTest, ThreadIdZeroNamesTheCreatorThreadAndNoQuarnFollows) {
  // Id 0 names the calling creator thread with the given stamp 5 and marks it as recorded, so
  // "Worker" is not preceded by "Quarn".
  tracer_->RecordNewThread("Main", 0, 5);
  tracer_->RecordNewThread("Worker", 42, 6);
  const std::vector<TraceEvent> events = recorder_->TraceEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name(), "Main");
  EXPECT_EQ(events[0].thread_id(), platform::CurrentThreadId());
  EXPECT_EQ(events[0].wall_timestamp_usec(), 5u);
  EXPECT_EQ(events[1].name(), "Worker");
  EXPECT_EQ(events[1].thread_id(), 42u);
}

// Trace events are on before the recorder is reset, and the switch is not checked again until the
// next Enable call, so "Late" is still built. Its begin logs an error, and the two ends and the
// thread name log one each: four kError messages in all.
TEST_F(TracingTest, RecorderGoneLogsAnErrorPerOperation) {
  ScopedRecordingInstrumentation instrumentation;
  tracer_->EnableTraceEvents();
  Trace begun = tracer_->StartTrace(Here(1), "Begun", {});
  recorder_.reset();
  Trace late = tracer_->StartTrace(Here(2), "Late", {});
  EXPECT_FALSE(late.empty());  // the switch is only re-tested on request
  late.End();
  begun.End();
  tracer_->RecordCurrentThread("Worker");

  EXPECT_THAT(
      instrumentation.provider().Messages(),
      ElementsAre("Beginning trace events beyond trace recorder's lifetime.",
                  "Ending trace events beyond trace recorder's lifetime.",
                  "Ending trace events beyond trace recorder's lifetime.",
                  "Recording new thread beyond trace recorder's lifetime."));
  for (const auto& line : instrumentation.provider().Lines()) {
    EXPECT_EQ(line.level, kError);
  }
}

TEST_F(TracingTest, FineLocationLogsBeginArgumentsAndEnd) {
  ScopedRecordingInstrumentation instrumentation;
  // Set before the Location is built, so the location takes kFine, as the assertion checks.
  SetFileLogLevel("tracing_test", kFine);
  const Location fine("Work", __FILE__, "tracing_test.cc", 7);
  ASSERT_EQ(fine.level, kFine);
  tracer_->EnableTraceEvents();
  Trace trace = tracer_->StartTrace(fine, "Fetch", {{"k", "v"}, {"x", "y"}});
  const uint64_t id = recorder_->TraceEvents().at(0).id();
  clock_.AdvanceMicros(1500);
  trace.End();

  const std::string name = "Fetch[" + std::to_string(id) + "]";
  const auto lines = instrumentation.provider().Lines();
  // The four lines are the begin, the two arguments and the end, which reports 1500 microseconds
  // as 1.5 and CPU time as 0.0.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_THAT(lines[0].text,
              ::testing::HasSubstr("tracing_test.cc:7:Work > " + name));
  EXPECT_THAT(instrumentation.provider().Messages(),
              ElementsAre("> " + name, ": k = v", ": x = y",
                          "< " + name + " 1.5(wall) 0.0(cpu)"));
  // The end line's site names no file.
  EXPECT_THAT(lines[3].text, ::testing::HasSubstr("] :trace_end < "));
  for (const auto& line : lines) EXPECT_EQ(line.level, kFine);
}

// Without SetFileLogLevel the location is not at fine level, so nothing is logged, while BEGIN and
// END are still recorded.
TEST_F(TracingTest, InfoLocationLogsNothing) {
  ScopedRecordingInstrumentation instrumentation;
  tracer_->EnableTraceEvents();
  tracer_->StartTrace(Here(1), "Fetch", {{"k", "v"}});
  EXPECT_TRUE(instrumentation.provider().Lines().empty());
  EXPECT_EQ(recorder_->TraceEvents().size(), 2u);
}

}  // namespace
}  // namespace quarn
