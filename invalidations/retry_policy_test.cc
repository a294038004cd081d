#include "invalidations/retry_policy.h"

#include <string>
#include <vector>

#include "client/base/exponential_backoff.h"
#include "client/base/network_change_notifier.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fake_clock.h"
#include "testing/fake_task_executor.h"
#include "testing/recording_instrumentation.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using zelto::ds::Status;

constexpr int64_t kStartMs = 1000;
constexpr int64_t kLimitMs = 60000;

// What the step did inside the call.
enum class Outcome {
  kSuccess,  // ran on_success
  kFailure,  // ran on_failure
  kPosted,   // posted retry through the back-off timer
  kQueued,   // queued retry until the network is back
};

// The back-off delay after the step, relative to a delay of kStartMs before.
enum class Delay {
  kReset,      // the next delay is the start delay again
  kUnchanged,  // the step left it alone
  kGrown,      // the step computed the next delay (and posted with it)
};

struct Row {
  const char* name;
  bool counting;  // the counting step; otherwise the dispatching step
  Status status;
  int64_t limit;
  int64_t counter_before;
  bool offline;
  bool reset_delay_on_success;
  Outcome outcome;
  int64_t counter_after;  // counting step only
  Delay delay;
  const char* log_line;  // the step's own line, or null for none
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << row.name;
}

constexpr Status kUnnamed = static_cast<Status>(222);

