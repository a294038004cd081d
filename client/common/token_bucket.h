// A token bucket with adaptive capacity: paces requests by running each
// request's callback once it has taken the tokens that one request costs.
//
//   quarn::options::TokenBucketOptions options;
//   options.set_min_qps(0.09f);
//   options.set_max_qps(0.11f);
//   std::unique_ptr<quarn::TokenBucket> bucket =
//       quarn::TokenBucket::Create(executor, options);
//   bucket->GetToken([this] { RunNextOperation(); });
//   // after the operation:
//   bucket->IncreaseCapacity();  // on success
//   bucket->DecreaseCapacity();  // on failure
//
// A request costs 1 / min_qps single tokens (truncated). The bucket is refilled
// to its current size at most once a second, lazily: the first request after
// creation refills at once, and later a request refills when a second or more
// has passed since the previous refill. Leftover tokens do not accumulate
// beyond the size. A request that finds too few tokens keeps those it took and
// waits for the rest by posting retry closures to the executor (one per
// missing token, each due at the next refill); nothing blocks.
//
// The size starts at max_qps requests' worth (at least 1 token) and adapts to
// the caller's reports: IncreaseCapacity grows it by one request's worth (up to
// the start size) once at least min_capacity_reached_count requests have
// emptied the bucket and more than increase_frequency_threshold_ms have passed;
// DecreaseCapacity halves it (not below 1) once more than
// decrease_frequency_threshold_ms have passed. Both thresholds count from the
// last change of either kind, or from creation. A new size takes effect at the
// next refill.
//
// Thread-safety: none. Every call, and every closure the bucket posts, must run
// on the one sequence of the library's calls and closures.
#ifndef QUARN_CLIENT_COMMON_TOKEN_BUCKET_H_
#define QUARN_CLIENT_COMMON_TOKEN_BUCKET_H_

#include <cstdint>
#include <memory>

#include "client/base/closure.h"
#include "client/base/task_executor.h"

namespace quarn {

// Only the factory reads the options: declared here so that includers of this
// header (the whole push road) do not compile the options schema, which pulls
// in the data service's query and item schemas.
namespace options {
class TokenBucketOptions;
}  // namespace options

class TokenBucket {
 public:
  // Builds a bucket from all five fields of `options` (absent ones give their
  // defaults), in single precision:
  //   f = 1 / min_qps; tokens per request = f truncated;
  //   start (and maximum) size = max_qps * f, at least 1, truncated.
  // Logs at kInfo "TokenBucket initialized with max_bucket_size of <size>, with
  // each request requiring <f> tokens".
  //
  // Settings outside the useful range are replaced by f = 1 (one token per
  // request, so the bucket paces at about max_qps), with a kError line:
  //   - min_qps above 1 or negative (f < 1): "TokenBucket min QPS > 1
  //     currently not supported, changing to 1";
  //   - min_qps 0, NaN, or so small that f is 2^31 or more: "TokenBucket min
  //     QPS of <min_qps> not supported, changing to 1". A cost that large would
  //     mean billions of pending retries per request.
  // A start size that is NaN (max_qps NaN) is taken as 1; one of 2^31 or more
  // is clamped to 2147483647.
  //
  // REQUIRES: `executor` not null; it is not owned and must outlive the
  // bucket. Never fails.
  static std::unique_ptr<TokenBucket> Create(
      TaskExecutor* executor, const options::TokenBucketOptions& options);

  TokenBucket() = default;
  TokenBucket(const TokenBucket&) = delete;
  TokenBucket& operator=(const TokenBucket&) = delete;
  virtual ~TokenBucket() = default;

  // Takes one request's tokens, then runs `callback` exactly once: before
  // GetToken returns when all tokens are at hand, otherwise later from a retry
  // closure run by the executor. A request whose retry closure the executor
  // drops, or runs after the bucket is gone, never completes. An empty
  // `callback` throws std::bad_function_call when it is due to run.
  virtual void GetToken(Closure callback) = 0;
  // Grows the size by one request's worth when the policy allows (see the file
  // comment) and the size is below its maximum. Reports nothing.
  virtual void IncreaseCapacity() = 0;
  // Halves the size (rounded down) when the policy allows and the size is at
  // least 2. Reports nothing.
  virtual void DecreaseCapacity() = 0;
};

// The rule that decides when a bucket's size may change: by a count of events
// and by the time since the last change.
class CapacityPolicy {
 public:
  // A policy whose two clocks start now:
  //   ShouldIncrease(count): count >= min_capacity_reached_count and more than
  //     increase_frequency_threshold_ms (whole ms) since the last change;
  //   ShouldDecrease(): more than decrease_frequency_threshold_ms since then.
  static std::unique_ptr<CapacityPolicy> Create(
      int32_t min_capacity_reached_count,
      int32_t increase_frequency_threshold_ms,
      int32_t decrease_frequency_threshold_ms);

  virtual ~CapacityPolicy() = default;

  virtual bool ShouldIncrease(int32_t count) const = 0;
  virtual bool ShouldDecrease() const = 0;
  // Marks a change of size: both time thresholds count from now.
  virtual void OnCapacityChanged() = 0;
};

// Wraps a bucket and turns any number of capacity reports into at most one:
// on destruction it calls the wrapped bucket's DecreaseCapacity once if any
// decrease was reported, otherwise its IncreaseCapacity once if any increase
// was. GetToken passes straight through.
class ScopedMarkTokenBucket : public TokenBucket {
 public:
  // `token_bucket` (not owned, not destroyed) must outlive the wrapper.
  static std::unique_ptr<ScopedMarkTokenBucket> Create(
      TokenBucket* token_bucket);
};

}  // namespace quarn

#endif  // QUARN_CLIENT_COMMON_TOKEN_BUCKET_H_
