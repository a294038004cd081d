/*
 * Checks the raw-log prefix text before and after the time zone is loaded, the severity and flag
 * filtering, the stack dump on a fatal raw line, the file helpers, and the load-time reading of
 * the standard-error environment variables. Tests that change process-wide state (loading the
 * zone, running start-up, reading the environment) do so in a child process, through EXPECT_EXIT
 * or by running this binary again, so the other tests still see the unloaded zone and unparsed
 * flags.
 */
#include "base/raw_logging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "absl/base/internal/raw_logging.h"
#include "base/commandlineflags.h"
#include "base/init_corvane.h"
#include "base/logging.h"
#include "base/logging_flags.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace quarn {
namespace base {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// Runs the hook on a 200-byte buffer, checks that the remaining size shrank by exactly as much as
// the position advanced, and returns the written prefix.
std::string Prefix(absl::LogSeverity severity, const char* file, int line) {
  char buf[200];
  char* p = buf;
  int size = sizeof(buf);
  EXPECT_TRUE(RawLogPrefixHook(severity, file, line, &p, &size));
  EXPECT_EQ(size, static_cast<int>(sizeof(buf) - (p - buf)));
  return std::string(buf, p);
}

// Runs before LoadRawLogTimeZone (below, in a child): the date fields are 0
// and the seconds field holds the seconds since the epoch.
TEST(RawLogTest, PrefixBeforeStartUp) {
  const std::string prefix =
      Prefix(absl::LogSeverity::kWarning, "dir\\sub/file", 12);
  // Ten digits of epoch seconds stand where a time zone would give the minute and second.
  EXPECT_THAT(prefix, MatchesRegex("W0000 00:00:[0-9]{10}\\.[0-9]{6} +[0-9]+ "
                                   "file:12\\] RAW: "));
  EXPECT_THAT(Prefix(absl::LogSeverity::kError, "dir/sub\\file", 1),
              MatchesRegex("E0000 [^ ]+ +[0-9]+ file:1\\] RAW: "));
  // Severities outside 0..3 take the letter 'U'; 3 is the last one that maps to a letter ('F').
  EXPECT_THAT(Prefix(static_cast<absl::LogSeverity>(-1), "f", 1),
              MatchesRegex("U0000 .*"));
  EXPECT_THAT(Prefix(static_cast<absl::LogSeverity>(3), "f", 1),
              MatchesRegex("F0000 .*"));
  // Too small a buffer: nothing is written, position and size stay.
  char small[10];
  char* p = small;
  int size = sizeof(small);
  // Ten bytes cannot hold the prefix, yet the line is still accepted; only the position and size
  // stay put.
  EXPECT_TRUE(RawLogPrefixHook(absl::LogSeverity::kInfo, "f", 1, &p, &size));
  EXPECT_EQ(p, small);
  EXPECT_EQ(size, 10);
}

TEST(RawLogTest, PrefixWithTimeZone) {
  // The zone load happens in the child only. The brackets mark where the prefix starts and ends,
  // so the pattern matches it whole.
  EXPECT_EXIT(
      {
        LoadRawLogTimeZone();
        fprintf(stderr, "[%s]",
                Prefix(absl::LogSeverity::kInfo, "f", 2).c_str());
        exit(0);
      },
      testing::ExitedWithCode(0),
      "\\[I[01][0-9][0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{6} "
      "+[0-9]+ "
      "f:2\\] RAW: \\]");
}

TEST(RawLogTest, AbseilRawLinesAreWrittenBeforeStartUp) {
  // Both flags are cleared and later restored; the WARNING line is still expected, because the
  // filter applies only once the flags count as parsed.
  const bool saved[] = {FLAGS_logtostderr, FLAGS_alsologtostderr};
  FLAGS_logtostderr = false;
  FLAGS_alsologtostderr = false;
  testing::internal::CaptureStderr();
  ABSL_RAW_LOG(WARNING, "raw %d", 7);
  const std::string out = testing::internal::GetCapturedStderr();
  FLAGS_logtostderr = saved[0];
  FLAGS_alsologtostderr = saved[1];
  EXPECT_THAT(out, MatchesRegex("W0000 [^\n]* raw_logging_test\\.cc:[0-9]+\\] "
                                "RAW: raw 7\n"));
}

TEST(RawLogTest, SilentInitSuppressesRawInfo) {
  const bool saved = FLAGS_silent_init;
  FLAGS_silent_init = true;
  char buf[200];
  char* p = buf;
  int size = sizeof(buf);
  EXPECT_FALSE(RawLogPrefixHook(absl::LogSeverity::kInfo, "f", 1, &p, &size));
  // The rejected INFO call wrote nothing, so p and size are still valid for this call.
  EXPECT_TRUE(RawLogPrefixHook(absl::LogSeverity::kWarning, "f", 1, &p, &size));
  FLAGS_silent_init = saved;
}

// After the start-up routine has parsed the flags, raw WARNING and INFO lines
// obey the standard-error flags.
void StartUpThenLogRaw() {
  int argc = 3;
  char arg0[] = "prog";
  char arg1[] = "--nologtostderr";
  char arg2[] = "--silent_init";
  // The argv array ends in a null pointer, as the start-up routine's argc/argv pair expects.
  char* args[] = {arg0, arg1, arg2, nullptr};
  char** argv = args;
  InitCorvaneWithoutRootChange("", &argc, &argv, true);
  ABSL_RAW_LOG(WARNING, "raw warning");
  ABSL_RAW_LOG(ERROR, "raw error");
  // Turning this flag on lets the INFO line through even though its level is below the threshold.
  FLAGS_alsologtostderr = true;
  ABSL_RAW_LOG(INFO, "raw info");
  exit(0);
}

// The WARNING line must be filtered out, while ERROR passes because the filter applies only to
// levels up to 1. The optional leading lines allow for other output from start-up.
TEST(RawLogTest, AfterStartUpTheStandardErrorFlagsFilter) {
  EXPECT_EXIT(
      StartUpThenLogRaw(), testing::ExitedWithCode(0),
      testing::AllOf(
          Not(HasSubstr("raw warning")),
          MatchesRegex("(.*\n)?E[01][0-9][0-3][0-9] [0-9:.]+ +[0-9]+ "
                       "raw_logging_test\\.cc:[0-9]+\\] RAW: raw error\n"
                       "I[^\n]*RAW: raw info\n")));
}

// Unlike raw lines, this one is expected in the logger's own format, without "RAW: ".
TEST(RawLogTest, AbseilInternalLogGoesThroughTheLogger) {
  const bool saved = FLAGS_logtostderr;
  FLAGS_logtostderr = true;
  testing::internal::CaptureStderr();
  ABSL_INTERNAL_LOG(INFO, "internal line");
  const std::string out = testing::internal::GetCapturedStderr();
  FLAGS_logtostderr = saved;
  EXPECT_THAT(out,
              MatchesRegex("I[0-9]{4} [^\n]* raw_logging_test\\.cc:[0-9]+\\] "
                           "internal line\n"));
}

TEST(RawLogDeathTest, RawFatalDumpsTheStackAndAborts) {
  // The message must be followed by stack-trace lines starting "    @ ", which shows the abort
  // hook ran.
  EXPECT_DEATH(ABSL_RAW_LOG(FATAL, "raw end"), "RAW: raw end\n    @ ");
}

TEST(RawLogTest, FileHelpers) {
  char path[] = "/tmp/quarn_raw_logging_testXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Twelve bytes of old content, so reading back only three bytes proves the file was truncated.
  ASSERT_EQ(write(fd, "old contents", 12), 12);
  close(fd);
  FileHandle h = CreateTruncatedFile(path);
  ASSERT_NE(h, kInvalidFileHandle);
  WriteFully(h, "new", 3);
  EXPECT_TRUE(CloseFile(h));
  // Zero-filled, so the three bytes read form a terminated string for EXPECT_STREQ.
  char buf[32] = {};
  const int rfd = open(path, O_RDONLY);
  EXPECT_EQ(read(rfd, buf, sizeof(buf)), 3);
  close(rfd);
  unlink(path);
  EXPECT_STREQ(buf, "new");
  EXPECT_EQ(CreateTruncatedFile("/nonexistent-dir/x"), kInvalidFileHandle);
}

// The load-time read of the environment booleans runs in a fresh process:
// this test runs itself again with the variables set.
TEST(LoggingFlagsLoadTest, EnvironmentBooleans) {
  // In the re-executed child: prints the values the load-time environment read produced, for the
  // parent to match.
  if (getenv("QUARN_LOGGING_FLAGS_CHILD") != nullptr) {
    printf("logtostderr=%d alsologtostderr=%d\n", FLAGS_logtostderr,
           FLAGS_alsologtostderr);
    CommandLineFlagInfo info;
    ASSERT_TRUE(FindFlagInfo("logtostderr", &info));
    printf("default=%s\n", info.default_value.c_str());
    return;
  }
  struct Case {
    const char* env;
    const char* want;
  } cases[] = {
      {"", "logtostderr=1 alsologtostderr=0\ndefault=true\n"},
      {"CORVANE_LOGTOSTDERR=no CORVANE_ALSOLOGTOSTDERR=yes",
       "logtostderr=0 alsologtostderr=1\ndefault=false\n"},
      // A mistyped value keeps the default and must not end the process.
      {"CORVANE_LOGTOSTDERR=maybe",
       "logtostderr=1 alsologtostderr=0\ndefault=true\n"},
  };
  char self[4096];
  // readlink does not terminate its result, so one byte is reserved for the terminator set below.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  for (const Case& c : cases) {
    const std::string command =
        std::string(
            "env -u CORVANE_LOGTOSTDERR -u CORVANE_ALSOLOGTOSTDERR "
            "QUARN_LOGGING_FLAGS_CHILD=1 ") +
        c.env + " '" + self +
        "' --gtest_filter=LoggingFlagsLoadTest.EnvironmentBooleans 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[512];
    size_t got;
    while ((got = fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, got);
    const int status = pclose(pipe);
    // Exit status 0 shows that even the mistyped value did not end the child.
    EXPECT_EQ(status, 0) << out;
    EXPECT_THAT(out, HasSubstr(c.want)) << c.env;
    if (strstr(c.env, "maybe") != nullptr) {
      EXPECT_THAT(out, HasSubstr("error parsing env variable "
                                 "'CORVANE_LOGTOSTDERR' with value 'maybe'"));
    }
  }
}

}  // namespace
}  // namespace base
}  // namespace quarn
