/*
 * Checks the number utilities of numbers.h against tables of expected results. Where a parser or
 * formatter has both a standard-library fast road and a C-library road, it also checks that the
 * two agree exactly, comparing against the numbers_internal functions on random, boundary and
 * malformed inputs. The table tests run in the default locale and rounding mode, where
 * FloatConversionsMatchCLibrary holds. The later FastRoads tests change the thread's rounding
 * mode, the SSE control register or the thread's locale. Each restores the old state on scope exit
 * through RoundingModeScope or absl::Cleanup, so later tests see the defaults. SameDouble,
 * ExpectFormatsAlike and ExpectReadsAlike do the fast-against-C comparisons.
 */
#include "strings/numbers.h"

#include <langinfo.h>
#include <locale.h>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "absl/cleanup/cleanup.h"
#include "absl/strings/escaping.h"
#include "base/log_sink.h"
#include "base/logging.h"
#include "gtest/gtest.h"
#include "strings/numbers_internal.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quarn {
namespace {

// The shape shared by the ParseXxxOrDefault functions: text, its length in bytes, and the value to
// return when nothing can be read.
template <typename T>
using Parser = T (*)(const char*, size_t, T);

// One row of an integer-parser table. Since CheckParser always passes 77 as the default, an
// expected 77 in a row means the text was rejected.
template <typename T>
struct IntCase {
  const char* text;
  T expected;  // With default 77.
};

// Passes strlen of the text, so the terminating NUL is never part of the input. On a mismatch it
// prints the quoted text, so white-space cases stay readable.
template <typename T>
void CheckParser(Parser<T> parse, std::initializer_list<IntCase<T>> cases) {
  for (const IntCase<T>& c : cases) {
    EXPECT_EQ(parse(c.text, std::strlen(c.text), T{77}), c.expected)
        << '"' << c.text << '"';
  }
}

// Every range boundary, one past it (saturated), and garbage around digits.
TEST(ParseOrDefault, SignedThirtyTwoBitSaturatesAtItsOwnRange) {
  // The base-0 and decimal parsers must agree on every plain decimal text, so this table runs
  // through both. Only prefixed texts are checked apart below.
  for (Parser<int32_t> parse : {ParseInt32OrDefault, ParseDecInt32OrDefault}) {
    // The minimum is written as -2147483647 - 1 so the expression stays int. "  \t\n+12abc" gives
    // 12: white space is skipped, one '+' is taken, and reading stops at the first non-digit.
    // "+-1" and "- 1" fall back to the default because only a single sign directly before the
    // digits is read.
    CheckParser<int32_t>(parse,
                         {
                             {"2147483647", 2147483647},
                             {"2147483648", 2147483647},
                             {"99999999999999999999999", 2147483647},
                             {"-2147483648", -2147483647 - 1},
                             {"-2147483649", -2147483647 - 1},
                             {"-99999999999999999999999", -2147483647 - 1},
                             {"  \t\n+12abc", 12},
                             {"-0", 0},
                             {"", 77},
                             {"   ", 77},
                             {"abc12", 77},
                             {"+", 77},
                             {"-", 77},
                             {"+-1", 77},
                             {"- 1", 77},
                         });
  }
  // Base 0 follows strtol's prefixes: "0x" means hex and a leading "0" means octal. "08" therefore
  // reads the 0 and stops at '8', giving 0 rather than the default. "0x80000000" is one past the
  // maximum and saturates to 2147483647.
  CheckParser<int32_t>(ParseInt32OrDefault, {{"0x1F", 31},
                                             {"010", 8},
                                             {"-0x10", -16},
                                             {"08", 0},
                                             {"0x7fffffff", 2147483647},
                                             {"0x80000000", 2147483647}});
  // In base 10, "0x1F" reads the leading 0 and stops at 'x', so the result is 0 and not the
  // default.
  CheckParser<int32_t>(ParseDecInt32OrDefault,
                       {{"0x1F", 0}, {"010", 10}, {"08", 8}});
}

// strtoul negates a '-' magnitude; the 32-bit parsers do so modulo 2^32 and
// saturate what does not fit, as a 32-bit C library would.
TEST(ParseOrDefault, UnsignedThirtyTwoBitSaturatesAtItsOwnRange) {
  for (Parser<uint32_t> parse :
       {ParseUint32OrDefault, ParseDecUint32OrDefault}) {
    // Worked negations modulo 2^32: "-5" gives 4294967296 - 5 = 4294967291, and "-4294967295"
    // gives 1. "-4294967296" has a magnitude that does not fit 32 bits, so it saturates to
    // 4294967295 instead of wrapping to 0.
    CheckParser<uint32_t>(parse, {
                                     {"4294967295", 4294967295u},
                                     {"4294967296", 4294967295u},
                                     {"18446744073709551616", 4294967295u},
                                     {"0", 0},
                                     {"-1", 4294967295u},
                                     {"-5", 4294967291u},
                                     {"-4294967295", 1},
                                     {"-4294967296", 4294967295u},
                                     {"-18446744073709551615", 4294967295u},
                                     {" 7 apples", 7},
                                     {"apples", 77},
                                     {"", 77},
                                 });
  }
  // Base 0 reads "017" as octal, 1*8 + 7 = 15. "0x100000000" needs 33 bits and saturates.
  CheckParser<uint32_t>(
      ParseUint32OrDefault,
      {{"0xFFFFFFFF", 4294967295u}, {"0x100000000", 4294967295u}, {"017", 15}});
  CheckParser<uint32_t>(ParseDecUint32OrDefault, {{"017", 17}});
}

TEST(ParseOrDefault, SixtyFourBit) {
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  for (Parser<int64_t> parse : {ParseInt64OrDefault, ParseDecInt64OrDefault}) {
    CheckParser<int64_t>(parse, {
                                    {"9223372036854775807", kMax},
                                    {"9223372036854775808", kMax},
                                    {"-9223372036854775808", kMin},
                                    {"-9223372036854775809", kMin},
                                    {" -42x", -42},
                                    {"x", 77},
                                });
  }
  CheckParser<int64_t>(ParseInt64OrDefault, {{"0x10", 16}, {"010", 8}});
  CheckParser<int64_t>(ParseDecInt64OrDefault, {{"0x10", 0}, {"010", 10}});
  // The hex parser accepts an optional "0x" and a sign. "fg" reads f and stops at g, giving 15.
  // "8000000000000000" is one past the int64 maximum and saturates to kMax, and
  // "-8000000000000001" saturates to kMin.
  CheckParser<int64_t>(ParseHexInt64OrDefault, {
                                                   {"ff", 255},
                                                   {"0xff", 255},
                                                   {"-FF", -255},
                                                   {"7fffffffffffffff", kMax},
                                                   {"8000000000000000", kMax},
                                                   {"-8000000000000001", kMin},
                                                   {"fg", 15},
                                                   {"g", 77},
                                               });
  const uint64_t kUMax = std::numeric_limits<uint64_t>::max();
  for (Parser<uint64_t> parse :
       {ParseUint64OrDefault, ParseDecUint64OrDefault}) {
    // "-1" negates modulo 2^64 to the maximum. The magnitude of "-18446744073709551616" does not
    // fit 64 bits, so it saturates rather than wrapping.
    CheckParser<uint64_t>(parse, {
                                     {"18446744073709551615", kUMax},
                                     {"18446744073709551616", kUMax},
                                     {"-1", kUMax},
                                     {"-18446744073709551616", kUMax},
                                     {"12 ", 12},
                                     {"", 77},
                                 });
  }
  CheckParser<uint64_t>(ParseUint64OrDefault,
                        {{"0xffffffffffffffff", kUMax}, {"010", 8}});
  CheckParser<uint64_t>(ParseDecUint64OrDefault, {{"010", 10}});
}

// Only the given length is read: 3 bytes of "12345" give 123. A zero length, even with a null
// pointer, gives the default.
TEST(ParseOrDefault, ReadsOnlyTheGivenBytesOfAnyLength) {
  const char digits[] = "12345";
  EXPECT_EQ(ParseDecInt32OrDefault(digits, 3, -1), 123);
  EXPECT_EQ(ParseDecInt32OrDefault(digits, 0, -1), -1);
  EXPECT_EQ(ParseDecInt32OrDefault(nullptr, 0, -1), -1);
  // Around the 48-byte stack copy: white space in front of the digits.
  for (size_t spaces : {45u, 46u, 47u, 48u, 200u}) {
    // The texts are 47, 48, 49, 50 and 202 bytes long, so they fall just below, at, and beyond 48
    // bytes. The digits must still be found past the first 48 bytes.
    const std::string text = std::string(spaces, ' ') + "12";
    EXPECT_EQ(ParseDecUint64OrDefault(text.data(), text.size(), 0), 12u)
        << spaces;
  }
}

// Trailing garbage is ignored and hex is accepted. Overflow and underflow to zero return the
// default. A text that really reads as 0 returns 0, so a zero result alone is not taken as
// underflow.
TEST(ParseDoubleOrDefault, ValuesRangeErrorsAndGarbage) {
  EXPECT_EQ(ParseDoubleOrDefault("1.5", 0), 1.5);
  EXPECT_EQ(ParseDoubleOrDefault("  -2.5e3xyz", 0), -2500);
  EXPECT_EQ(ParseDoubleOrDefault("0x10", 0), 16);
  EXPECT_EQ(ParseDoubleOrDefault("1.7976931348623157e308", 0), DBL_MAX);
  // Subnormals are values, although glibc flags them with ERANGE.
  EXPECT_EQ(ParseDoubleOrDefault("4.9406564584124654e-324", 9),
            std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(ParseDoubleOrDefault("2.2250738585072009e-308", 9),
            2.2250738585072009e-308);
  EXPECT_EQ(ParseDoubleOrDefault("1e-400", 9), 9);  // Underflow to zero.
  EXPECT_EQ(ParseDoubleOrDefault("1e400", 9), 9);
  EXPECT_EQ(ParseDoubleOrDefault("-1e400", 9), 9);
  EXPECT_EQ(ParseDoubleOrDefault("0", 9), 0);
  EXPECT_EQ(ParseDoubleOrDefault("x1", 9), 9);
  EXPECT_EQ(ParseDoubleOrDefault("", 9), 9);
  EXPECT_EQ(ParseDoubleOrDefault(nullptr, 9), 9);
  EXPECT_TRUE(std::isinf(ParseDoubleOrDefault("inf", 9)));
}

// Case-insensitive words. The table shows a word may be followed by punctuation or space ("TrUe!",
// "1.0") but not by a letter or digit ("yess", "10").
TEST(ParseBoolOrDefault, Words) {
  struct Case {
    const char* text;
    int expected;  // -1: the default.
  } cases[] = {
      {"   true", 1}, {"YES", 1},       {"y", 1},   {"Y", 1},   {"1", 1},
      {"1.0", 1},     {"TrUe!", 1},     {"no", 0},  {"N", 0},   {"0", 0},
      {"false", 0},   {"\tFALSE x", 0}, {"on", -1}, {"2", -1},  {"", -1},
      {"yess", -1},   {"10", -1},       {"t", -1},  {"-1", -1},
  };
  for (const Case& c : cases) {
    for (bool def : {false, true}) {
      // A -1 row must yield whichever default is passed, so a rejection cannot pass by chance with
      // a fixed default.
      const bool expected = c.expected < 0 ? def : c.expected == 1;
      EXPECT_EQ(ParseBoolOrDefault(c.text, def), expected) << c.text;
    }
  }
}

// Trailing white space is allowed, but other trailing bytes fail while out keeps the value read so
// far ("12a" gives 12). Overflow fails with out set to 4294967295. A sign '-', a base outside
// 2..36, and a prefix without digits all fail with 0.
TEST(SafeStrToUint32Base, Table) {
  struct Case {
    const char* text;
    int base;
    bool ok;
    uint32_t out;
  } cases[] = {
      {" 123 \n", 10, true, 123},
      {"+7", 10, true, 7},
      {"0x1f", 0, true, 31},
      {"0X1F", 16, true, 31},
      {"1f", 16, true, 31},
      {"017", 0, true, 15},
      {"0", 0, true, 0},
      {"08", 0, false, 0},
      {"z", 36, true, 35},
      {"4294967295", 10, true, 4294967295u},
      {"4294967296", 10, false, 4294967295u},
      {"ffffffff", 16, true, 4294967295u},
      {"100000000", 16, false, 4294967295u},
      {"12a", 10, false, 12},
      {"1 2", 10, false, 1},
      {"-5", 10, false, 0},
      {"-0", 10, false, 0},
      {"5", 37, false, 0},
      {"5", 1, false, 0},
      {"", 10, false, 0},
      {"  ", 10, false, 0},
      {"+", 10, false, 0},
      {"0x", 16, false, 0},
      {"0x", 0, false, 0},
  };
  for (const Case& c : cases) {
    // out starts at 99, so every row also checks that both success and failure write out.
    uint32_t out = 99;
    EXPECT_EQ(SafeStrToUint32Base(c.text, std::strlen(c.text), &out, c.base),
              c.ok)
        << c.text;
    EXPECT_EQ(out, c.out) << c.text;
  }
  // A null text with length 0 fails and still writes 0.
  uint32_t out = 99;
  EXPECT_FALSE(SafeStrToUint32Base(nullptr, 0, &out, 10));
  EXPECT_EQ(out, 0u);
}

// Exactly 16 hex digits are read as the double's bit pattern. Any other length, a leading space, a
// "0x" prefix or a non-hex byte is rejected. On rejection d keeps its old value 7.
TEST(HexText, DoubleBitsUint128AndPadding) {
  double d = 7;
  EXPECT_TRUE(HexStringToDoubleBits("3FF0000000000000", &d));
  EXPECT_EQ(d, 1.0);
  EXPECT_TRUE(HexStringToDoubleBits("c000000000000000", &d));
  EXPECT_EQ(d, -2.0);
  for (const char* bad :
       {"3ff000000000000", "3ff00000000000000", "3ff000000000000g",
        " 3ff00000000000", "0x3ff0000000000"}) {
    d = 7;
    EXPECT_FALSE(HexStringToDoubleBits(bad, &d)) << bad;
    EXPECT_EQ(d, 7);
  }

  // Unlike HexStringToDoubleBits, a failure here sets v to 0. The 17-digit prefix
  // "0123456789abcdefF" has a leading zero, so its 16 significant digits fit entirely in the low
  // half.
  absl::uint128 v = 5;
  EXPECT_TRUE(HexToUint128("ff", 2, &v));
  EXPECT_EQ(v, 255);
  const std::string full = "0123456789abcdefFEDCBA9876543210";
  EXPECT_TRUE(HexToUint128(full.data(), full.size(), &v));
  EXPECT_EQ(v, absl::MakeUint128(0x0123456789ABCDEFull, 0xFEDCBA9876543210ull));
  EXPECT_TRUE(HexToUint128(full.data(), 17, &v));
  EXPECT_EQ(v, absl::MakeUint128(0x0, 0x123456789ABCDEFFull));
  for (const std::string& bad :
       {std::string(), full + "0", std::string("12g4")}) {
    v = 5;
    EXPECT_FALSE(HexToUint128(bad.data(), bad.size(), &v)) << bad;
    EXPECT_EQ(v, 0);
  }

  // The empty string counts as all hex digits. The zero-padded forms have a fixed width of 16 or
  // 32 lowercase digits.
  EXPECT_TRUE(AllHexDigits(""));
  EXPECT_TRUE(AllHexDigits("09afAF"));
  EXPECT_FALSE(AllHexDigits("0x1"));
  EXPECT_EQ(ZeroPaddedHex64(0xAB), "00000000000000ab");
  EXPECT_EQ(ZeroPaddedHex128(absl::MakeUint128(1, 0xFF)),
            "000000000000000100000000000000ff");
}

// K, M, G and T, in either case and with an optional 'b', multiply by powers of 1024. "16777216T"
// is 2^24 * 2^40 = 2^64, which wraps to 0. The empty text gives 0.
TEST(ByteSize, ParseAndFormat) {
  EXPECT_EQ(ParseByteSize("10k"), 10240);
  EXPECT_EQ(ParseByteSize("1T"), 1099511627776);
  EXPECT_EQ(ParseByteSize("-1K"), -1024);
  EXPECT_EQ(ParseByteSize("3m"), 3 << 20);
  EXPECT_EQ(ParseByteSize("2G"), int64_t{2} << 30);
  EXPECT_EQ(ParseByteSize("12kb"), 12288);
  EXPECT_EQ(ParseByteSize("123"), 123);
  EXPECT_EQ(ParseByteSize(""), 0);
  EXPECT_EQ(ParseByteSize("16777216T"), 0);  // Wraps modulo 2^64.

  // The largest unit is used where the value is at least 2 of it, truncated: 2097151 >> 10 = 2047,
  // giving "2047K". T is the largest unit, so -2^63 becomes -2^63 / 2^40 = "-8388608T".
  struct Case {
    int64_t size;
    const char* text;
  } cases[] = {
      {0, "0"},
      {2047, "2047"},
      {2048, "2K"},
      {(1 << 21) - 1, "2047K"},
      {1 << 21, "2M"},
      {(int64_t{1} << 31) - 1, "2047M"},
      {int64_t{1} << 31, "2G"},
      {int64_t{1} << 41, "2T"},
      {-2048, "-2K"},
      {std::numeric_limits<int64_t>::min(), "-8388608T"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ByteSizeToString(c.size), c.text) << c.size;
}

// A bad suffix logs one line, returns 0 and clears *ok instead of ending the process. The message
// shows the offending byte upper-cased ("abc" gives 'A').
TEST(ByteSize, UnknownMnemonicIsAnErrorNotAnExit) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"5B", "Invalid mnemonic: 'B'; should be one of 'K', 'M', 'G', and 'T'."},
      {"7 K", "Invalid mnemonic: ' '"},
      {"abc", "Invalid mnemonic: 'A'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    quarn::base::AppendToVectorSink sink(&lines);
    quarn::base::AddLogSink(&sink);
    bool ok = true;
    EXPECT_EQ(ParseByteSize(c.text, &ok), 0) << c.text;
    // The sink is removed before any ASSERT can leave the loop early; otherwise it would stay
    // registered, writing into a vector that has gone out of scope.
    quarn::base::RemoveLogSink(&sink);
    EXPECT_FALSE(ok) << c.text;
    ASSERT_EQ(lines.size(), 1u) << c.text;
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
  }
  // ok starts false, to show that a successful parse sets it to true.
  bool ok = false;
  EXPECT_EQ(ParseByteSize("10k", &ok), 10240);
  EXPECT_TRUE(ok);
}

TEST(DoubleToBuffer, ShortestOfFifteenAndSeventeenDigits) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {1.0 / 3, "0.33333333333333331"},
      {1e21, "1e+21"},
      {-0.0, "-0"},
      {123456789012345.0, "123456789012345"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247e-324"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {-std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(DoubleToString(c.value), c.text);
  EXPECT_EQ(FloatToString(0.1f), "0.1");
  EXPECT_EQ(FloatToString(1.0f / 3), "0.333333343");
  EXPECT_EQ(FloatToString(FLT_MAX), "3.40282347e+38");
  EXPECT_EQ(FloatToString(-std::numeric_limits<float>::infinity()), "-inf");
  EXPECT_STREQ(BoolToString(true), "true");
  EXPECT_STREQ(BoolToString(false), "false");
}

// Any bit pattern reads back to the same value.
TEST(DoubleToBuffer, RoundTripsRandomBitPatterns) {
  // A fixed seed keeps the 100000 patterns the same on every run.
  std::mt19937_64 rng(42);
  char buffer[kFastToBufferSize];
  for (int i = 0; i < 100000; ++i) {
    const uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof(d));
    DoubleToBuffer(d, buffer);
    // The text plus its NUL fits in a buffer of kFastToBufferSize.
    ASSERT_LT(std::strlen(buffer), kFastToBufferSize);
    const double back = std::strtod(buffer, nullptr);
    if (std::isnan(d)) {
      ASSERT_TRUE(std::isnan(back)) << buffer;
    } else {
      // memcmp compares the bits, so a zero that reads back with the wrong sign fails.
      ASSERT_EQ(std::memcmp(&back, &d, sizeof(d)), 0) << buffer;
    }
    // A different 32-bit slice of the same random word, read as a float pattern.
    const uint32_t fbits = static_cast<uint32_t>(bits >> 17);
    float f;
    std::memcpy(&f, &fbits, sizeof(f));
    FloatToBuffer(f, buffer);
    const float fback = std::strtof(buffer, nullptr);
    if (std::isnan(f)) {
      ASSERT_TRUE(std::isnan(fback)) << buffer;
    } else {
      ASSERT_EQ(std::memcmp(&fback, &f, sizeof(f)), 0) << buffer;
    }
  }
}

