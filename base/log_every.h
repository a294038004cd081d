// Rate-limited log statements. Each site keeps one static counter record:
//
//   LOG_EVERY_N(WARNING, 100) << "dropped a frame";   // calls 1, 101, 201, ...
//   LOG_FIRST_N(INFO, 3) << "starting";               // calls 1, 2, 3
//   LOG_EVERY_POW_2(ERROR) << "retrying";             // calls 1, 2, 4, 8, ...
//   LOG_EVERY_N_SEC(INFO, 2.5) << "still waiting";    // at most once per 2.5 s
//
// Thread-safety: the counts are not synchronised between threads (a race may
// log one time too many or too few, never crash); the period of
// LOG_EVERY_N_SEC is claimed with a compare-and-swap, so at most one of the
// racing callers logs per period.
#ifndef QUARN_BASE_LOG_EVERY_H_
#define QUARN_BASE_LOG_EVERY_H_

#include <atomic>
#include <cstdint>

#include "base/logging.h"

namespace quarn {
namespace base {

class LogEveryNState {
 public:
  // False when n is 0; otherwise true on calls 1, n + 1, 2n + 1, ...
  bool ShouldLogEveryN(uint32_t n);

 private:
  std::atomic<uint32_t> count_{0};
};

class LogFirstNState {
 public:
  // True on the first n calls.
  bool ShouldLogFirstN(uint32_t n);

 private:
  std::atomic<uint32_t> count_{0};
};

class LogEveryPow2State {
 public:
  // True on calls 1, 2, 4, 8, ... (and when the count wraps to 0).
  bool ShouldLogEveryPow2();

 private:
  std::atomic<uint32_t> count_{0};
};

class LogEveryNSecState {
 public:
  // True on the first call and then once the period has passed strictly.
  bool ShouldLogEveryNSeconds(double seconds);

 private:
  std::atomic<uint32_t> count_{0};
  // In cycle-clock ticks; 0 lets the first call log.
  std::atomic<int64_t> next_allowed_{0};
};

}  // namespace base
}  // namespace quarn

#define QUARN_BASE_LOG_RATE(severity, state_type, test)         \
  switch (0)                                                    \
  case 0:                                                       \
  default:                                                      \
    if (static ::quarn::base::state_type quarn_log_rate_state_; \
        !quarn_log_rate_state_.test) {                          \
    } else /* NOLINT */                                         \
      LOG(severity)

#define LOG_EVERY_N(severity, n) \
  QUARN_BASE_LOG_RATE(severity, LogEveryNState, ShouldLogEveryN(n))
#define LOG_FIRST_N(severity, n) \
  QUARN_BASE_LOG_RATE(severity, LogFirstNState, ShouldLogFirstN(n))
#define LOG_EVERY_POW_2(severity) \
  QUARN_BASE_LOG_RATE(severity, LogEveryPow2State, ShouldLogEveryPow2())
#define LOG_EVERY_N_SEC(severity, seconds)         \
  QUARN_BASE_LOG_RATE(severity, LogEveryNSecState, \
                      ShouldLogEveryNSeconds(seconds))

#endif  // QUARN_BASE_LOG_EVERY_H_
