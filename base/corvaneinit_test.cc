/*
 * Tests the start-up step registry through its public calls only. Static CorvaneInitializer
 * objects are registered before any test body runs. Each test then runs its steps by type or one
 * by one and checks the order they record in the shared list from Ran(), their done flags, the
 * messages logged on standard error and the fatal checks. The list is cleared just before each
 * run, so only that run's entries are compared.
 */
#include "base/corvaneinit.h"

#include <atomic>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "absl/synchronization/notification.h"
#include "absl/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace quarn::base {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Built on first call and never destroyed, so a step can append to it whatever the order in which
// this file's globals are constructed or destroyed.
std::vector<std::string>& Ran() {
  static std::vector<std::string>* ran = new std::vector<std::string>;
  return *ran;
}

// Each test uses types of its own: the registry is process-wide.
CorvaneInitializer order_b("t_order", "b", [] { Ran().push_back("b"); });
// Constructed after "b", yet the run below yields "a" before "b": the order comes from names, not
// from construction.
CorvaneInitializer order_a("t_order", "a", [] { Ran().push_back("a"); });

TEST(CorvaneInitTest, StepsRunOnceInNameOrder) {
  Ran().clear();
  RunInitializersOfType("t_order");
  EXPECT_THAT(Ran(), ElementsAre("a", "b"));
  EXPECT_TRUE(order_a.done());
  // Both steps are done now, so neither this run nor the run of a type with no steps adds anything
  // to Ran().
  RunInitializersOfType("t_order");
  RunInitializersOfType("t_no_such_type");
  EXPECT_THAT(Ran(), ElementsAre("a", "b"));
}

CorvaneInitializer dep_b("t_dep", "b", [] { Ran().push_back("b"); });
CorvaneInitializer dep_a("t_dep", "a", [] { Ran().push_back("a"); });
CorvaneInitializer dep_z("t_dep", "z", [] { Ran().push_back("z"); });

TEST(CorvaneInitTest, DependenciesRunFirst) {
  // Without this declaration name order would give a, b, z. "a" still runs first; at "b"'s turn
  // its dependency "z" runs before it, and "z" is then done when its own turn comes: a, z, b.
  DeclareDependency("t_dep", "b", &dep_b, "z", &dep_z);
  testing::internal::CaptureStderr();
  DeclareDependency("t_dep", "b", &dep_b, "z", &dep_z);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Repeated dependency declaration to run 'z' before "
                        "'b'"));
  Ran().clear();
  RunInitializersOfType("t_dep");
  EXPECT_THAT(Ran(), ElementsAre("a", "z", "b"));
}

// "nest_inner" is defined below "nest_outer", so outer's function reaches it through this pointer,
// which the test sets before the run.
CorvaneInitializer* nested_inner = nullptr;
CorvaneInitializer nest_outer("t_nest", "outer", [] {
  RequireModuleInitialized(nested_inner);
  Ran().push_back("outer");
});
CorvaneInitializer nest_inner("t_nest", "zinner",
                              [] { Ran().push_back("zinner"); });

TEST(CorvaneInitTest, AStepMayRequireAnotherOfItsType) {
  nested_inner = &nest_inner;
  Ran().clear();
  // Name order puts "outer" before "zinner". Outer's function runs "zinner" first on the same
  // thread, nested inside the type run, and the type run then skips the finished "zinner": zinner,
  // outer.
  RunInitializersOfType("t_nest");
  EXPECT_THAT(Ran(), ElementsAre("zinner", "outer"));
}

std::multiset<std::string> seen_running;
CorvaneInitializer module_step("module", "t_running_step", [] {
  GetRunningModuleInitializers(&seen_running);
});

TEST(CorvaneInitTest, RunningModuleStepsAreVisible) {
  RequireModuleInitialized(&module_step);
  // Seen from inside its own function, the step is the only running "module" step. After it
  // returns, the call replaces the earlier contents, including "stale", with an empty set.
  EXPECT_EQ(seen_running, std::multiset<std::string>{"t_running_step"});
  std::multiset<std::string> now = {"stale"};
  GetRunningModuleInitializers(&now);
  EXPECT_TRUE(now.empty());
}

CorvaneInitializer late_first("t_late", "first", [] {});

TEST(CorvaneInitTest, LateRegistrationIsLoggedAndRunsOnlyWhenRequired) {
  RunInitializersOfType("t_late");
  testing::internal::CaptureStderr();
  // Constructed on the first pass through this line, after "first" has run, so the type has
  // started: the step is logged and left undone until it is required.
  static CorvaneInitializer late("t_late", "late",
                                 [] { Ran().push_back("late"); });
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Registering initializer 'late' too late: some "
                        "initializers of type 't_late' have executed"));
  EXPECT_FALSE(late.done());
  Ran().clear();
  RequireModuleInitialized(&late);
  EXPECT_THAT(Ran(), ElementsAre("late"));
}