// Leading '0' bytes are removed, but an all-zero text keeps one '0'. The bytes after the zeros
// need not be digits ("00x0" gives "x0").
TEST(RemoveLeadingZeros, KeepsOneByte) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"007", "7"}, {"000", "0"}, {"0", "0"},    {"10", "10"},
               {"", ""},     {"0a", "a"},  {"00x0", "x0"}};
  for (const Case& c : cases) {
    std::string s = c.in;
    RemoveLeadingZeros(&s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

// Digit runs compare by value, so "a2" sorts before "a10". With the zeros flag, equal values are
// ordered by leading zeros, and the run with more zeros sorts first ("a02" before "a2"). A
// 30-digit run is compared correctly although it exceeds 64 bits. Bytes compare as unsigned, so
// "\xff" comes after "a".
TEST(NaturalCompare, Table) {
  struct Case {
    const char* a;
    const char* b;
    int plain;
    int zeros;
  } cases[] = {
      {"a2", "a10", -1, -1},
      {"file9.txt", "file10.txt", -1, -1},
      {"a02", "a2", 0, -1},
      {"a2", "a02", 0, 1},
      {"a0", "a000", 0, 1},
      {"abc", "abd", -1, -1},
      {"ab", "abc", -1, -1},
      {"", "", 0, 0},
      {"", "0", -1, -1},
      {"x10y2", "x10y10", -1, -1},
      {"123456789012345678901234567890", "123456789012345678901234567891", -1,
       -1},
      {"\xff", "a", 1, 1},  // Unsigned bytes.
      {"a1b", "a1", 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NaturalCompareCStr(c.a, c.b, false), c.plain)
        << c.a << " " << c.b;
    EXPECT_EQ(NaturalCompareCStr(c.a, c.b, true), c.zeros) << c.a << " " << c.b;
    // Swapping the arguments must negate the plain result.
    EXPECT_EQ(NaturalCompareCStr(c.b, c.a, false), -c.plain)
        << c.b << " " << c.a;
  }
}

// The second argument is the buffer size, which must hold the digits and a NUL. The maximum value
// has 13 digits, so 14 bytes succeed, while 13 fail with 0 and an empty string. A size of 1 cannot
// hold even "5".
TEST(Uint64ToBase36, DigitsAndRoom) {
  char buffer[16];
  EXPECT_EQ(Uint64ToBase36(123456789, 8, buffer), 6u);
  EXPECT_STREQ(buffer, "21i3v9");
  EXPECT_EQ(Uint64ToBase36(0, 2, buffer), 1u);
  EXPECT_STREQ(buffer, "0");
  EXPECT_EQ(Uint64ToBase36(~uint64_t{0}, 14, buffer), 13u);
  EXPECT_STREQ(buffer, "3w5e11264sgsf");
  EXPECT_EQ(Uint64ToBase36(~uint64_t{0}, 13, buffer), 0u);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(Uint64ToBase36(5, 1, buffer), 0u);
}

// A zero buffer size or a null buffer fails a CHECK with the quoted message instead of returning
// 0.
TEST(Uint64ToBase36DeathTest, WrongCallsEndTheProcess) {
  char buffer[4];
  EXPECT_DEATH(Uint64ToBase36(1, 0, buffer),
               "Check buf_size > 0 failed: Buffer size must be positive\\.");
  EXPECT_DEATH(
      Uint64ToBase36(1, 4, nullptr),
      "Check buffer != nullptr failed: Output buffer must not be nullptr\\.");
}

// 253402300799 is the largest accepted input and one more is rejected; -62167219200 is the
// smallest and one less is rejected. Rejected values are written as "Invalid:" and the number. An
// input of 0 formats the current time, so only the length 29 and the " GMT" at offset 25 are
// checked.
TEST(FormatRfc1123Date, DatesAndInvalidYears) {
  char buffer[kRfc1123DateBufferSize];
  EXPECT_STREQ(FormatRfc1123Date(951782400, buffer),
               "Tue, 29 Feb 2000 00:00:00 GMT");
  EXPECT_STREQ(FormatRfc1123Date(1, buffer), "Thu, 01 Jan 1970 00:00:01 GMT");
  EXPECT_STREQ(FormatRfc1123Date(253402300799, buffer),
               "Fri, 31 Dec 9999 23:59:59 GMT");
  EXPECT_STREQ(FormatRfc1123Date(253402300800, buffer), "Invalid:253402300800");
  EXPECT_STREQ(FormatRfc1123Date(-1, buffer), "Wed, 31 Dec 1969 23:59:59 GMT");
  // Years before 0 and values the C library cannot convert.
  EXPECT_STREQ(FormatRfc1123Date(-62167219201, buffer), "Invalid:-62167219201");
  EXPECT_STREQ(FormatRfc1123Date(-62167219200, buffer),
               "Sat, 01 Jan 0000 00:00:00 GMT");
  EXPECT_STREQ(FormatRfc1123Date(std::numeric_limits<int64_t>::min(), buffer),
               "Invalid:-9223372036854775808");
  EXPECT_STREQ(FormatRfc1123Date(std::numeric_limits<int64_t>::max(), buffer),
               "Invalid:9223372036854775807");
  // 0 is the current time.
  EXPECT_EQ(std::strlen(FormatRfc1123Date(0, buffer)), 29u);
  EXPECT_STREQ(buffer + 25, " GMT");
}

// ---------------------------------------------------------------------------
// The fast roads (std::from_chars, std::to_chars) against the C library's
// road, which they must match byte for byte and bit for bit.

namespace ni = numbers_internal;

// Bit-for-bit equality; every NaN equals every NaN.
bool SameDouble(double a, double b) {
  // memcmp tells 0 from -0, which == would not. NaNs are compared only by being NaN, because their
  // payloads may differ.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// The cast to float may round, or overflow to infinity, so the float formatter also sees values
// near its limits.
void ExpectFormatsAlike(double d) {
  char fast[kFastToBufferSize];
  char c_library[kFastToBufferSize];
  ASSERT_STREQ(DoubleToBuffer(d, fast),
               ni::CLibraryDoubleToBuffer(d, c_library))
      << std::hexfloat << d;
  const float f = static_cast<float>(d);
  ASSERT_STREQ(FloatToBuffer(f, fast), ni::CLibraryFloatToBuffer(f, c_library))
      << std::hexfloat << f;
}

// Both ParseDoubleOrDefault and the strtod stand-in of ParseDoubleRange.
void ExpectReadsAlike(const std::string& text) {
  // CEscape keeps non-printable bytes in a failing text readable in the trace.
  SCOPED_TRACE(absl::CEscape(text));
  ASSERT_TRUE(
      SameDouble(ParseDoubleOrDefault(text.c_str(), -1234.5),
                 ni::CLibraryParseDoubleOrDefault(text.c_str(), -1234.5)));
  const char* fast_end = nullptr;
  char* c_end = nullptr;
  // The end pointer passed is the position of c_str's NUL, which meets StrToD's precondition. The
  // end positions are compared as well, so both roads must consume the same number of bytes.
  const double fast =
      ni::StrToD(text.c_str(), text.c_str() + text.size(), &fast_end);
  ASSERT_TRUE(SameDouble(fast, std::strtod(text.c_str(), &c_end)));
  ASSERT_EQ(fast_end, c_end);
}

// Random bit patterns (subnormals among them), exact ties at 6, 9, 15 and 17
// digits (m * 2^-k has an exact decimal text that ends in 5), every power of
// two and of ten with its neighbours.
TEST(FastRoads, FormattingMatchesTheCLibrary) {
  // The fast roads run only under this condition; without it, this test would compare the C road
  // with itself.
  ASSERT_TRUE(ni::FloatConversionsMatchCLibrary());
  std::mt19937_64 rng(20);
  for (int i = 0; i < 100000; ++i) {
    uint64_t bits = rng();
    // On every eighth iteration the mask keeps the sign and mantissa bits and clears the rest.
    if (i % 8 == 0) bits &= 0x800FFFFFFFFFFFFFu;  // Double subnormal.
    double d;
    std::memcpy(&d, &bits, sizeof(d));
    ExpectFormatsAlike(d);
    uint32_t fbits = static_cast<uint32_t>(bits);
    if (i % 8 == 1) fbits &= 0x807FFFFFu;  // Float subnormal.
    float f;
    std::memcpy(&f, &fbits, sizeof(f));
    // The float converts to double exactly, and ExpectFormatsAlike casts it back to the same
    // float.
    ExpectFormatsAlike(f);
  }
  // Odd m from 1 to 1023 scaled by 2^-1 .. 2^-60, covering ties at many digit counts.
  for (int m = 1; m < 1024; m += 2) {
    for (int k = 1; k <= 60; ++k) ExpectFormatsAlike(std::ldexp(m, -k));
  }
  // Every power of two from 2^-1074 to 2^1023, with its neighbours toward zero and away from it.
  // At 2^-1074 the lower neighbour is 0.
  for (int e = -1074; e <= 1023; ++e) {
    const double d = std::ldexp(1.0, e);
    for (double v : {d, std::nextafter(d, 0.0), std::nextafter(d, 2 * d)})
      ExpectFormatsAlike(v);
  }
  // Powers of ten are read with strtod and negated, so negative signs are covered as well.
  for (int e = -323; e <= 308; ++e) {
    const double d = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
    for (double v : {d, std::nextafter(d, 0.0), std::nextafter(d, 2 * d)})
      ExpectFormatsAlike(-v);
  }
}

// The texts DoubleToBuffer writes, short decimals over the whole exponent
// range (subnormals, overflow, underflow), exact midpoints between
// neighbouring doubles (ties, also longer than the fast road's window), and
// bytes around numbers.
TEST(FastRoads, DoubleParsingMatchesTheCLibrary) {
  std::mt19937_64 rng(21);
  const std::string alphabet = " \t\n\v+-.0123456789eExXpPaAfFiInNt()";
  for (int i = 0; i < 30000; ++i) {
    const uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof(d));
    char buffer[kFastToBufferSize];
    ExpectReadsAlike(DoubleToBuffer(d, buffer));
    // The first 1 to 19 characters of a random 64-bit value's decimal text; exponents range over
    // -350..349.
    const std::string digits = std::to_string(rng()).substr(0, 1 + rng() % 19);
    const int exponent = static_cast<int>(rng() % 700) - 350;
    ExpectReadsAlike(digits + "e" + std::to_string(exponent));
    ExpectReadsAlike("  -." + digits + "E" + std::to_string(exponent) + "x");
    if (std::isfinite(d) && i % 4 == 0) {
      // The midpoint between d and its next double toward +infinity. It is computed in long double
      // and printed with a random count of digits, so some texts land just above, just below, or
      // on the tie.
      const long double mid =
          (static_cast<long double>(d) +
           static_cast<long double>(std::nextafter(d, HUGE_VAL))) /
          2;
      char text[1024];
      // Up to 900 digits: the exact text of most midpoints, cut at random.
      std::snprintf(text, sizeof(text), "%.*Le", static_cast<int>(rng() % 900),
                    mid);
      ExpectReadsAlike(text);
    }
    // 0..23 bytes from the alphabet; one byte in 16 is arbitrary.
    std::string garbage(rng() % 24, ' ');
    for (char& c : garbage) {
      c = rng() % 16 == 0 ? static_cast<char>(rng())
                          : alphabet[rng() % alphabet.size()];
    }
    ExpectReadsAlike(garbage);
  }
}

TEST(FastRoads, IntegerParsingMatchesTheCLibrary) {
  std::mt19937_64 rng(22);
  const std::string alphabet = " \t\n+-0123456789xXabcdefgABCDEFG";
  std::vector<std::string> texts;
  for (int i = 0; i < 20000; ++i) {
    std::string text(rng() % 28, ' ');
    for (char& c : text) {
      c = rng() % 16 == 0 ? static_cast<char>(rng())
                          : alphabet[rng() % alphabet.size()];
    }
    texts.push_back(text);
    // Shifting right by a random 0..63 bits spreads the values over every bit length.
    const uint64_t value = rng() >> (rng() % 64);
    const char* sign = rng() % 2 ? "-" : "";
    texts.push_back(sign + std::to_string(value));
    char text_in_base[32];
    std::snprintf(text_in_base, sizeof(text_in_base),
                  rng() % 2 ? "%s0x%llx" : "%s0%llo", sign,
                  static_cast<unsigned long long>(value));  // NOLINT
    texts.push_back(text_in_base);
  }
  // Each type's limits and their neighbours, in every base.
  for (uint64_t limit : {uint64_t{0x7FFFFFFF}, uint64_t{0xFFFFFFFF},
                         uint64_t{0x7FFFFFFFFFFFFFFF}, ~uint64_t{0}}) {
    for (int delta = -2; delta <= 2; ++delta) {
      const uint64_t v = limit + static_cast<uint64_t>(delta);
      for (const char* format : {"%llu", "-%llu", "0x%llx", "-0x%llX", "0%llo",
                                 "-0%llo", "%llx", "-%llx"}) {
        char text[32];
        std::snprintf(text, sizeof(text), format,
                      static_cast<unsigned long long>(v));  // NOLINT
        texts.push_back(text);
      }
    }
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(absl::CEscape(text));
    const char* p = text.data();
    const size_t n = text.size();
    // Each public parser is checked against the C road with the base it implies: 0 for the plain
    // names, 10 for Dec and 16 for Hex.
    ASSERT_EQ(ParseInt32OrDefault(p, n, 77),
              ni::CLibraryParseSigned<int32_t>(p, n, 77, 0));
    ASSERT_EQ(ParseDecInt32OrDefault(p, n, 77),
              ni::CLibraryParseSigned<int32_t>(p, n, 77, 10));
    ASSERT_EQ(ParseInt64OrDefault(p, n, 77),
              ni::CLibraryParseSigned<int64_t>(p, n, 77, 0));
    ASSERT_EQ(ParseDecInt64OrDefault(p, n, 77),
              ni::CLibraryParseSigned<int64_t>(p, n, 77, 10));
    ASSERT_EQ(ParseHexInt64OrDefault(p, n, 77),
              ni::CLibraryParseSigned<int64_t>(p, n, 77, 16));
    ASSERT_EQ(ParseUint32OrDefault(p, n, 77),
              ni::CLibraryParseUnsigned<uint32_t>(p, n, 77, 0));
    ASSERT_EQ(ParseDecUint32OrDefault(p, n, 77),
              ni::CLibraryParseUnsigned<uint32_t>(p, n, 77, 10));
    ASSERT_EQ(ParseUint64OrDefault(p, n, 77),
              ni::CLibraryParseUnsigned<uint64_t>(p, n, 77, 0));
    ASSERT_EQ(ParseDecUint64OrDefault(p, n, 77),
              ni::CLibraryParseUnsigned<uint64_t>(p, n, 77, 10));
  }
}

// strtod's grammar where the standard library's differs or where a wrapper
// could slip; each value is also what the C library's road gives.
TEST(ParseDoubleOrDefault, StrtodGrammarTraps) {
  const double kDefault = -1234.5;
  const double kInf = std::numeric_limits<double>::infinity();
  const double kMin = std::numeric_limits<double>::denorm_min();
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      // Hex: "0x" without digits is the 0 before it, and so is "0x-8e70".
      {"0x10", 16},
      {"0X1.8p1", 3},
      {"-0x1p-2", -0.25},
      {"0x", 0},
      {"0xg", 0},
      {"0x-8e70", 0},
      {"  +0x.8", 0.5},
      {"0x1p-1074", kMin},
      {"0x1p-1075", kDefault},  // Underflow to zero.
      {"0x1p1024", kDefault},
      {"00x10", 0},
      // Signs: one, '+' included.
      {"+1.5", 1.5},
      {"-0", -0.0},
      {"+-1", kDefault},
      {"-+1", kDefault},
      {"--1", kDefault},
      {"- 1", kDefault},
      {"+", kDefault},
      // White space of the C locale only.
      {" \t\n\v\f\r2.5", 2.5},
      {"\xA0"
       "2.5",
       kDefault},
      {"\x1C"
       "2.5",
       kDefault},
      {"\xC2\xA0"
       "2.5",
       kDefault},
      // Forms from_chars reads the same way.
      {".5", 0.5},
      {"5.", 5},
      {".", kDefault},
      {".e1", kDefault},
      {"1e", 1},
      {"1e+", 1},
      {"1E-2x", 0.01},
      {"1,5", 1},
      // Infinity and NaN spellings.
      {"inf", kInf},
      {"-Infinity", -kInf},
      {"INFINITE", kInf},
      {"+iNf", kInf},
      {"in", kDefault},
      // Subnormals are values; overflow and underflow to zero are not.
      {"4.9406564584124654e-324", kMin},
      {"2.4703282292062328e-324", kMin},
      {"2.4703282292062327e-324", kDefault},  // Half of it: ties to 0.
      {"-1e-310", -1e-310},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"1.7976931348623157e308", DBL_MAX},
      {"1.7976931348623158e308", DBL_MAX},
      {"1.7976931348623159e308", kDefault},
      {"1e400", kDefault},
      {"-1e-400", kDefault},
      {"0e-400", 0},
      {"0e999999999999999999999", 0},
      {"000000000000000000000000000000000000000000001.5", 1.5},
      // Longer than the fast road's window.
      {"                                                                  7",
       7},
      {"0."
       "0000000000000000000000000000000000000000000000000000000000000000000001",
       1e-70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(absl::CEscape(c.text));
    const double value = ParseDoubleOrDefault(c.text, kDefault);
    EXPECT_TRUE(SameDouble(value, c.expected)) << value;
    // Every expected value must also equal the C road's result, so the table cannot encode
    // behaviour the C library does not have.
    EXPECT_TRUE(
        SameDouble(value, ni::CLibraryParseDoubleOrDefault(c.text, kDefault)));
    ExpectReadsAlike(c.text);
  }
  // NaN, with strtod's payloads.
  for (const char* text : {"nan", "-NaN", "nan()", "nan(123)", "NAN(0x7ff)",
                           "nan(abc_1)", "nan(", "nan(1"}) {
    SCOPED_TRACE(text);
    const double value = ParseDoubleOrDefault(text, kDefault);
    const double c_library = ni::CLibraryParseDoubleOrDefault(text, kDefault);
    EXPECT_TRUE(std::isnan(value));
    EXPECT_EQ(std::memcmp(&value, &c_library, sizeof(value)), 0);
    ExpectReadsAlike(text);
  }
}

// Restores the rounding mode of the test's thread when it leaves scope.
class RoundingModeScope {
 public:
  // Saves the thread's current rounding mode before changing it. The result of fesetround is not
  // checked.
  explicit RoundingModeScope(int mode) : saved_(std::fegetround()) {
    std::fesetround(mode);
  }
  ~RoundingModeScope() { std::fesetround(saved_); }

 private:
  int saved_;
};

// Under another rounding mode the C library rounds both ways differently; the
// results stay the C library's.
TEST(FastRoads, OtherRoundingModesTakeTheCLibraryRoad) {
  std::vector<double> values;
  std::mt19937_64 rng(23);
  for (int i = 0; i < 2000; ++i) {
    const uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof(d));
    values.push_back(d);
  }
  values.push_back(0.1);
  values.push_back(1.0 / 3);
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    RoundingModeScope rounding(mode);
    // Each of these modes alone must turn the fast roads off.
    EXPECT_FALSE(ni::FloatConversionsMatchCLibrary());
    for (double d : values) {
      ExpectFormatsAlike(d);
      char buffer[kFastToBufferSize];
      // The texts are written by the C road under the same mode, then read back by both roads.
      ExpectReadsAlike(ni::CLibraryDoubleToBuffer(d, buffer));
    }
    for (const char* text : {"0.3", "-0.3", "0.1", "2.4703282292062327e-324",
                             "1.7976931348623158e308", "0x1.00000000000008p0"})
      ExpectReadsAlike(text);
  }
  // The modes really differ: 0.3 lies between two doubles.
  {
    RoundingModeScope rounding(FE_UPWARD);
    // The nearest double to 0.3 lies below 0.3, so rounding upward gives the next double. For -0.3
    // the nearest double lies above -0.3, so upward rounding lands on it and the result is
    // unchanged.
    EXPECT_EQ(ParseDoubleOrDefault("0.3", 0), std::nextafter(0.3, 1.0));
    EXPECT_EQ(ParseDoubleOrDefault("-0.3", 0), -0.3);
  }
  // Once the scope ends, rounding to nearest is back and the fast roads apply again.
  EXPECT_EQ(ParseDoubleOrDefault("0.3", 0), 0.3);
  EXPECT_TRUE(ni::FloatConversionsMatchCLibrary());
}

