/*
 * Tests ParseDoubleRange through Parse(), which passes a NUL-terminated string with length -1 and
 * gathers the return value, both bounds, the end offset and the currency flag. Dash() gives the
 * baseline options, and most tests change one or two of them from there. Table cases check the
 * dash and dot separator forms, and single checks cover terminators, required bounds and
 * separators, comparators, '$', an explicit length and keep_unbounded.
 */
#include "strings/double_range.h"

#include <cmath>
#include <limits>
#include <string>

#include "gtest/gtest.h"

namespace quarn {
namespace {

// The value the parser writes for an open end when keep_unbounded is false.
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Result {
  bool ok;
  double from;
  double to;
  int end;  // Offset of *end.
  bool currency;
};

// Value-initializing r leaves currency false when currency_allowed is off, because the parser
// never writes it then.
Result Parse(const std::string& text, const DoubleRangeOptions& options) {
  Result r{};
  const char* end = nullptr;
  r.ok = ParseDoubleRange(text.c_str(), -1, &end, &r.from, &r.to, &r.currency,
                          options);
  // The parser maps its end back from its internal copy onto `text`, so this offset counts bytes
  // of the caller's string.
  r.end = static_cast<int>(end - text.c_str());
  return r;
}

// Terminators stay empty, so any byte after the range makes the parse fail.
DoubleRangeOptions Dash() {
  DoubleRangeOptions o;
  o.separators = "-";
  o.end_of_text_ok = true;
  return o;
}

TEST(ParseDoubleRange, DashSeparatedForms) {
  struct Case {
    const char* text;
    bool ok;
    double from;
    double to;
    int end;
  } cases[] = {
      {"1-5", true, 1, 5, 3},           {"-5", true, -kInf, 5, 2},
      {"5-", true, 5, kInf, 2},         {"5", true, 5, kInf, 1},
      {"-3--1", true, -3, -1, 5},       {"-3-", true, -3, kInf, 3},
      {"5-1", true, 5, 1, 3},    // No order between the bounds.
      {"1-5 ", false, 1, 5, 3},  // A space is no terminator.
      {"", true, -kInf, kInf, 0},       {"-", true, -kInf, kInf, 1},
      {"1.5e1-0x10", true, 15, 16, 10}, {"a", false, -kInf, kInf, 0},
      {" 1", false, -kInf, kInf, 0},  // Numbers start with a sign, digit or
                                      // '.'.
  };
  for (const Case& c : cases) {
    // In "-5", ReadNumber reads -5 but no separator follows, so the '-' becomes the separator and
    // 5 the upper bound; in "-3--1", -3 is followed by '-', so the leading '-' stays a sign.
    Result r = Parse(c.text, Dash());
    EXPECT_EQ(r.ok, c.ok) << c.text;
    EXPECT_EQ(r.from, c.from) << c.text;
    EXPECT_EQ(r.to, c.to) << c.text;
    EXPECT_EQ(r.end, c.end) << c.text;
  }
}

TEST(ParseDoubleRange, TerminatorsBoundsAndRequiredSeparator) {
  DoubleRangeOptions o = Dash();
  o.terminators = ",";
  // The ',' ends the range but is not consumed, so end stays at 3.
  Result r = Parse("1-5,rest", o);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.end, 3);
  EXPECT_FALSE(Parse("1-5;", o).ok);

  o = Dash();
  o.required_bounds = 2;
  EXPECT_FALSE(Parse("1-", o).ok);
  EXPECT_TRUE(Parse("1-2", o).ok);
  // With two bounds required a leading '-' is always a sign.
  r = Parse("-2-3", o);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.from, -2);
  // With two bounds required, "-5" is read as one negative bound with no separator, so it fails.
  EXPECT_FALSE(Parse("-5", o).ok);

  o = Dash();
  o.required_bounds = 1;
  EXPECT_FALSE(Parse("-", o).ok);
  o.question_mark_unbounded = true;
  r = Parse("?-7", o);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.from, -kInf);
  EXPECT_EQ(r.to, 7);
  // "-?" is not a number, so the '-' is the separator and '?' is the one required bound.
  EXPECT_TRUE(Parse("-?", o).ok);

  o = Dash();
  o.separator_required = true;
  EXPECT_FALSE(Parse("5", o).ok);
  EXPECT_TRUE(Parse("5-", o).ok);

  o = Dash();
  o.end_of_text_ok = false;
  EXPECT_FALSE(Parse("1-5", o).ok);
}