const Row kRows[] = {
    // Counting step: success, authentication error and cancellation reset the
    // counter whatever the limit.
    {"CountSuccess", true, zelto::ds::SUCCESS, 2, 1, false, true,
     Outcome::kSuccess, 0, Delay::kReset, nullptr},
    {"CountCancelledIsSuccess", true, zelto::ds::CANCELLED, 0, 1, false, true,
     Outcome::kSuccess, 0, Delay::kReset, nullptr},
    {"CountAuthError", true, zelto::ds::AUTH_ERROR, 2, 2, false, true,
     Outcome::kFailure, 0, Delay::kReset, nullptr},
    {"CountAuthErrorOffline", true, zelto::ds::AUTH_ERROR, -1, 1, true, true,
     Outcome::kFailure, 0, Delay::kReset, nullptr},
    // Offline never counts, not even at the limit.
    {"CountOfflineWhileOnline", true, zelto::ds::UNAVAILABLE_WHILE_OFFLINE, 2,
     2, false, true, Outcome::kPosted, 2, Delay::kGrown, nullptr},
    {"CountOfflineWhileOnlineLimit0", true,
     zelto::ds::UNAVAILABLE_WHILE_OFFLINE, 0, 0, false, true, Outcome::kPosted,
     0, Delay::kGrown, nullptr},
    {"CountOfflineWhileOffline", true, zelto::ds::UNAVAILABLE_WHILE_OFFLINE, -1,
     1, true, true, Outcome::kQueued, 1, Delay::kReset, nullptr},
    {"CountOfflineWhileOfflineLimit0", true,
     zelto::ds::UNAVAILABLE_WHILE_OFFLINE, 0, 0, true, true, Outcome::kQueued,
     0, Delay::kReset, nullptr},
    // Counted failures below the limit are retried after the next delay.
    {"CountNoLimit", true, zelto::ds::GENERIC_ERROR, -1, 100, false, true,
     Outcome::kPosted, 101, Delay::kGrown,
     "KPM failed with error GENERIC_ERROR, schedule retry"},
    {"CountBelowLimit", true, zelto::ds::GENERIC_ERROR, 2, 1, false, true,
     Outcome::kPosted, 2, Delay::kGrown,
     "KPM failed with error GENERIC_ERROR, schedule retry"},
    {"CountOfflineDeviceDoesNotWaitForOtherErrors", true,
     zelto::ds::TEMPORARILY_UNAVAILABLE, 2, 0, true, true, Outcome::kPosted, 1,
     Delay::kGrown,
     "KPM failed with error TEMPORARILY_UNAVAILABLE, schedule retry"},
    {"CountOptimisticSuccessIsAFailure", true, zelto::ds::OPTIMISTIC_SUCCESS, 2,
     0, false, true, Outcome::kPosted, 1, Delay::kGrown,
     "KPM failed with error OPTIMISTIC_SUCCESS, schedule retry"},
    {"CountPartialResultsIsAFailure", true, zelto::ds::PARTIAL_RESULTS, -1, 0,
     false, true, Outcome::kPosted, 1, Delay::kGrown,
     "KPM failed with error PARTIAL_RESULTS, schedule retry"},
    {"CountUnnamedStatus", true, kUnnamed, -1, 0, false, true, Outcome::kPosted,
     1, Delay::kGrown, "KPM failed with error , schedule retry"},
    // At the limit the failure is final.
    {"CountLimit0", true, zelto::ds::GENERIC_ERROR, 0, 0, false, true,
     Outcome::kFailure, 0, Delay::kReset,
     "KPM failed with error GENERIC_ERROR and exceeded maximum number of "
     "retries (0), stop"},
    {"CountAtLimit2", true, zelto::ds::INVALID_ARGUMENT, 2, 2, true, true,
     Outcome::kFailure, 0, Delay::kReset,
     "KPM failed with error INVALID_ARGUMENT and exceeded maximum number of "
     "retries (2), stop"},
    {"CountAboveLimit", true, zelto::ds::UNSUPPORTED, 2, 7, false, true,
     Outcome::kFailure, 0, Delay::kReset,
     "KPM failed with error UNSUPPORTED and exceeded maximum number of "
     "retries (2), stop"},
    {"CountNegativeLimitOtherThanMinus1", true, zelto::ds::GENERIC_ERROR, -5, 0,
     false, true, Outcome::kFailure, 0, Delay::kReset,
     "KPM failed with error GENERIC_ERROR and exceeded maximum number of "
     "retries (-5), stop"},
    // The delay kept on success (registration after a refusal).
    {"CountSuccessKeepingDelay", true, zelto::ds::SUCCESS, -1, 3, false, false,
     Outcome::kSuccess, 0, Delay::kUnchanged, nullptr},
    {"CountAuthErrorResetsDelayAnyway", true, zelto::ds::AUTH_ERROR, -1, 3,
     false, false, Outcome::kFailure, 0, Delay::kReset, nullptr},

    // Dispatching step: never counts, never final.
    {"DispatchSuccess", false, zelto::ds::SUCCESS, 0, 0, false, true,
     Outcome::kSuccess, 0, Delay::kReset, nullptr},
    {"DispatchCancelled", false, zelto::ds::CANCELLED, 0, 0, true, true,
     Outcome::kSuccess, 0, Delay::kReset, nullptr},
    {"DispatchCancelledKeepingDelay", false, zelto::ds::CANCELLED, 0, 0, false,
     false, Outcome::kSuccess, 0, Delay::kUnchanged, nullptr},
    {"DispatchAuthError", false, zelto::ds::AUTH_ERROR, 0, 0, false, true,
     Outcome::kFailure, 0, Delay::kReset, nullptr},
    {"DispatchOfflineWhileOnline", false, zelto::ds::UNAVAILABLE_WHILE_OFFLINE,
     0, 0, false, true, Outcome::kPosted, 0, Delay::kGrown, nullptr},
    {"DispatchOfflineWhileOffline", false, zelto::ds::UNAVAILABLE_WHILE_OFFLINE,
     0, 0, true, true, Outcome::kQueued, 0, Delay::kReset, nullptr},
    {"DispatchGenericError", false, zelto::ds::GENERIC_ERROR, 0, 0, false, true,
     Outcome::kPosted, 0, Delay::kGrown,
     "KPM failed with error GENERIC_ERROR, schedule retry"},
    {"DispatchTemporarilyUnavailableOffline", false,
     zelto::ds::TEMPORARILY_UNAVAILABLE, 0, 0, true, true, Outcome::kPosted, 0,
     Delay::kGrown,
     "KPM failed with error TEMPORARILY_UNAVAILABLE, schedule retry"},
};

class RetryPolicyTest : public ::testing::TestWithParam<Row> {
 protected:
  RetryPolicyTest()
      : executor_(&clock_), backoff_(kStartMs, kLimitMs, 2, &executor_) {}

  // The delay of a probe posted one second after the step.
  uint32_t ProbeDelay() {
    clock_.AdvanceMs(1000);
    backoff_.ComputeNextDelay();
    backoff_.Schedule(Location("Probe", "probe.cc", 1), [] {});
    return executor_.posted().back().delay_ms;
  }

  testing::ScopedRecordingInstrumentation instrumentation_;
  testing::FakeClock clock_;
  testing::FakeTaskExecutor executor_;
  ExponentialBackoff backoff_;
  NetworkChangeNotifier notifier_;
};