#if defined(__x86_64__)
// The standard library computes with SSE, whose control register has its own
// rounding mode and flush-to-zero and denormals-are-zero bits (as fast-math
// code sets them); the C library does not look at it.
TEST(FastRoads, SseControlBitsTakeTheCLibraryRoad) {
  const unsigned saved = _mm_getcsr();
  // Restores the saved register when the test leaves scope, even after a failed assertion.
  const absl::Cleanup restore = [saved] { _mm_setcsr(saved); };
  for (unsigned bits : {0x2000u, 0x4000u, 0x6000u, 0x8000u, 0x0040u}) {
    SCOPED_TRACE(bits);
    // Clears only the bits under 0xE040 and sets one pattern, keeping the rest of the saved
    // register.
    _mm_setcsr((saved & ~0xE040u) | bits);
    EXPECT_FALSE(ni::FloatConversionsMatchCLibrary());
    for (const char* text :
         {"0.3", "-0.3", "0.1", "7.2246620011693372e-181", "1e-310",
          "4.9406564584124654e-324", "1.7976931348623158e308"})
      ExpectReadsAlike(text);
    for (double d : {0.3, 1e-310, 5e-324, 7.2246620011693372e-181})
      ExpectFormatsAlike(d);
  }
}
#endif

// An installed locale whose decimal point is ',', else one compiled from the
// system's locale sources into a temporary folder (most machines install only
// C and POSIX); null when neither can be had.
locale_t CommaLocale() {
  // Tries installed locales whose decimal point is ',' before building one.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8",
                           "fr_FR.utf8", "ru_RU.UTF-8", "nl_NL.UTF-8",
                           "es_ES.UTF-8", "it_IT.UTF-8", "pt_BR.UTF-8"}) {
    if (locale_t comma = newlocale(LC_ALL_MASK, name, nullptr)) return comma;
  }
  const std::string dir = ::testing::TempDir() + "quarn_comma_locale";
  // localedef may warn about the sources (exit status 1) and still write.
  const std::string command = "mkdir -p '" + dir +
                              "' && localedef -i de_DE -c -f UTF-8 '" + dir +
                              "/de_DE.UTF-8' >/dev/null 2>&1";
  // system returns -1 only when the shell cannot be run. A failed localedef instead shows up as a
  // null result from newlocale below, which the caller skips on.
  if (std::system(command.c_str()) == -1) return nullptr;
  // newlocale looks in LOCPATH on every call.
  setenv("LOCPATH", dir.c_str(), 1);
  locale_t comma;
  {
#if defined(__SANITIZE_ADDRESS__)
    // glibc never frees the search path it reads from LOCPATH.
    __lsan::ScopedDisabler glibc_keeps_the_search_path;
#endif
    // Loaded while leak reporting is turned off.
    comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
  }
  // Later locale lookups no longer search the temporary folder.
  unsetenv("LOCPATH");
  return comma;
}

