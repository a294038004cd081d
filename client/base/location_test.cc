/*
 * Tests level naming, base-name extraction, Location text, and the threshold a Location captures
 * when it is constructed. Tests that build a Location hold a ScopedRecordingInstrumentation for
 * their whole body. The last test calls Cleanup to reach the path with no logger, where
 * construction warns on standard error and falls back to kFine.
 */
#include "client/base/location.h"

#include <string>

#include "client/base/instrumentation.h"
#include "client/base/logging.h"
#include "gtest/gtest.h"
#include "testing/recording_instrumentation.h"

namespace quarn {
namespace {

using ::quarn::testing::ScopedRecordingInstrumentation;
using ::quarn::testing::StderrCapture;

constexpr char kManagerPath[] =
    "apps/zelto/quarn/invalidations/push_notification_manager.cc";
constexpr char kAfterCleanupWarning[] =
    "WARNING: Quarn logger is being used after Cleanup!\n";

TEST(LogLevelName, NamesTheFiveLevelsAndNothingElse) {
  const struct {
    int value;
    const char* name;
  } kCases[] = {
      {0, "FINE"},       {1, "INFO"}, {2, "ERROR"}, {3, "NONE"},
      {4, "UNASSIGNED"}, {5, ""},     {-1, ""},
  };
  for (const auto& c : kCases) {
    EXPECT_STREQ(LogLevelName(static_cast<LogLevel>(c.value)), c.name)
        << c.value;
  }
}

TEST(FileBaseName, TakesTheTextAfterTheLastSeparator) {
  const struct {
    const char* path;
    const char* base;
    size_t stem_length;
  } kCases[] = {
      {kManagerPath, "push_notification_manager.cc", 25},
      {"client\\base\\timer.cc", "timer.cc", 5},
      {"mixed/dir\\last/x.tar.gz", "x.tar.gz", 1},
      {"noseparator", "noseparator", 11},
      {"dir/", "", 0},
      {"", "", 0},
      {".hidden", ".hidden", 0},
  };
  for (const auto& c : kCases) {
    // Seeded with a value that no case expects, so a call that left it untouched would fail.
    size_t stem_length = 12345;
    const char* base = FileBaseName(c.path, &stem_length);
    EXPECT_STREQ(base, c.base) << c.path;
    EXPECT_EQ(stem_length, c.stem_length) << c.path;
    // The result points into the path; it is not a copy.
    EXPECT_EQ(base, c.path + (std::string(c.path).size() -
                              std::string(c.base).size()));
    // The null form must return the same pointer, so computing the stem does not change which base
    // is returned.
    EXPECT_EQ(FileBaseName(c.path, nullptr), base);
  }
}

TEST(LocationToString, JoinsBaseNameLineAndFunction) {
  ScopedRecordingInstrumentation instrumentation;
  const struct {
    Location location;
    const char* text;
  } kCases[] = {
      {Location("Start", kManagerPath, "push_notification_manager.cc", 113),
       "push_notification_manager.cc:113:Start"},
      {Location("operator()", "a/b.cc", "b.cc", -7), "b.cc:-7:operator()"},
      {Location("Run", "b.cc", "b.cc", 0), "b.cc:0:Run"},
      {Location("Run", "b.cc", nullptr, 5), ""},
  };
  for (const auto& c : kCases) {
    // Negative and zero lines print as plain numbers here; only the log prefix leaves out a zero
    // line.
    EXPECT_EQ(c.location.ToString(), c.text);
  }
}

TEST(LocationThreshold, IsTheLoggersLevelForTheFileWhenBuilt) {
  ScopedRecordingInstrumentation instrumentation;
  // Globs are matched against the stem before the first '.', so the stem
  // "push_notification_manager" matches "push*".
  SetFileLogLevel("push*", kFine);
  SetFileLogLevel("*exponential_backoff", kError);

  const Location manager("Start", kManagerPath, "push_notification_manager.cc",
                         113);
  EXPECT_EQ(manager.level, kFine);
  const Location other("Run", "client/base/timer.cc", "timer.cc", 1);
  // The stem "timer" matches neither entry, so it keeps the default kInfo.
  EXPECT_EQ(other.level, kInfo);

  // The three-argument form derives the base name, but looks the threshold up
  // for the whole path, whose stem keeps its directories.
  const Location derived("Start", kManagerPath, 113);
  EXPECT_STREQ(derived.file_basename, "push_notification_manager.cc");
  // The stem of the whole path starts with "apps/", which "push*" does not match.
  EXPECT_EQ(derived.level, kInfo);
  const Location backoff(
      "Retry", "apps/zelto/quarn/client/base/exponential_backoff.cc", 40);
  EXPECT_STREQ(backoff.file_basename, "exponential_backoff.cc");
  // A leading '*' absorbs the directories, so this stem still matches and gets kError.
  EXPECT_EQ(backoff.level, kError);

  // Built before the change: keeps its threshold.
  SetLogLevel(kNone);
  EXPECT_EQ(other.level, kInfo);
  // A Location built after SetLogLevel reads the new default.
  EXPECT_EQ(Location("Run", "timer.cc", "timer.cc", 1).level, kNone);
}

TEST(LocationThreshold, IsFineWithAWarningAfterCleanup) {
  ScopedRecordingInstrumentation instrumentation;
  Instrumentation::Cleanup();
  // Capture starts after Cleanup, so only the output of the constructor is compared.
  StderrCapture capture;
  const Location location("Start", kManagerPath, "push_notification_manager.cc",
                          113);
  EXPECT_EQ(capture.Finish(), kAfterCleanupWarning);
  EXPECT_EQ(location.level, kFine);
  // ToString needs no logger and works as before.
  EXPECT_EQ(location.ToString(), "push_notification_manager.cc:113:Start");
}

}  // namespace
}  // namespace quarn
