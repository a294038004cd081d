/*
 * Tests QUARN_CHECK: a holding condition is evaluated once, and the delegate expression is never
 * evaluated and nothing is logged. A failing one reports its site to the recording delegate before
 * writing its kError line, and the caller carries on. A file set to kNone still records the
 * failure but logs nothing. Each test captures log lines through ScopedRecordingInstrumentation.
 */
#include "client/common/check.h"

#include <string>
#include <vector>

#include "client/base/platform.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/recording_instrumentation.h"
#include "testing/recording_metrics_delegate.h"

namespace quarn {
namespace {

using ::quarn::testing::RecordingMetricsDelegate;
using ::quarn::testing::ScopedRecordingInstrumentation;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Check, ThatHoldsCallsNothingAndLogsNothing) {
  ScopedRecordingInstrumentation instrumentation;
  int evaluated = 0;
  int delegates_asked = 0;
  // Counts its own calls and returns null, so the check would have to dereference a null delegate
  // if it used this expression while the condition holds.
  const auto delegate = [&delegates_asked]() -> MetricsDelegate* {
    ++delegates_asked;
    return nullptr;
  };
  QUARN_CHECK(delegate(), ++evaluated == 1);
  EXPECT_EQ(evaluated, 1);
  EXPECT_EQ(delegates_asked, 0);
  EXPECT_THAT(instrumentation.provider().Lines(), IsEmpty());
}

// One check site; counts the calls that get past it.
void CheckPositive(MetricsDelegate* metrics, int value, int* passed) {
  QUARN_CHECK(metrics, value > 0);
  ++*passed;
}

TEST(Check, ThatFailsIsRecordedBeforeItsLineAndTheCodeGoesOn) {
  ScopedRecordingInstrumentation instrumentation;
  RecordingMetricsDelegate metrics;
  std::vector<size_t> lines_when_recorded;
  // Notes how many log lines existed at each report; getting {0, 1} shows each report came before
  // its own line.
  metrics.OnAssertion([&](const Location&) {
    lines_when_recorded.push_back(instrumentation.provider().Lines().size());
  });

  int passed = 0;
  // -1 and 0 fail and 5 passes; passed still reaches 3 because a failed check never returns early.
  CheckPositive(&metrics, -1, &passed);
  CheckPositive(&metrics, 5, &passed);
  CheckPositive(&metrics, 0, &passed);
  EXPECT_EQ(passed, 3);

  const std::vector<Location> assertions = metrics.Assertions();
  ASSERT_EQ(assertions.size(), 2u);
  EXPECT_EQ(lines_when_recorded, (std::vector<size_t>{0, 1}));
  const Location& site = assertions[0];
  EXPECT_STREQ(site.function, "CheckPositive");
  EXPECT_STREQ(site.file, __FILE__);
  EXPECT_STREQ(site.file_basename, "check_test.cc");
  // Both failures come from the single site in CheckPositive, so they share its line.
  EXPECT_EQ(assertions[1].line, site.line);

  // The expected text is the thread id in brackets, then the site string, then the stringified
  // condition.
  const std::string line = "[" + std::to_string(platform::CurrentThreadId()) +
                           "] " + site.ToString() +
                           " Assertion failed: value > 0";
  const auto lines = instrumentation.provider().Lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& logged : lines) {
    EXPECT_EQ(logged.level, kError);
    EXPECT_EQ(logged.text, line);
  }
}

void CheckInSilencedFile(MetricsDelegate* metrics, bool condition) {
  QUARN_CHECK(metrics, condition);
}

TEST(Check, IsRecordedButNotLoggedWhereTheFileLogsNothing) {
  ScopedRecordingInstrumentation instrumentation;
  SetFileLogLevel("check_test", kNone);
  RecordingMetricsDelegate metrics;
  CheckInSilencedFile(&metrics, false);
  EXPECT_EQ(metrics.Assertions().size(), 1u);
  EXPECT_THAT(instrumentation.provider().Lines(), IsEmpty());
}

TEST(Check, WithBreakOnFailedCheckGoesOnWhenNoDebuggerIsAttached) {
  ScopedRecordingInstrumentation instrumentation;
  RecordingMetricsDelegate metrics;
  metrics.set_break_on_failed_check(true);
  int passed = 0;
  // With no debugger attached, the break request raises nothing, so the call returns and is
  // counted.
  CheckPositive(&metrics, 0, &passed);
  EXPECT_EQ(passed, 1);
  EXPECT_EQ(metrics.Assertions().size(), 1u);
  EXPECT_THAT(instrumentation.provider().Messages(),
              ElementsAre("Assertion failed: value > 0"));
}

}  // namespace
}  // namespace quarn