TEST(ParseDoubleRange, Comparators) {
  DoubleRangeOptions o = Dash();
  o.comparators_allowed = true;
  Result r = Parse("<=5", o);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.from, -kInf);
  EXPECT_EQ(r.to, 5);
  r = Parse(">2.5", o);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.from, 2.5);
  EXPECT_EQ(r.to, kInf);
  // '=' is no bound and no terminator: zero bounds pass, but the trailing '=' fails the parse.
  EXPECT_FALSE(Parse("=5", o).ok);
  EXPECT_FALSE(Parse("<", o).ok);
  // Without question_mark_unbounded, '?' is no bound, so the comparator form fails.
  EXPECT_FALSE(Parse("<?", o).ok);
  o.question_mark_unbounded = true;
  EXPECT_TRUE(Parse("<?", o).ok);
  EXPECT_FALSE(Parse("<5", Dash()).ok);  // Not allowed by default.
}

TEST(ParseDoubleRange, Currency) {
  DoubleRangeOptions o = Dash();
  o.currency_allowed = true;
  Result r = Parse("$1-$5", o);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.currency);
  EXPECT_EQ(r.from, 1);
  EXPECT_EQ(r.to, 5);
  // A '$' is taken before the second bound only after a '$' or an empty first bound.
  EXPECT_FALSE(Parse("1-$5", o).ok);
  r = Parse("-$5", o);  // An empty first bound lets the second take a '$'.
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.currency);
  EXPECT_EQ(r.to, 5);
  r = Parse("$-5", o);  // After a '$' the '-' is a sign.
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.from, -5);
  EXPECT_EQ(r.to, kInf);
  r = Parse("1-5", o);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.currency);
  EXPECT_FALSE(Parse("$1", Dash()).ok);  // Not allowed by default.
  o.comparators_allowed = true;
  r = Parse(">=$3", o);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.currency);
  EXPECT_EQ(r.from, 3);
}

TEST(ParseDoubleRange, DotSeparator) {
  DoubleRangeOptions o;
  o.separators = ".";
  o.end_of_text_ok = true;
  struct Case {
    const char* text;
    bool ok;
    double from;
    double to;
  } cases[] = {
      {"1..5", true, 1, 5},     {"1...5", true, 1, 5},
      {"1.5", true, 1.5, kInf}, {"1.", true, 1, kInf},
      {"1....5", true, 1, 0.5},  // Three dots separate, the fourth starts ".5".
      {".5..1", true, 0.5, 1},
  };
  for (const Case& c : cases) {
    // In "1....5", ReadNumber gives back the '.' of "1.", the separator takes three dots, and ".5"
    // remains.
    Result r = Parse(c.text, o);
    EXPECT_EQ(r.ok, c.ok) << c.text;
    EXPECT_EQ(r.from, c.from) << c.text;
    EXPECT_EQ(r.to, c.to) << c.text;
  }
}

TEST(ParseDoubleRange, LengthKeepUnboundedAndNullCurrency) {
  DoubleRangeOptions o = Dash();
  o.keep_unbounded = true;
  double from = 10, to = 20;
  const char* end = nullptr;
  const char text[] = "3-4";
  // Only "3-" is copied, so the second bound is empty.
  EXPECT_TRUE(ParseDoubleRange(text, 2, &end, &from, &to, nullptr, o));
  EXPECT_EQ(from, 3);
  EXPECT_EQ(to, 20);  // "3-": the open end keeps the caller's value.
  EXPECT_EQ(end, text + 2);
  // A NUL inside the given length ends the text.
  const char with_nul[] = "3\0-4";
  // The copy holds the NUL, strtod stops at it, and it reads as the end of the text.
  EXPECT_TRUE(ParseDoubleRange(with_nul, 4, &end, &from, &to, nullptr, o));
  EXPECT_EQ(end, with_nul + 1);
}

}  // namespace
}  // namespace quarn
