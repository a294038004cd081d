#include "client/common/token_bucket.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "client/base/clock.h"
#include "client/base/liveness.h"
#include "client/base/location.h"
#include "client/base/logging.h"
#include "client/base/promise_all.h"
#include "client/proto/options.pb.h"

namespace quarn {
namespace {

// 2^31: every float below it truncates into the int32 range.
constexpr float kInt32Limit = 2147483648.0f;

int64_t ElapsedWholeMs(const ElapsedTimer& timer) {
  return timer.ElapsedMicros() / 1000;
}

class CapacityPolicyImpl : public CapacityPolicy {
 public:
  CapacityPolicyImpl(int32_t min_capacity_reached_count,
                     int32_t increase_frequency_threshold_ms,
                     int32_t decrease_frequency_threshold_ms)
      : min_capacity_reached_count_(min_capacity_reached_count),
        increase_frequency_threshold_ms_(increase_frequency_threshold_ms),
        decrease_frequency_threshold_ms_(decrease_frequency_threshold_ms) {}

  bool ShouldIncrease(int32_t count) const override {
    if (min_capacity_reached_count_ > count) return false;
    return ElapsedWholeMs(increase_clock_) > increase_frequency_threshold_ms_;
  }

  bool ShouldDecrease() const override {
    return ElapsedWholeMs(decrease_clock_) > decrease_frequency_threshold_ms_;
  }

  void OnCapacityChanged() override {
    increase_clock_.Restart();
    decrease_clock_.Restart();
  }

 private:
  const int32_t min_capacity_reached_count_;
  const int32_t increase_frequency_threshold_ms_;
  const int32_t decrease_frequency_threshold_ms_;
  ElapsedTimer increase_clock_;
  ElapsedTimer decrease_clock_;
};

class TokenBucketImpl : public TokenBucket {
 public:
  TokenBucketImpl(TaskExecutor* executor, int32_t max_bucket_size,
                  int32_t tokens_per_request,
                  const options::TokenBucketOptions& options)
      : executor_(executor),
        max_bucket_size_(max_bucket_size),
        bucket_size_(max_bucket_size),
        capacity_step_(tokens_per_request),
        capacity_policy_(options.min_capacity_reached_count(),
                         options.increase_frequency_threshold_ms(),
                         options.decrease_frequency_threshold_ms()),
        tokens_per_request_(tokens_per_request) {}

  void GetToken(Closure callback) override {
    auto invoker = internal::PromiseAllInvoker<bool>::Create();
    for (int32_t i = 0; i < tokens_per_request_; ++i) {
      GetTokenInternal(invoker->NewCallback());
    }
    invoker->Then([this,
                   callback = std::move(callback)](std::vector<bool> emptied) {
      if (std::find(emptied.begin(), emptied.end(), true) != emptied.end()) {
        // Saturates: a bucket that never changes size may be emptied more
        // than 2^31 times in a long life.
        if (times_emptied_ < std::numeric_limits<int32_t>::max()) {
          ++times_emptied_;
        }
      }
      callback();
    });
  }

  void IncreaseCapacity() override {
    if (!capacity_policy_.ShouldIncrease(times_emptied_)) return;
    if (bucket_size_ >= max_bucket_size_) return;
    // In 64 bits: a size near the int32 limit plus the step may not fit.
    bucket_size_ = static_cast<int32_t>(std::min<int64_t>(
        int64_t{bucket_size_} + capacity_step_, max_bucket_size_));
    QUARN_LOG_INFO("BucketFiller increased capacity to %d", bucket_size_);
    OnCapacityChanged();
  }

  void DecreaseCapacity() override {
    if (!capacity_policy_.ShouldDecrease()) return;
    if (bucket_size_ < 2) return;
    bucket_size_ /= 2;
    QUARN_LOG_INFO("BucketFiller decreased capacity to %d", bucket_size_);
    OnCapacityChanged();
  }

 private:
  void OnCapacityChanged() {
    capacity_policy_.OnCapacityChanged();
    times_emptied_ = 0;
  }