absl::Notification* step_entered = nullptr;
absl::Notification* step_release = nullptr;
std::atomic<int> threaded_runs{0};
CorvaneInitializer threaded_step("t_threads", "blocking", [] {
  step_entered->Notify();
  step_release->WaitForNotification();
  ++threaded_runs;
});

TEST(CorvaneInitTest, ASecondThreadWaitsForTheRunOfItsType) {
  absl::Notification entered, release, second_done;
  step_entered = &entered;
  step_release = &release;
  std::thread first([] { RunInitializersOfType("t_threads"); });
  // The first thread is now inside the step, so the second thread's run starts while a run of the
  // type is in progress, and the check below tests the waiting.
  entered.WaitForNotification();
  std::thread second([&second_done] {
    RunInitializersOfType("t_threads");
    second_done.Notify();
  });
  // The second run cannot finish while the first one's step is running.
  EXPECT_FALSE(
      second_done.WaitForNotificationWithTimeout(absl::Milliseconds(100)));
  release.Notify();
  first.join();
  second.join();
  // One run only: when the second thread proceeds, the step is already done.
  EXPECT_EQ(threaded_runs.load(), 1);
}

// Programming errors end the process.
void RunCycle() {
  static CorvaneInitializer x("t_cycle", "x", [] {});
  static CorvaneInitializer y("t_cycle", "y", [] {});
  // Running marks "x" active and runs its dependency "y". The dependency of "y" is "x", which is
  // still active, so the cycle check fails and names "x".
  DeclareDependency("t_cycle", "x", &x, "y", &y);
  DeclareDependency("t_cycle", "y", &y, "x", &x);
  RunInitializersOfType("t_cycle");
}

void RegisterTwoObjectsOfOneName() {
  static CorvaneInitializer one("t_twice", "dup", [] {});
  static CorvaneInitializer two("t_twice", "dup", [] {});
}

void ConstructOneObjectTwice() {
  alignas(CorvaneInitializer) static char storage[sizeof(CorvaneInitializer)];
  new (storage) CorvaneInitializer("t_again", "again", [] {});
  // Both constructions happen at one address with one type and name, so the registry sees the same
  // object registered a second time.
  new (storage) CorvaneInitializer("t_again", "again", [] {});
}

void RunUnknownDependency() {
  static CorvaneInitializer a("t_missing", "a", [] {});
  // No object is ever constructed under the name "ghost", so the run stops at the not-registered
  // check.
  DeclareDependency("t_missing", "a", &a, "ghost", nullptr);
  RunInitializersOfType("t_missing");
}

void RunBeforeConstruction() {
  // Known by address only: its constructor has not run.
  alignas(CorvaneInitializer) static char storage[sizeof(CorvaneInitializer)];
  auto* unbuilt = reinterpret_cast<CorvaneInitializer*>(storage);
  static CorvaneInitializer a("t_unbuilt", "a", [] {});
  DeclareDependency("t_unbuilt", "a", &a, "unbuilt", unbuilt);
  RunInitializersOfType("t_unbuilt");
}

TEST(CorvaneInitDeathTest, ProgrammingErrorsAreFatal) {
  // In this style each death check runs in a freshly started copy of the binary, so every child
  // begins with its own registry and builds the function-local statics itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(RunCycle(),
               "Check failed: !init->is_active_ : Cycle involving initializer "
               "'x'of type t_cycle");
  EXPECT_DEATH(RegisterTwoObjectsOfOneName(),
               "Check failed: idata->initializer_obj == init .*There is more "
               "than one initializer with name 'dup'");
  EXPECT_DEATH(ConstructOneObjectTwice(),
               "Multiple occurrences of initializer 'again'");
  // The whole condition: it is the text an operator searches the log for.
  const std::string not_registered =
      "Check failed: it != initializer_by_name_.end\\(\\) && "
      "it->second.initializer_obj_constructed : Wow! We've managed to "
      "attempt to run initializer '";
  // The death message is a regular expression, hence the escaped parentheses. The last check
  // matches only up to "before".
  EXPECT_DEATH(RunUnknownDependency(),
               not_registered +
                   "ghost' of type t_missing before it has been "
                   "registered via its global CorvaneInitializer "
                   "object constructor execution.");
  EXPECT_DEATH(RunBeforeConstruction(),
               not_registered + "unbuilt' of type t_unbuilt before");
}

}  // namespace
}  // namespace quarn::base
