#include "client/common/token_bucket.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/proto/options.pb.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fake_clock.h"
#include "testing/fake_task_executor.h"
#include "testing/recording_instrumentation.h"

namespace quarn {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

std::string InitLine(const std::string& size, const std::string& tokens) {
  return "TokenBucket initialized with max_bucket_size of " + size +
         ", with each request requiring " + tokens + " tokens";
}

constexpr char kMinAboveOneLine[] =
    "TokenBucket min QPS > 1 currently not supported, changing to 1";

// Everything a bucket runs on: virtual time, an executor that runs posted
// retries only when time is advanced, and a recording log sink.
struct Env {
  testing::FakeClock clock;
  testing::FakeTaskExecutor executor{&clock};
  testing::ScopedRecordingInstrumentation instrumentation;

  // A bucket from default options with the given fields set.
  std::unique_ptr<TokenBucket> Create(std::optional<float> min_qps,
                                      std::optional<float> max_qps) {
    options::TokenBucketOptions options;
    if (min_qps) options.set_min_qps(*min_qps);
    if (max_qps) options.set_max_qps(*max_qps);
    return TokenBucket::Create(&executor, options);
  }

  std::vector<std::string> Messages() {
    return instrumentation.provider().Messages();
  }

  // The "BucketFiller" lines so far.
  std::vector<std::string> CapacityLines() {
    std::vector<std::string> lines;
    for (const std::string& message : Messages()) {
      if (message.rfind("BucketFiller", 0) == 0) lines.push_back(message);
    }
    return lines;
  }
};

// Issues a request; the returned count grows each time its callback runs.
std::shared_ptr<int> Request(TokenBucket& bucket) {
  auto runs = std::make_shared<int>(0);
  bucket.GetToken([runs] { ++*runs; });
  return runs;
}

// Issues requests until one does not complete within GetToken (it stays
// pending) or `limit` have completed; returns how many completed.
int ServedAtOnce(TokenBucket& bucket, int limit) {
  for (int served = 0; served < limit; ++served) {
    if (*Request(bucket) == 0) return served;
  }
  return limit;
}

// `rounds` times: lets the refill interval pass, then issues `requests`
// requests, which must all complete at once (the last one empties the
// bucket when `requests` tokens' worth is exactly the size).
void EmptyingRounds(Env& env, TokenBucket& bucket, int rounds, int requests) {
  for (int round = 0; round < rounds; ++round) {
    env.executor.AdvanceBy(1000);
    ASSERT_EQ(ServedAtOnce(bucket, requests), requests) << "round " << round;
  }
}

TEST(TokenBucketCreate, DerivesCostAndSizeInSinglePrecision) {
  struct Case {
    const char* name;
    std::optional<float> min_qps;
    std::optional<float> max_qps;
    std::vector<std::string> lines;
    // Requests served at once from the first refill; -1: too many to count,
    // check only that the first is.
    int served_at_once;
    // Retries posted by the first request that has to wait.
    size_t retries;
  };
  const std::string kUnsupported = "TokenBucket min QPS of ";
  const Case kCases[] = {
      // 1 / 0.1f is 9.99999985 in double precision: 9 tokens, size 299.
      {"defaults", {}, {}, {InitLine("300", "10.000000")}, 30, 10},
      {"0.2", 0.2f, {}, {InitLine("150", "5.000000")}, 30, 5},
      {"0.05", 0.05f, {}, {InitLine("600", "20.000000")}, 30, 20},
      {"2, max truncated",
       2.0f,
       2.5f,
       {kMinAboveOneLine, InitLine("2", "1.000000")},
       2,
       1},
      {"negative",
       -0.5f,
       {},
       {kMinAboveOneLine, InitLine("30", "1.000000")},
       30,
       1},
      // The push-notification settings: 11 tokens, at most 1 in the bucket.
      {"push", 0.09f, 0.11f, {InitLine("1", "11.111111")}, 0, 10},
      {"max below min, both at most 1",
       0.5f,
       0.25f,
       {InitLine("1", "2.000000")},
       0,
       1},
      {"zero",
       0.0f,
       {},
       {kUnsupported + "0 not supported, changing to 1",
        InitLine("30", "1.000000")},
       30,
       1},
      {"NaN",
       kNaN,
       {},
       {kUnsupported + "nan not supported, changing to 1",
        InitLine("30", "1.000000")},
       30,
       1},
      {"cost beyond int32",
       1e-12f,
       {},
       {kUnsupported + "1e-12 not supported, changing to 1",
        InitLine("30", "1.000000")},
       30,
       1},
      {"max NaN", {}, kNaN, {InitLine("1", "10.000000")}, 0, 9},
      {"max infinite",
       {},
       kInfinity,
       {InitLine("2147483647", "10.000000")},
       -1,
       0},
      {"size beyond int32",
       {},
       1e30f,
       {InitLine("2147483647", "10.000000")},
       -1,
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Env env;
    std::unique_ptr<TokenBucket> bucket = env.Create(c.min_qps, c.max_qps);
    EXPECT_THAT(env.Messages(), ElementsAreArray(c.lines));
    if (c.served_at_once < 0) {
      EXPECT_EQ(*Request(*bucket), 1);
      continue;
    }
    EXPECT_EQ(ServedAtOnce(*bucket, 1000), c.served_at_once);
    EXPECT_EQ(env.executor.PendingCount(), c.retries);
  }
}

TEST(TokenBucket, ServesUpToTheSizeThenWaitsForTheNextRefill) {
  Env env;
  std::unique_ptr<TokenBucket> bucket = env.Create({}, {});
  // Thirty requests within the first second: 300 tokens, 10 each.
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(*Request(*bucket), 1) << i;
    env.executor.AdvanceBy(10);
  }
  // At 300 ms the bucket is empty: each of the ten tokens waits for the rest
  // of the second.
  std::shared_ptr<int> waiting = Request(*bucket);
  EXPECT_EQ(*waiting, 0);
  ASSERT_EQ(env.executor.posted().size(), 10u);
  EXPECT_THAT(env.executor.posted_delays(), Each(700u));
  for (const auto& work : env.executor.posted()) {
    EXPECT_STREQ(work.location.function, "GetTokenInternal");
  }
  env.executor.AdvanceBy(699);
  EXPECT_EQ(*waiting, 0);
  env.executor.AdvanceBy(1);
  EXPECT_EQ(*waiting, 1);
  // The refill set the bucket to its full size, of which the waiting request
  // took 10.
  EXPECT_EQ(ServedAtOnce(*bucket, 1000), 29);
  // The thirtieth waits a whole second.
  std::vector<uint32_t> expected_delays(10, 700u);
  expected_delays.resize(20, 1000u);
  EXPECT_EQ(env.executor.posted_delays(), expected_delays);
  env.executor.AdvanceBy(1000);
  EXPECT_EQ(env.executor.PendingCount(), 0u);
}

TEST(TokenBucket, RequestKeepsPartialTokensWhileWaitingForTheRest) {
  Env env;
  // 24 tokens, 10 per request.
  std::unique_ptr<TokenBucket> bucket = env.Create(0.1f, 2.4f);
  ASSERT_THAT(env.Messages(), ElementsAre(InitLine("24", "10.000000")));
  EXPECT_EQ(ServedAtOnce(*bucket, 2), 2);

  std::vector<int> completed;
  bucket->GetToken([&] { completed.push_back(3); });  // takes the last 4
  EXPECT_EQ(env.executor.PendingCount(), 6u);
  bucket->GetToken([&] { completed.push_back(4); });  // takes none
  EXPECT_EQ(env.executor.PendingCount(), 16u);

  env.executor.AdvanceBy(999);
  EXPECT_THAT(completed, IsEmpty());
  env.executor.AdvanceBy(1);
  EXPECT_THAT(completed, ElementsAre(3, 4));
  // 24 - 6 - 10 left: the next request takes 8 and waits for 2.
  EXPECT_EQ(*Request(*bucket), 0);
  EXPECT_EQ(env.executor.PendingCount(), 2u);
}

// The push-notification code's settings and use: one request at a time,
// the next one issued from the previous one's callback after a success.
TEST(TokenBucket, PushSettingsServeARequestEveryTenToElevenSeconds) {
  Env env;
  std::unique_ptr<TokenBucket> bucket = env.Create(0.09f, 0.11f);
  const int64_t start = env.clock.NowMs();

  std::vector<int64_t> done_at;
  std::function<void()> next = [&] {
    done_at.push_back(env.clock.NowMs() - start);
    bucket->IncreaseCapacity();
    if (done_at.size() < 12) bucket->GetToken(next);
  };
  bucket->GetToken(next);
  // The first token comes from the first refill, the ten others from one
  // refill a second each.
  EXPECT_EQ(env.executor.posted().size(), 10u);
  EXPECT_THAT(env.executor.posted_delays(), Each(1000u));
  env.executor.AdvanceBy(9999);
  EXPECT_THAT(done_at, IsEmpty());
  env.executor.AdvanceBy(1);
  ASSERT_EQ(done_at.size(), 1u);
  EXPECT_EQ(done_at[0], 10000);

  // A request issued right at a refill first waits for the next one: 11 s.
  env.executor.AdvanceBy(11 * 11000);
  ASSERT_EQ(done_at.size(), 12u);
  for (size_t i = 1; i < done_at.size(); ++i) {
    EXPECT_EQ(done_at[i] - done_at[i - 1], 11000) << i;
  }
  EXPECT_EQ(env.executor.PendingCount(), 0u);

  // More than 10 emptied requests and 60 s, and more than 5 s: the policy
  // would allow both changes, but size 1 is the maximum and below 2.
  bucket->IncreaseCapacity();
  bucket->DecreaseCapacity();
  EXPECT_THAT(env.CapacityLines(), IsEmpty());

  // A request a second or more after the last refill refills at once: 10 s.
  env.executor.AdvanceBy(5000);
  std::shared_ptr<int> late = Request(*bucket);
  env.executor.AdvanceBy(9999);
  EXPECT_EQ(*late, 0);
  env.executor.AdvanceBy(1);
  EXPECT_EQ(*late, 1);
  // Half a second after a refill: the rest of that second, then 10 s.
  env.executor.AdvanceBy(500);
  std::shared_ptr<int> soon = Request(*bucket);
  env.executor.AdvanceBy(10499);
  EXPECT_EQ(*soon, 0);
  env.executor.AdvanceBy(1);
  EXPECT_EQ(*soon, 1);
}

TEST(TokenBucket, DecreaseHalvesTheSizeDownToOne) {
  struct Case {
    float max_qps;  // with min_qps 0.1: size max_qps * 10
    std::vector<std::string> lines;
  };
  const std::string kLine = "BucketFiller decreased capacity to ";
  const Case kCases[] = {
      {30.0f,
       {kLine + "150", kLine + "75", kLine + "37", kLine + "18", kLine + "9",
        kLine + "4", kLine + "2", kLine + "1"}},
      {0.3f, {kLine + "1"}},
      {0.1f, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.max_qps);
    Env env;
    std::unique_ptr<TokenBucket> bucket = env.Create(0.1f, c.max_qps);
    size_t lines = 0;
    for (int step = 0; step < 10; ++step) {
      // Not at exactly 5000 ms since the last change, only after it.
      env.executor.AdvanceBy(5000);
      bucket->DecreaseCapacity();
      EXPECT_EQ(env.CapacityLines().size(), lines);
      env.executor.AdvanceBy(1);
      bucket->DecreaseCapacity();
      lines = env.CapacityLines().size();
      // A second call at once finds the threshold counting from the change.
      bucket->DecreaseCapacity();
      EXPECT_EQ(env.CapacityLines().size(), lines);
    }
    EXPECT_THAT(env.CapacityLines(), ElementsAreArray(c.lines));
  }
}

TEST(TokenBucket, NewSizeTakesEffectAtTheNextRefill) {
  Env env;
  std::unique_ptr<TokenBucket> bucket = env.Create({}, {});
  env.executor.AdvanceBy(5000);
  EXPECT_EQ(*Request(*bucket), 1);  // refills to 300, leaves 290
  env.executor.AdvanceBy(1);
  bucket->DecreaseCapacity();
  ASSERT_THAT(env.CapacityLines(),
              ElementsAre("BucketFiller decreased capacity to 150"));
  EXPECT_EQ(ServedAtOnce(*bucket, 1000), 29);
  env.executor.AdvanceBy(1000);  // the waiting request takes 10 of 150
  EXPECT_EQ(env.executor.PendingCount(), 0u);
  EXPECT_EQ(ServedAtOnce(*bucket, 1000), 14);
}

TEST(TokenBucket, IncreaseNeedsEnoughEmptiedRequestsAndTime) {
  Env env;
  std::unique_ptr<TokenBucket> bucket = env.Create({}, {});
  EmptyingRounds(env, *bucket, 10, 30);
  bucket->DecreaseCapacity();
  ASSERT_THAT(env.CapacityLines(),
              ElementsAre("BucketFiller decreased capacity to 150"));
  const int64_t decreased_at = env.clock.NowMs();

  // More than 60000 ms but nine emptied requests: those before the change
  // no longer count.
  EmptyingRounds(env, *bucket, 9, 15);
  env.executor.AdvanceBy(decreased_at + 60001 - env.clock.NowMs());
  bucket->IncreaseCapacity();
  EXPECT_EQ(env.CapacityLines().size(), 1u);
  EmptyingRounds(env, *bucket, 1, 15);
  bucket->IncreaseCapacity();
  EXPECT_EQ(env.CapacityLines().back(),
            "BucketFiller increased capacity to 160");
  const int64_t increased_at = env.clock.NowMs();

  // Ten emptied requests, but not more than 60000 ms.
  EmptyingRounds(env, *bucket, 10, 16);
  env.executor.AdvanceBy(increased_at + 60000 - env.clock.NowMs());
  bucket->IncreaseCapacity();
  EXPECT_EQ(env.CapacityLines().size(), 2u);
  env.executor.AdvanceBy(1);
  bucket->IncreaseCapacity();
  EXPECT_EQ(env.CapacityLines().back(),
            "BucketFiller increased capacity to 170");

  // The increase restarted the decrease threshold too.
  bucket->DecreaseCapacity();
  EXPECT_EQ(env.CapacityLines().size(), 3u);
  env.executor.AdvanceBy(5001);
  bucket->DecreaseCapacity();
  EXPECT_EQ(env.CapacityLines().back(),
            "BucketFiller decreased capacity to 85");
}

TEST(TokenBucket, IncreaseStopsAtTheMaximumSize) {
  Env env;
  // Size 5, 2 tokens per request: the step overshoots the maximum.
  std::unique_ptr<TokenBucket> bucket = env.Create(0.5f, 2.5f);
  env.executor.AdvanceBy(5001);
  bucket->DecreaseCapacity();
  EmptyingRounds(env, *bucket, 10, 1);
  env.executor.AdvanceBy(60001);
  bucket->IncreaseCapacity();
  EmptyingRounds(env, *bucket, 10, 2);
  env.executor.AdvanceBy(60001);
  bucket->IncreaseCapacity();
  EXPECT_THAT(env.CapacityLines(),
              ElementsAre("BucketFiller decreased capacity to 2",
                          "BucketFiller increased capacity to 4",
                          "BucketFiller increased capacity to 5"));
  EXPECT_EQ(ServedAtOnce(*bucket, 1000), 2);  // 4 of the 5 tokens

  // At the maximum nothing grows, whatever the policy says.
  for (int round = 0; round < 10; ++round) {
    env.executor.AdvanceBy(1000);
    ServedAtOnce(*bucket, 1000);
  }
  env.executor.AdvanceBy(60001);
  bucket->IncreaseCapacity();
  EXPECT_EQ(env.CapacityLines().size(), 3u);
}

TEST(TokenBucket, RetriesAfterTheBucketIsGoneDoNothing) {
  Env env;
  std::unique_ptr<TokenBucket> bucket = env.Create(0.09f, 0.11f);
  std::shared_ptr<int> waiting = Request(*bucket);
  ASSERT_EQ(env.executor.PendingCount(), 10u);
  bucket.reset();
  env.executor.AdvanceBy(20000);
  EXPECT_EQ(env.executor.PendingCount(), 0u);
  EXPECT_EQ(*waiting, 0);
}

TEST(TokenBucket, EmptyCallbackFailsWhenDue) {
  Env env;
  std::unique_ptr<TokenBucket> bucket = env.Create({}, {});
  EXPECT_THROW(bucket->GetToken(Closure()), std::bad_function_call);
  // Its tokens were taken all the same.
  EXPECT_EQ(ServedAtOnce(*bucket, 1000), 29);
}

TEST(CapacityPolicy, ThresholdsCountFromTheLastChange) {
  testing::FakeClock clock;
  std::unique_ptr<CapacityPolicy> policy =
      CapacityPolicy::Create(10, 60000, 5000);
  struct Step {
    int64_t advance_ms;
    bool change;  // OnCapacityChanged after advancing
    int32_t count;
    bool increase;
    bool decrease;
  };
  const Step kSteps[] = {
      {0, false, 100, false, false}, {5000, false, 100, false, false},
      {1, false, 100, false, true},  {54999, false, 100, false, true},
      {1, false, 9, false, true},    {0, false, 10, true, true},
      {0, true, 10, false, false},   {5001, false, 10, false, true},
  };
  for (size_t i = 0; i < std::size(kSteps); ++i) {
    const Step& step = kSteps[i];
    SCOPED_TRACE(i);
    clock.AdvanceMs(step.advance_ms);
    if (step.change) policy->OnCapacityChanged();
    EXPECT_EQ(policy->ShouldIncrease(step.count), step.increase);
    EXPECT_EQ(policy->ShouldDecrease(), step.decrease);
  }
}

// Records what the wrapper passes on.
class RecordingTokenBucket : public TokenBucket {
 public:
  void GetToken(Closure callback) override { callbacks.push_back(callback); }
  void IncreaseCapacity() override { ++increases; }
  void DecreaseCapacity() override { ++decreases; }