  // Takes one token, or posts a retry for when the next refill is due.
  // `on_token` receives true when the token taken was the bucket's last.
  void GetTokenInternal(std::function<void(bool)> on_token) {
    if (ElapsedWholeMs(refill_clock_) >= refill_interval_ms_ ||
        first_request_) {
      first_request_ = false;
      refill_clock_.Restart();
      tokens_ = bucket_size_;
    }
    if (tokens_ != 0) {
      --tokens_;
      // May run the request's callback, which may destroy this bucket:
      // nothing of it is touched afterwards.
      on_token(tokens_ == 0);
      return;
    }
    const int64_t delay_ms = std::max<int64_t>(
        refill_interval_ms_ - ElapsedWholeMs(refill_clock_), 0);
    static const Location site(__func__, __FILE__,
                               FileBaseName(__FILE__, nullptr), __LINE__);
    // The retry holds the bucket weakly, so one that runs after the bucket is
    // gone does nothing (its request never completes).
    PostTask(executor_, static_cast<uint32_t>(delay_ms), site,
             liveness_.Guard([this, on_token = std::move(on_token)] {
               GetTokenInternal(on_token);
             }));
  }

  TaskExecutor* const executor_;
  const int32_t max_bucket_size_;
  // The tokens a refill provides.
  int32_t bucket_size_;
  const int32_t refill_interval_ms_ = 1000;
  const int32_t capacity_step_;
  bool first_request_ = true;
  ElapsedTimer refill_clock_;  // since the last refill
  CapacityPolicyImpl capacity_policy_;
  int32_t tokens_ = 0;  // left until the next refill
  // Requests that emptied the bucket since the last change of size.
  int32_t times_emptied_ = 0;
  const int32_t tokens_per_request_;
  // Guards the posted retries (see GetTokenInternal). Declared last, so that
  // it is destroyed first.
  LivenessToken liveness_;
};

class ScopedMarkTokenBucketImpl : public ScopedMarkTokenBucket {
 public:
  explicit ScopedMarkTokenBucketImpl(TokenBucket* token_bucket)
      : token_bucket_(token_bucket) {}

  ~ScopedMarkTokenBucketImpl() override {
    // A failure outweighs any number of successes.
    if (decrease_marks_ != 0) {
      token_bucket_->DecreaseCapacity();
    } else if (increase_marks_ != 0) {
      token_bucket_->IncreaseCapacity();
    }
  }

  void GetToken(Closure callback) override {
    token_bucket_->GetToken(callback);
  }
  void IncreaseCapacity() override { Mark(&increase_marks_); }
  void DecreaseCapacity() override { Mark(&decrease_marks_); }

 private:
  // The counts are only compared with 0; saturating keeps them from
  // overflowing in a long life.
  static void Mark(int32_t* marks) {
    if (*marks < std::numeric_limits<int32_t>::max()) ++*marks;
  }

  TokenBucket* const token_bucket_;
  int32_t increase_marks_ = 0;
  int32_t decrease_marks_ = 0;
};

}  // namespace

std::unique_ptr<TokenBucket> TokenBucket::Create(
    TaskExecutor* executor, const options::TokenBucketOptions& options) {
  // Single precision on purpose: 1 / 0.1f is 10 here, but 9.99999985 in double
  // precision, which would truncate to 9 tokens per request.
  float f = 1.0f / options.min_qps();
  if (f < 1.0f) {
    QUARN_LOG_ERROR(
        "TokenBucket min QPS > 1 currently not supported, changing to 1");
    f = 1.0f;
  } else if (!(f < kInt32Limit)) {
    // min_qps 0 (f infinite), NaN, or a positive value below about 4.7e-10.
    QUARN_LOG_ERROR("TokenBucket min QPS of %g not supported, changing to 1",
                    static_cast<double>(options.min_qps()));
    f = 1.0f;
  }
  float size = options.max_qps() * f;
  if (size < 1.0f || std::isnan(size)) size = 1.0f;
  const int32_t max_bucket_size = size < kInt32Limit
                                      ? static_cast<int32_t>(size)
                                      : std::numeric_limits<int32_t>::max();
  QUARN_LOG_INFO(
      "TokenBucket initialized with max_bucket_size of %d, with each request "
      "requiring %f tokens",
      max_bucket_size, static_cast<double>(f));
  const int32_t tokens_per_request = static_cast<int32_t>(f);
  return std::make_unique<TokenBucketImpl>(executor, max_bucket_size,
                                           tokens_per_request, options);
}

std::unique_ptr<CapacityPolicy> CapacityPolicy::Create(
    int32_t min_capacity_reached_count, int32_t increase_frequency_threshold_ms,
    int32_t decrease_frequency_threshold_ms) {
  return std::make_unique<CapacityPolicyImpl>(min_capacity_reached_count,
                                              increase_frequency_threshold_ms,
                                              decrease_frequency_threshold_ms);
}

std::unique_ptr<ScopedMarkTokenBucket> ScopedMarkTokenBucket::Create(
    TokenBucket* token_bucket) {
  return std::make_unique<ScopedMarkTokenBucketImpl>(token_bucket);
}

}  // namespace quarn
