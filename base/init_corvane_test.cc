/*
 * Exercises start-up, which may run once per process, inside death-test children: each child calls
 * the routine, checks the state it leaves and exits with a code the parent matches against the
 * child's standard error. Misuse is checked to die with its FATAL text, and the early-call report
 * is checked against each flag action. Kernel-version parsing and the helpers run in the parent,
 * which never starts up.
 */
#include "base/init_corvane.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "base/corvaneinit.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {
// Set by a module step that the start-up routine runs.
bool module_step_ran = false;
// Copies CommandLineFlagsParsed() inside the step, so true shows that "module" steps run after the
// command line is parsed.
bool module_step_saw_parsed_flags = false;
}  // namespace

REGISTER_MODULE_INITIALIZER(init_corvane_test_step, {
  module_step_ran = true;
  module_step_saw_parsed_flags = quarn::base::CommandLineFlagsParsed();
});

// Takes longer than the 100 ms under which "Finished" lines are verbose.
REGISTER_CORVANE_INITIALIZER(t_slow, slow, {
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
});
REGISTER_CORVANE_INITIALIZER(t_quick, quick, {});

// Declared so the misuse test can require the flag-parsing step outside start-up.
DECLARE_MODULE_INITIALIZER(command_line_flags_parsing);

namespace quarn::base {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Each start-up runs in a child process of its own (once per process); the
// child exits with 0 when the state afterwards is as promised.
void StartUp(std::vector<std::string> args, bool root_change) {
  // The pointers borrow `args`, which lives until std::exit below; the trailing null is not
  // counted in argc.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  char** argv_ptr = argv.data();
  if (root_change) {
    InitCorvane("usage text", &argc, &argv_ptr, true);
  } else {
    InitCorvaneWithoutRootChange("", &argc, &argv_ptr, true);
  }
  std::string start = StartTimeText();
  // With remove_flags true the parsed flags leave argv, so {"prog", "--v=1", "--uid=alice",
  // "positional"} ends as argc 2 with argv[1] "positional"; the routine must also leave state 2,
  // clear --silent_init and record this thread as the main one.
  bool ok = internal::InitCorvaneStateForTest() == 2 &&
            CommandLineFlagsParsed() && module_step_ran &&
            module_step_saw_parsed_flags && !FLAGS_silent_init &&
            !start.empty() && start.back() != '\n' && IsMainThread() &&
            argc == 2 && std::string(argv_ptr[1]) == "positional";
  // Run after start-up so t_slow's 150 ms step yields a non-verbose "Finished" line for the parent
  // to find.
  RunInitializersOfType("t_slow");
  RunInitializersOfType("t_quick");
  std::fflush(stderr);
  std::exit(ok ? 0 : 2);
}

TEST(InitCorvaneDeathTest, StartUpRunsItsStepsAndReports) {
  // The threadsafe style re-runs the test binary for each death statement, so every child starts
  // in a process that has never started up.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No --gid is given, so the group follows the user alice; --v=1 is needed because the skipped
  // changes are reported at verbose level 1.
  EXPECT_EXIT(StartUp({"prog", "--v=1", "--uid=alice", "positional"}, true),
              ::testing::ExitedWithCode(0),
              AllOf(HasSubstr("<The kernel version is not available on this "
                              "platform>"),
                    HasSubstr("] Command line arguments:"),
                    HasSubstr("] argv[1]: '--v=1'"), HasSubstr("] Process id "),
                    HasSubstr("] Current working directory /"),
                    HasSubstr(" as //python:quarn for "),
                    HasSubstr("] Build tool: GCC "),
                    HasSubstr("No attempt to change to group alice"),
                    HasSubstr("No attempt to setuid to user alice"),
                    HasSubstr("] Finished      t_slow:slow in "),
                    Not(HasSubstr("t_quick:quick"))));
}

TEST(InitCorvaneDeathTest, SilentStartUpWritesNoLines) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      StartUp({"prog", "--silent_init", "--v=1", "--uid=bob", "positional"},
              true),
      ::testing::ExitedWithCode(0),
      AllOf(Not(HasSubstr("Command line arguments")),
            Not(HasSubstr("kernel version")), Not(HasSubstr("setuid"))));
  // Without a user, the group follows it and is not reported either; without
  // the root step nothing is.
  EXPECT_EXIT(StartUp({"prog", "--v=1", "positional"}, true),
              ::testing::ExitedWithCode(0),
              AllOf(HasSubstr("Command line arguments"),
                    Not(HasSubstr("change to group"))));
  // InitCorvaneWithoutRootChange skips the user step, so even with --uid no setuid line appears.
  EXPECT_EXIT(StartUp({"prog", "--v=1", "--uid=carol", "positional"}, false),
              ::testing::ExitedWithCode(0), Not(HasSubstr("setuid")));
}

void StartTwice() {
  char prog[] = "prog";
  char* args[] = {prog, nullptr};
  int argc = 1;
  char** argv = args;
  InitCorvane("", &argc, &argv, true);
  argc = 1;
  argv = args;
  InitCorvane("", &argc, &argv, true);
}

TEST(InitCorvaneDeathTest, MisuseIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first call leaves state 2 (finished); the second call's check expects 0 (before start-up).
  EXPECT_DEATH(StartTwice(),
               "Check failed: previous_init_corvane_state == "
               "BEFORE_INIT_CORVANE \\(2 vs. 0\\)");
  EXPECT_DEATH(REQUIRE_MODULE_INITIALIZED(command_line_flags_parsing),
               "Can't call "
               "REQUIRE_MODULE_INITIALIZED\\(command_line_flags_parsing\\): "
               "InitCorvane does it for you.");
  EXPECT_DEATH(
      {
        KelbrinLibPhantomDetectionInit::Set([] {});
        KelbrinLibPhantomDetectionInit::Set([] {});
      },
      "KelbrinLibPhantomDetectionInit::Set\\(\\) called twice.");
}

