/*
 * Checks that OnThrow acts only when an exception thrown after its construction leaves its scope,
 * and that CallCatching hands back the thrown exception so it can be rethrown later.
 */
#include "client/base/scope_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quarn {
namespace {

TEST(OnThrow, RestoresOnlyWhenLeftByAnException) {
  int restored = 0;
  {
    OnThrow guard([&] { ++restored; });
  }
  EXPECT_EQ(restored, 0);

  EXPECT_THROW(
      {
        OnThrow guard([&] { ++restored; });
        throw std::runtime_error("host");
      },
      std::runtime_error);
  EXPECT_EQ(restored, 1);
}

TEST(OnThrow, IgnoresAnExceptionAlreadyInFlightWhenItWasMade) {
  int restored = 0;
  struct Unwinder {
    int* restored;
    // Here std::uncaught_exceptions() is 1 both when the guard is made and when it is destroyed,
    // so the count never rises above the recorded one and restore is skipped.
    ~Unwinder() {
      // Made while an exception unwinds, left normally: nothing to restore.
      OnThrow guard([this] { ++*restored; });
    }
  };
  EXPECT_THROW(
      {
        Unwinder unwinder{&restored};
        throw std::runtime_error("outer");
      },
      std::runtime_error);
  EXPECT_EQ(restored, 0);
}

TEST(CallCatching, ReturnsTheExceptionOrNull) {
  EXPECT_EQ(CallCatching([] {}), nullptr);
  const std::exception_ptr error =
      CallCatching([] { throw std::runtime_error("host"); });
  ASSERT_NE(error, nullptr);
  EXPECT_THROW(std::rethrow_exception(error), std::runtime_error);
}

}  // namespace
}  // namespace quarn