TEST_P(RetryPolicyTest, HandlesStatus) {
  const Row& row = GetParam();
  // A delay of kStartMs is in force, computed a second ago.
  backoff_.ComputeNextDelay();
  clock_.AdvanceMs(1000);
  if (row.offline) notifier_.OnNetworkChanged(false);

  std::vector<std::string> ran;
  int64_t counter = row.counter_before;
  const Closure on_failure = [&] { ran.push_back("failure"); };
  const Closure on_success = [&] { ran.push_back("success"); };
  Closure retry = [&] { ran.push_back("retry"); };
  if (row.counting) {
    HandleStatus(&backoff_, &notifier_, row.status, row.limit, &counter,
                 on_failure, retry, on_success, row.reset_delay_on_success);
    EXPECT_EQ(counter, row.counter_after);
  } else {
    HandleStatus(&backoff_, &notifier_, row.status, on_failure, retry,
                 on_success, row.reset_delay_on_success);
    EXPECT_EQ(counter, row.counter_before);
  }

  switch (row.outcome) {
    case Outcome::kSuccess:
      EXPECT_THAT(ran, ElementsAre("success"));
      EXPECT_EQ(executor_.PendingCount(), 0u);
      break;
    case Outcome::kFailure:
      EXPECT_THAT(ran, ElementsAre("failure"));
      EXPECT_EQ(executor_.PendingCount(), 0u);
      break;
    case Outcome::kPosted:
      EXPECT_THAT(ran, IsEmpty());
      ASSERT_EQ(executor_.PendingCount(), 1u);
      EXPECT_EQ(executor_.posted().back().delay_ms, 2 * kStartMs);
      EXPECT_STREQ(executor_.posted().back().location.function, "HandleStatus");
      executor_.AdvanceBy(2 * kStartMs);
      EXPECT_THAT(ran, ElementsAre("retry"));
      break;
    case Outcome::kQueued:
      EXPECT_THAT(ran, IsEmpty());
      EXPECT_EQ(executor_.PendingCount(), 0u);
      executor_.AdvanceBy(kLimitMs);
      EXPECT_THAT(ran, IsEmpty());
      notifier_.OnNetworkChanged(true);
      EXPECT_THAT(ran, ElementsAre("retry"));
      break;
  }
  const uint32_t probe = ProbeDelay();
  switch (row.delay) {
    case Delay::kReset:
      EXPECT_EQ(probe, kStartMs);
      break;
    case Delay::kUnchanged:
      EXPECT_EQ(probe, 2 * kStartMs);
      break;
    case Delay::kGrown:
      // The step's 2000 plus another 2000 once the retry ran a second later
      // (the kPosted case advanced the clock by 2 s, so the probe adds its
      // full growth).
      EXPECT_EQ(probe, 4 * kStartMs);
      break;
  }

  std::vector<std::string> messages = instrumentation_.provider().Messages();
  if (row.log_line != nullptr) {
    EXPECT_THAT(messages, ElementsAre(row.log_line));
  } else {
    EXPECT_THAT(messages, IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RetryPolicyTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

// A limit of N allows N retries; the (N+1)-th counted failure in a row is
// final, and the delays grow from the start delay while they are retried.
TEST(RetryPolicy, LimitOfTwoAllowsTwoRetriesWithGrowingDelays) {
  testing::ScopedRecordingInstrumentation instrumentation;
  testing::FakeClock clock;
  testing::FakeTaskExecutor executor(&clock);
  ExponentialBackoff backoff(kStartMs, kLimitMs, 3, &executor);
  NetworkChangeNotifier notifier;
  int64_t counter = 0;
  int failures = 0;
  std::function<void()> attempt;
  attempt = [&] {
    HandleStatus(
        &backoff, &notifier, zelto::ds::GENERIC_ERROR, 2, &counter,
        [&] { ++failures; }, [&] { attempt(); }, [] {});
  };
  attempt();
  while (executor.RunNext()) {
  }
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(counter, 0);
  // The second delay is computed 1 s after the first: 1000 + 2 * 1000.
  EXPECT_THAT(executor.posted_delays(), ElementsAre(1000u, 3000u));
}

TEST(RetryPolicy, DelayStopsGrowingAtTheLimitWithoutLimitOnRetries) {
  testing::ScopedRecordingInstrumentation instrumentation;
  testing::FakeClock clock;
  testing::FakeTaskExecutor executor(&clock);
  ExponentialBackoff backoff(kStartMs, 5000, 2, &executor);
  NetworkChangeNotifier notifier;
  int64_t counter = 0;
  bool failed = false;
  std::function<void()> attempt;
  attempt = [&] {
    HandleStatus(
        &backoff, &notifier, zelto::ds::TEMPORARILY_UNAVAILABLE, -1, &counter,
        [&] { failed = true; }, [&] { attempt(); }, [] {});
  };
  attempt();
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(executor.RunNext());
  EXPECT_FALSE(failed);
  EXPECT_EQ(counter, 7);
  EXPECT_THAT(executor.posted_delays(),
              ElementsAre(1000u, 2000u, 4000u, 5000u, 5000u, 5000u, 5000u));
  EXPECT_THAT(instrumentation.provider().Messages(),
              Not(Contains(::testing::HasSubstr("exceeded"))));
}

}  // namespace
}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
