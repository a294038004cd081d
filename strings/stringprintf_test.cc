#include "strings/stringprintf.h"

#include <string>

#include "gtest/gtest.h"

namespace quarn {
namespace {

TEST(StringFormat, FormatsAppendsAndAssigns) {
  EXPECT_EQ(StringFormat("%d-%s-%.2f", 42, "x", 1.5), "42-x-1.50");
  EXPECT_EQ(StringFormat("%s", ""), "");
  std::string s = "a";
  StringAppendFormat(&s, "%c%d", 'b', 7);
  EXPECT_EQ(s, "ab7");
  EXPECT_EQ(StringAssignFormat(&s, "%05d", 42), "00042");
  EXPECT_EQ(s, "00042");
}

// Results of 1023 bytes fit the stack buffer; 1024 and more are formatted a
// second time straight into the string.
TEST(StringFormat, LongResultsAtTheStackBufferBoundary) {
  for (size_t n : {1022u, 1023u, 1024u, 1025u, 100000u}) {
    const std::string long_text(n, 'z');
    std::string s = "head:";
    StringAppendFormat(&s, "%s|%d", long_text.c_str(), 9);
    EXPECT_EQ(s, "head:" + long_text + "|9") << n;
  }
}

}  // namespace
}  // namespace quarn