// A locale whose decimal point is ',': the C library writes and reads its ','.
TEST(FastRoads, ACommaLocaleTakesTheCLibraryRoad) {
  locale_t comma = CommaLocale();
  if (comma == nullptr) {
    GTEST_SKIP() << "no locale with a ',' decimal point is installed, and "
                    "localedef could not make one";
  }
  // uselocale sets this thread's locale and returns the previous one, which is restored later.
  const locale_t saved = uselocale(comma);
  // The old locale is put back before comma is freed, because a locale still in use by the thread
  // must not be freed.
  const absl::Cleanup restore = [saved, comma] {
    uselocale(saved);
    freelocale(comma);
  };
  // Without a ',' radix the checks below would prove nothing.
  ASSERT_STREQ(nl_langinfo(RADIXCHAR), ",");
  EXPECT_FALSE(ni::FloatConversionsMatchCLibrary());
  EXPECT_EQ(DoubleToString(0.5), "0,5");
  EXPECT_EQ(FloatToString(0.25f), "0,25");
  // The C road reads the locale's ',', so "1,5" gives 1.5, while "1.5" stops at '.' and gives 1.
  EXPECT_EQ(ParseDoubleOrDefault("1,5", 0), 1.5);
  EXPECT_EQ(ParseDoubleOrDefault("1.5", 0), 1);
  std::mt19937_64 rng(24);
  for (int i = 0; i < 2000; ++i) {
    const uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof(d));
    ExpectFormatsAlike(d);
    char buffer[kFastToBufferSize];
    // Texts written by the C road in this locale contain ',' and must read back alike on both
    // roads.
    ExpectReadsAlike(ni::CLibraryDoubleToBuffer(d, buffer));
  }
  // Integers read alike in every locale.
  EXPECT_EQ(ParseDecInt32OrDefault(" -12,5", 6, 0), -12);
}

}  // namespace
}  // namespace quarn