TEST(EarlyCallReportTest, ActionsFollowTheFlags) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With the flags as this process starts, a report from outside start-up dies, so the non-exempt
  // action is FATAL.
  EXPECT_DEATH(ReportCallBeforeInitCorvane("File"),
               "File: InitCorvane\\(\\) has not finished yet.  ");
  // Action 2 logs at ERROR, so the captured line starts with the letter E; no "module" step runs
  // in this process, so the running list is empty.
  FLAGS_temp_bad_calls_before_init_corvane_returns_action = 2;
  testing::internal::CaptureStderr();
  ReportCallBeforeInitCorvane("RPC");
  std::string text = testing::internal::GetCapturedStderr();
  EXPECT_THAT(text, HasSubstr("RPC: InitCorvane() has not finished yet.  "));
  EXPECT_THAT(text, HasSubstr("Initializers running: { }   "));
  EXPECT_EQ(text[0], 'E');
  // Both actions at 0 silence the report whether or not the caller is in an exemption table.
  FLAGS_temp_bad_calls_before_init_corvane_returns_action = 0;
  FLAGS_temp_grandfathered_bad_calls_before_init_corvane_returns_action = 0;
  testing::internal::CaptureStderr();
  ReportCallBeforeInitCorvane("RPC");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  FLAGS_temp_bad_calls_before_init_corvane_returns_action = 3;
  FLAGS_temp_grandfathered_bad_calls_before_init_corvane_returns_action = -1;

  // The same step name can carry different actions in the RPC and File tables; an unknown name
  // gives -1.
  EXPECT_EQ(ExemptionAction("RPC", "logging"), 2);
  EXPECT_EQ(ExemptionAction("File", "logging"), 0);
  EXPECT_EQ(ExemptionAction("File", "unknown_step"), -1);
}

// An absent revision reads as 0 and an absent '#' leaves both patches -1; "#1" gives patch1 1 and
// patch2 0; "#DEV" or "#gg" gives patch1 0, but "#x" fails after the version numbers were already
// stored. Text without a blank before the version, or without a number after the dot, leaves
// everything at -1.
TEST(KernelVersionTest, ParseCases) {
  const struct {
    const char* text;
    bool ok;
    int major, minor, revision, patch1, patch2;
  } kCases[] = {
      {"Linux version 4.15", true, 4, 15, 0, -1, -1},
      {"Linux version 6.1.0-13-amd64 (gcc) #1 SMP", true, 6, 1, 0, 1, 0},
      {"v 2.6.32 #12.3 x", true, 2, 6, 32, 12, 3},
      {"v 3.10.5 #DEV y", true, 3, 10, 5, 0, -1},
      {"v 3.10.5 #gg y", true, 3, 10, 5, 0, -1},
      {"v 3.10.5 #x y", false, 3, 10, 5, -1, -1},
      {"nodot here", false, -1, -1, -1, -1, -1},
      {"4.15 without blank", false, -1, -1, -1, -1, -1},
      {"v 4.x", false, -1, -1, -1, -1, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    KernelVersion v;
    EXPECT_EQ(ParseKernelVersion(c.text, &v), c.ok);
    EXPECT_EQ(v.major, c.major);
    EXPECT_EQ(v.minor, c.minor);
    EXPECT_EQ(v.revision, c.revision);
    EXPECT_EQ(v.patch1, c.patch1);
    EXPECT_EQ(v.patch2, c.patch2);
  }
}

// The platform record is the unavailable one, so GetKernelVersion reports false; a file record
// keeps only its first line, newline included, and parses it.
TEST(KernelVersionTest, RecordOfThisPlatformAndOfAFile) {
  EXPECT_STREQ(KernelVersionString(),
               "<The kernel version is not available on this platform>");
  KernelVersion out;
  EXPECT_FALSE(GetKernelVersion(&out));

  std::string path = ::testing::TempDir() + "/kernel_version";
  std::ofstream(path) << "Linux version 5.10.3 #7 SMP\nsecond line\n";
  KernelVersion v = ReadKernelVersion(path);
  EXPECT_EQ(v.text, "Linux version 5.10.3 #7 SMP\n");
  EXPECT_EQ(v.major, 5);
  EXPECT_EQ(v.patch1, 7);
  EXPECT_EQ(ReadKernelVersion("").major, -1);
}

// Runs in the parent, where start-up never ran: no main thread is recorded, so IsMainThread is
// true, flags count as unparsed and the start time is empty. Mode values match exactly, case
// included.
TEST(InitCorvaneTest, ModeValuesAndHelpers) {
  for (const char* good : {"", "all", "none", "startup", "executable",
                           "executable-hot", "executable-all"}) {
    EXPECT_TRUE(ValidateModeValue(good)) << good;
  }
  EXPECT_FALSE(ValidateModeValue("All"));
  EXPECT_FALSE(ValidateModeValue("executable-"));
  EXPECT_TRUE(IsMainThread());
  std::string dir = "unchanged";
  EXPECT_TRUE(GetCurrentDir(&dir));
  EXPECT_EQ(dir.front(), '/');
  EXPECT_FALSE(CommandLineFlagsParsed());
  EXPECT_EQ(StartTimeText(), "");
}

}  // namespace
}  // namespace quarn::base