  std::vector<Closure> callbacks;
  int increases = 0;
  int decreases = 0;
};

TEST(ScopedMarkTokenBucket, PassesOnAtMostOneReportWhenDestroyed) {
  struct Case {
    int increases;
    int decreases;
    int expected_increases;
    int expected_decreases;
  };
  const Case kCases[] = {
      {0, 0, 0, 0},
      {2, 1, 0, 1},
      {3, 0, 1, 0},
      {0, 2, 0, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.increases << " increases, "
                                      << c.decreases << " decreases");
    RecordingTokenBucket wrapped;
    {
      std::unique_ptr<ScopedMarkTokenBucket> scoped =
          ScopedMarkTokenBucket::Create(&wrapped);
      for (int i = 0; i < c.increases; ++i) scoped->IncreaseCapacity();
      for (int i = 0; i < c.decreases; ++i) scoped->DecreaseCapacity();
      EXPECT_EQ(wrapped.increases + wrapped.decreases, 0);
    }
    EXPECT_EQ(wrapped.increases, c.expected_increases);
    EXPECT_EQ(wrapped.decreases, c.expected_decreases);
  }
}

TEST(ScopedMarkTokenBucket, GetTokenGoesToTheWrappedBucket) {
  Env env;
  std::unique_ptr<TokenBucket> bucket = env.Create({}, {});
  std::unique_ptr<ScopedMarkTokenBucket> scoped =
      ScopedMarkTokenBucket::Create(bucket.get());
  // The wrapped bucket's 300 tokens serve 30 requests.
  EXPECT_EQ(ServedAtOnce(*scoped, 1000), 30);
  EXPECT_EQ(ServedAtOnce(*bucket, 1000), 0);
}

}  // namespace
}  // namespace quarn
