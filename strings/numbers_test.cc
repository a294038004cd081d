#include "strings/numbers.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/log_sink.h"
#include "base/logging.h"
#include "gtest/gtest.h"

namespace quarn {
namespace {

template <typename T>
using Parser = T (*)(const char*, size_t, T);

template <typename T>
struct IntCase {
  const char* text;
  T expected;  // With default 77.
};

template <typename T>
void CheckParser(Parser<T> parse, std::initializer_list<IntCase<T>> cases) {
  for (const IntCase<T>& c : cases) {
    EXPECT_EQ(parse(c.text, std::strlen(c.text), T{77}), c.expected)
        << '"' << c.text << '"';
  }
}

// Every range boundary, one past it (saturated), and garbage around digits.
TEST(ParseOrDefault, SignedThirtyTwoBitSaturatesAtItsOwnRange) {
  for (Parser<int32_t> parse : {ParseInt32OrDefault, ParseDecInt32OrDefault}) {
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
  CheckParser<int32_t>(ParseInt32OrDefault, {{"0x1F", 31},
                                             {"010", 8},
                                             {"-0x10", -16},
                                             {"08", 0},
                                             {"0x7fffffff", 2147483647},
                                             {"0x80000000", 2147483647}});
  CheckParser<int32_t>(ParseDecInt32OrDefault,
                       {{"0x1F", 0}, {"010", 10}, {"08", 8}});
}

// strtoul negates a '-' magnitude; the 32-bit parsers do so modulo 2^32 and
// saturate what does not fit, as a 32-bit C library would.
TEST(ParseOrDefault, UnsignedThirtyTwoBitSaturatesAtItsOwnRange) {
  for (Parser<uint32_t> parse :
       {ParseUint32OrDefault, ParseDecUint32OrDefault}) {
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

TEST(ParseOrDefault, ReadsOnlyTheGivenBytesOfAnyLength) {
  const char digits[] = "12345";
  EXPECT_EQ(ParseDecInt32OrDefault(digits, 3, -1), 123);
  EXPECT_EQ(ParseDecInt32OrDefault(digits, 0, -1), -1);
  EXPECT_EQ(ParseDecInt32OrDefault(nullptr, 0, -1), -1);
  // Around the 48-byte stack copy: white space in front of the digits.
  for (size_t spaces : {45u, 46u, 47u, 48u, 200u}) {
    const std::string text = std::string(spaces, ' ') + "12";
    EXPECT_EQ(ParseDecUint64OrDefault(text.data(), text.size(), 0), 12u)
        << spaces;
  }
}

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
      const bool expected = c.expected < 0 ? def : c.expected == 1;
      EXPECT_EQ(ParseBoolOrDefault(c.text, def), expected) << c.text;
    }
  }
}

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
    uint32_t out = 99;
    EXPECT_EQ(SafeStrToUint32Base(c.text, std::strlen(c.text), &out, c.base),
              c.ok)
        << c.text;
    EXPECT_EQ(out, c.out) << c.text;
  }
  uint32_t out = 99;
  EXPECT_FALSE(SafeStrToUint32Base(nullptr, 0, &out, 10));
  EXPECT_EQ(out, 0u);
}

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

  EXPECT_TRUE(AllHexDigits(""));
  EXPECT_TRUE(AllHexDigits("09afAF"));
  EXPECT_FALSE(AllHexDigits("0x1"));
  EXPECT_EQ(ZeroPaddedHex64(0xAB), "00000000000000ab");
  EXPECT_EQ(ZeroPaddedHex128(absl::MakeUint128(1, 0xFF)),
            "000000000000000100000000000000ff");
}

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
    quarn::base::RemoveLogSink(&sink);
    EXPECT_FALSE(ok) << c.text;
    ASSERT_EQ(lines.size(), 1u) << c.text;
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
  }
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
  std::mt19937_64 rng(42);
  char buffer[kFastToBufferSize];
  for (int i = 0; i < 100000; ++i) {
    const uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof(d));
    DoubleToBuffer(d, buffer);
    ASSERT_LT(std::strlen(buffer), kFastToBufferSize);
    const double back = std::strtod(buffer, nullptr);
    if (std::isnan(d)) {
      ASSERT_TRUE(std::isnan(back)) << buffer;
    } else {
      ASSERT_EQ(std::memcmp(&back, &d, sizeof(d)), 0) << buffer;
    }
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
    EXPECT_EQ(NaturalCompareCStr(c.b, c.a, false), -c.plain)
        << c.b << " " << c.a;
  }
}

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

TEST(Uint64ToBase36DeathTest, WrongCallsEndTheProcess) {
  char buffer[4];
  EXPECT_DEATH(Uint64ToBase36(1, 0, buffer),
               "Check buf_size > 0 failed: Buffer size must be positive\\.");
  EXPECT_DEATH(
      Uint64ToBase36(1, 4, nullptr),
      "Check buffer != nullptr failed: Output buffer must not be nullptr\\.");
}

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

}  // namespace
}  // namespace quarn
