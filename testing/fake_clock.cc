/*
 * Installs this clock as the process clock source for its lifetime and restores the saved previous
 * one on destruction, so nested clocks unwind in reverse order.
 */
#include "testing/fake_clock.h"

#include <gtest/gtest.h>

namespace quarn {
namespace testing {

FakeClock::FakeClock() : previous_(internal::SetClockSourceForTesting(this)) {}

FakeClock::~FakeClock() { internal::SetClockSourceForTesting(previous_); }

void FakeClock::AdvanceNanos(int64_t nanos) {
  // A negative amount becomes a test failure and leaves the reading as it is, instead of moving
  // time backward.
  if (nanos < 0) {
    ADD_FAILURE() << "FakeClock cannot go back (asked to advance by " << nanos
                  << " ns)";
    return;
  }
  steady_nanos_.fetch_add(nanos);
}

}  // namespace testing
}  // namespace quarn
