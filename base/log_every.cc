#include "base/log_every.h"

#include "absl/base/internal/cycleclock.h"

namespace quarn {
namespace base {

// The counts are read and written as two relaxed operations, not one
// read-modify-write: the counters are approximate under races by design, and
// atomics keep such races well-defined.

bool LogEveryNState::ShouldLogEveryN(uint32_t n) {
  if (n == 0) return false;
  const uint32_t c = count_.load(std::memory_order_relaxed);
  count_.store(c + 1, std::memory_order_relaxed);
  return c % n == 0;
}

bool LogFirstNState::ShouldLogFirstN(uint32_t n) {
  const uint32_t c = count_.load(std::memory_order_relaxed);
  if (c >= n) return false;
  count_.store(c + 1, std::memory_order_relaxed);
  return true;
}

bool LogEveryPow2State::ShouldLogEveryPow2() {
  const uint32_t c = count_.load(std::memory_order_relaxed) + 1;
  count_.store(c, std::memory_order_relaxed);
  return (c & (c - 1)) == 0;
}

bool LogEveryNSecState::ShouldLogEveryNSeconds(double seconds) {
  count_.store(count_.load(std::memory_order_relaxed) + 1,
               std::memory_order_relaxed);
  const int64_t now = absl::base_internal::CycleClock::Now();
  int64_t next = next_allowed_.load(std::memory_order_relaxed);
  const int64_t wanted =
      now + static_cast<int64_t>(seconds *
                                 absl::base_internal::CycleClock::Frequency());
  while (next < now) {
    // On failure `next` holds the value another caller stored.
    if (next_allowed_.compare_exchange_weak(next, wanted,
                                            std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

}  // namespace base
}  // namespace quarn
