/*
 * Tests SubstituteAndAppend and the text each SubstituteArg form produces. Each argument is read
 * back through its data and size. The format table appends to a non-empty string, so a malformed
 * format shows as the string left untouched.
 */
#include "strings/substitute.h"

#include <string>

#include "gtest/gtest.h"

namespace quarn {
namespace {

std::string Text(const SubstituteArg& arg) {
  return std::string(arg.data(), arg.size());
}

TEST(SubstituteAndAppend, ReplacesArgumentsAndDollars) {
  const std::string y = "y";
  // The three arguments come from a literal, a std::string and a string_view, so $0, $1 and $2
  // stand for x, y and zz, and the count passed below is 3.
  const SubstituteArg args[] = {"x", y, absl::string_view("zz")};
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {
      {"$0 and $1", "pre:x and y"},
      {"$$5", "pre:$5"},
      {"$2$2$0", "pre:zzzzx"},
      {"no args", "pre:no args"},
      {"", "pre:"},
      // Malformed formats append nothing at all.
      {"cost $", "pre:"},
      {"$3 is missing", "pre:"},
      {"$a", "pre:"},
      {"ok $0 then $", "pre:"},
  };
  // Each case starts from "pre:" so that an empty result is told apart from a cleared string.
  for (const Case& c : cases) {
    std::string out = "pre:";
    SubstituteAndAppend(&out, c.format, args, 3);
    EXPECT_EQ(out, c.expected) << c.format;
  }
}

TEST(SubstituteAndAppend, IndexBeyondCountIsMalformedEvenIfTheArrayIsLonger) {
  const SubstituteArg args[] = {"a", "b"};
  std::string out;
  // Only the count bounds the indexes: with count 1, $1 is out of range even though args holds two
  // elements.
  SubstituteAndAppend(&out, "$1", args, 1);
  EXPECT_EQ(out, "");
}

TEST(SubstituteArg, Forms) {
  EXPECT_EQ(Text(SubstituteArg(static_cast<const void*>(nullptr))), "NULL");
  EXPECT_EQ(Text(SubstituteArg(reinterpret_cast<const void*>(0xABC0))),
            "0xabc0");
  EXPECT_EQ(Text(SubstituteArg(static_cast<const char*>(nullptr))), "");
  // The width of 5 includes the sign. Zero fill goes between the sign and the digits, giving
  // -0042, while space fill goes before the sign, giving "  -42".
  EXPECT_EQ(Text(SubstituteArg::Decimal(42, 5, '0', true)), "-0042");
  EXPECT_EQ(Text(SubstituteArg::Decimal(42, 5, ' ', true)), "  -42");
  EXPECT_EQ(Text(SubstituteArg::Decimal(42, 1, '0', true)), "-42");
  EXPECT_EQ(Text(SubstituteArg::Decimal(0, 0, ' ', false)), "0");
  // With the negative flag, the all-ones 64-bit value prints as its unsigned magnitude with a
  // minus sign in front, not as -1.
  EXPECT_EQ(Text(SubstituteArg::Decimal(~uint64_t{0}, 0, ' ', true)),
            "-18446744073709551615");
  EXPECT_EQ(Text(SubstituteArg::Hex(0xAB, 4, '0')), "00ab");
  EXPECT_EQ(Text(SubstituteArg::Hex(0, 0, '0')), "0");
  // A width smaller than the digit count never truncates, so all 16 hex digits remain.
  EXPECT_EQ(Text(SubstituteArg::Hex(~uint64_t{0}, 3, '0')), "ffffffffffffffff");
  // Widths beyond the scratch buffer are capped, never overrun it.
  EXPECT_EQ(Text(SubstituteArg::Hex(1, 1000, '.')),
            std::string(SubstituteArg::kScratchSize - 1, '.') + "1");
  // A negative width acts like no padding at all.
  EXPECT_EQ(Text(SubstituteArg::Decimal(7, -3, '0', false)), "7");
}

}  // namespace
}  // namespace quarn
