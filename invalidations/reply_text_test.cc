/*
 * Checks the text primitives against tables of inputs and expected results, and, where a simple
 * reference exists, such as searching a lower-cased copy or escaping one byte at a time, against
 * that reference over many inputs, so that the faster code must agree with it exactly.
 */
#include "invalidations/reply_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "absl/strings/ascii.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

TEST(ParseDecimal, TakesStrtollsGrammarWithoutClamping) {
  struct Case {
    std::string text;
    bool ok;
    int64_t value;
  };
  // Both extremes of int64_t parse and one past either end is refused; trailing white space, inner
  // spaces, hex, a double sign and an inner NUL are refused too. The NUL case is built with an
  // explicit length because a literal would stop at the NUL.
  const Case cases[] = {
      {"41", true, 41},
      {" \t\n\v\f\r41", true, 41},
      {"+41", true, 41},
      {"-41", true, -41},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      // Out of range: strtoll would clamp; here it is no number.
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"-99999999999999999999", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"41 ", false, 0},
      {"41\n", false, 0},
      {"4 1", false, 0},
      {"0x1F", false, 0},
      {"+-1", false, 0},
      {"12abc", false, 0},
      {std::string("4\0"
                   "1",
                   3),
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t value = 0;
    // The value is compared only on success; after a refusal it is not checked.
    EXPECT_EQ(ParseDecimal(c.text, &value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(ValueEnds, QuotedAndBareValuesEndWhereTheMaskingExpects) {
  EXPECT_EQ(QuotedEnd(R"("abc" x)", 0), 5u);
  // Quote at 0, a at 1, backslash at 2, escaped quote at 3, b at 4, closing quote at 5, so the end
  // is 6.
  EXPECT_EQ(QuotedEnd(R"('a\'b' x)", 0), 6u);   // an escaped quote
  EXPECT_EQ(QuotedEnd(R"('a"b' x)", 0), 5u);    // the other quote
  EXPECT_EQ(QuotedEnd(R"("unclosed)", 0), 9u);  // to the end
  // The text is ten bytes ending in a backslash; skipping the byte after it steps past the end,
  // and the result is the text's size.
  EXPECT_EQ(QuotedEnd("\"ends in \\", 0), 10u);

  EXPECT_EQ(BareValueEnd("abc,d", 0), 3u);
  for (const char stop : {',', ';', '&', '}', ']', ' ', '\t', '\n', '\r'}) {
    EXPECT_EQ(BareValueEnd(std::string("ab") + stop + "c", 0), 2u) << stop;
  }
  EXPECT_EQ(BareValueEnd("abc", 1), 3u);
  // A start at the text's end gives an empty value ending there.
  EXPECT_EQ(BareValueEnd("abc", 3), 3u);
}

// The same answer as lower-casing a copy and searching it.
TEST(ContainsLowerWord, AgreesWithSearchingALowerCaseCopy) {
  // Bytes outside ASCII are left alone on both sides, so the accented letter does not fold and the
  // bytes around "token" do not stop the match.
  const std::string texts[] = {"",
                               "Authorization",
                               "X-Corv-Api-Key",
                               "x-subscriber-TOKEN",
                               "TOKE",
                               "TO\xc3\x89KEN",  // not ASCII: no case
                               "\xcbtoken\xff",
                               "keykey",
                               "Content-Type"};
  // The empty word is found in every text, even the empty one, on both sides.
  const std::string words[] = {"authorization", "key", "token", "", "t"};
  for (const std::string& text : texts) {
    for (const std::string& word : words) {
      EXPECT_EQ(ContainsLowerWord(text, word),
                absl::AsciiStrToLower(text).find(word) != std::string::npos)
          << text << " / " << word;
    }
  }
}

// A JSON reader reads "\u0074" as 't': a member name may be written so.
TEST(JsonWordEnd, ReadsEachCharacterAsItselfOrItsJsonEscape) {
  constexpr size_t npos = std::string_view::npos;
  struct Case {
    std::string text;
    size_t pos;
    std::string word;
    bool ignore_case;
    size_t end;
  } cases[] = {
      {"pellam_id\":", 0, "pellam_id", false, 9},
      {"p\\u0065llam_id", 0, "pellam_id", false, 14},
      {"\\u0074\\u006F\\u006b\\u0065\\u006E", 0, "token", true, 30},
      {"x\\u0054OKEN", 1, "token", true, 11},
      {"x\\u0054OKEN", 1, "token", false, npos},
      {"TOKEN", 0, "token", false, npos},
      // Not an escape of an ASCII character, or no escape at all.
      {"\\u0174oken", 0, "token", true, npos},
      {"\\U0074oken", 0, "token", true, npos},
      {"\\u007g", 0, "t", true, npos},
      {"\\u007", 0, "t", true, npos},
      {"\\t", 0, "t", true, npos},
      {"\\", 0, "\\", false, 1},
      // The text ends first.
      {"toke", 0, "token", true, npos},
      {"token", 5, "t", true, npos},
      {"token", 5, "", true, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonWordEnd(c.text, c.pos, c.word, c.ignore_case), c.end)
        << c.text << " / " << c.word;
  }
  EXPECT_TRUE(ContainsJsonWord("access_\\u0074\\u006Fken\"", "token"));
  EXPECT_TRUE(ContainsJsonWord("my TOKEN", "token"));
  // The escape stands for a character above 0x7F, so it matches no letter of the word.
  EXPECT_FALSE(ContainsJsonWord("tok\\u00e9n", "token"));
  EXPECT_FALSE(ContainsJsonWord("", "token"));
  // Both empty: no position is tried, and the final return makes the empty word found.
  EXPECT_TRUE(ContainsJsonWord("", ""));
}

TEST(ValueStart, SkipsWhiteSpaceAndClosedComments) {
  struct Case {
    std::string text;
    size_t start;
  } cases[] = {
      {"x", 0},
      {" \t\r\nx", 4},
      {"/* a */ x", 8},
      {"/**/x", 4},
      {"/* a */ /* b */x", 15},
      {"// a\n x", 6},
      {"// a\r\nx", 6},
      {" /* // */ // /*\n x", 17},
      // Not closed, or no comment: the value begins there.
      {"/* a", 0},
      {" // a", 1},
      {"/* a */ /* b", 8},
      {"/x", 0},
      {"/", 0},
      {"  ", 2},
      {"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValueStart(c.text, 0), c.start) << c.text;
    // Wherever ValueStart stops, the end of the text included, OpensComment agrees with a plain
    // prefix test.
    EXPECT_EQ(OpensComment(c.text, c.start),
              c.text.compare(c.start, 2, "/*") == 0 ||
                  c.text.compare(c.start, 2, "//") == 0)
        << c.text;
  }
}

TEST(AppendQuoted, NoTextCanEndItsStringOrBreakTheLine) {
  std::string out = "x";
  AppendQuoted(std::string("it's \"q\" \\ \n\x01\x7F\xC3\xA9", 16), &out);
  EXPECT_EQ(out, "xit\\'s \\\"q\\\" \\\\ \\u000A\\u0001\\u007F\xC3\xA9");
}

// Every byte, alone, first, last, between plain bytes and next to another
// escape: the copied runs and the escapes meet without a byte lost or doubled.
TEST(AppendQuoted, EveryByteInEveryPosition) {
  // A reference written one byte at a time, without AppendQuoted's table or its copied runs.
  const auto escaped = [](unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (byte == '\'' || byte == '"' || byte == '\\') {
      return std::string{'\\', static_cast<char>(byte)};
    }
    if (byte < 0x20 || byte == 0x7F) {
      return std::string("\\u00") + kHex[byte >> 4] + kHex[byte & 0xF];
    }
    return std::string(1, static_cast<char>(byte));
  };
  for (int i = 0; i < 256; ++i) {
    const unsigned char byte = static_cast<unsigned char>(i);
    const std::string b(1, static_cast<char>(byte));
    const std::string e = escaped(byte);
    const struct {
      std::string text;
      std::string quoted;
    } cases[] = {
        {b, e},
        {b + "ab", e + "ab"},
        {"ab" + b, "ab" + e},
        {"a" + b + "b", "a" + e + "b"},
        {b + b, e + e},
        {"a\n" + b + "'", "a\\u000A" + e + "\\'"},
    };
    for (const auto& c : cases) {
      std::string out = "x";
      AppendQuoted(c.text, &out);
      EXPECT_EQ(out, "x" + c.quoted) << "byte " << i;
    }
  }
}

}  // namespace
}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
