/*
 * Checks that PythonVersionMatches accepts a runtime version only when it begins with the compiled
 * series and the next character is not a digit, and that PythonVersionMismatchMessage quotes both
 * strings unchanged.
 */
#include "python/version_check.h"

#include <gtest/gtest.h>

namespace quarn {
namespace internal {
namespace {

TEST(PythonVersionCheck, AcceptsOnlyTheCompiledSeries) {
  struct Case {
    const char* runtime;
    bool matches;
  };
  const Case kCases[] = {
      {"3.11.2 (main, Mar 13 2023, 12:18:29) [GCC 12.2.0]", true},
      {"3.11", true},
      {"3.11+ (heads/3.11:abc)", true},
      {"3.110", false},  // the next character is a digit
      {"3.119.1", false},
      {"3.1", false},  // shorter than the compiled prefix
      {"3.12.0", false},
      {"3.10.12", false},
      {"2.7", false},
      {"2.7.18 (default)", false},
      {"", false},
  };
  for (const Case& c : kCases) {
    // Every case uses the two-digit minor series "3.11". The digit rule rejects "3.110" and
    // "3.119.1", while "3.11+" and the bare "3.11" pass.
    EXPECT_EQ(PythonVersionMatches("3.11", c.runtime), c.matches)
        << "runtime version \"" << c.runtime << "\"";
  }
}

TEST(PythonVersionCheck, SingleDigitMinorSeries) {
  EXPECT_TRUE(PythonVersionMatches("3.9", "3.9.18 (main)"));
  EXPECT_FALSE(PythonVersionMatches("3.9", "3.91"));
  // "3.11.2" begins with "3.1", so a plain prefix test would accept it; the digit "1" after the
  // prefix rejects it.
  EXPECT_FALSE(PythonVersionMatches("3.1", "3.11.2"));
}

TEST(PythonVersionCheck, MessageQuotesBothVersionsWhole) {
  EXPECT_EQ(PythonVersionMismatchMessage("3.11", "3.110.0 (main) [GCC]"),
            "Python version mismatch: module was compiled for Python 3.11, "
            "but the interpreter version is incompatible: 3.110.0 (main) "
            "[GCC].");
}

}  // namespace
}  // namespace internal
}  // namespace quarn
