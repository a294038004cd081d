/*
 * Checks CUnescape's bytes and error texts through two routes that must agree: the copying
 * CUnescape and CUnescapeInternal writing over its own terminated buffer. Further tests cover long
 * hex escapes, embedded NULs and aliasing, logging against collecting errors, the fatal check on a
 * null destination, and a seeded random comparison with absl::CUnescape. The remaining tests cover
 * EncodeUtf8Char's byte lengths, backslash escaping and unescaping of one character or a CharSet,
 * and finding the first unescaped character.
 */
#include "strings/escaping.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "absl/strings/escaping.h"
#include "base/log_sink.h"
#include "base/logging.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace quarn {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Output bytes with the error texts in the order reported, so both routes can be compared field by
// field.
struct Unescaped {
  std::string bytes;
  std::vector<std::string> errors;
};

// Passing an error list means nothing is logged, as ErrorsAreLoggedOnlyWithoutAList checks.
Unescaped UnescapeAll(const std::string& source) {
  Unescaped u;
  CUnescape(source, &u.bytes, &u.errors);
  return u;
}

// The same through CUnescapeInternal, in place; must agree with UnescapeAll().
Unescaped UnescapeInPlace(const std::string& source) {
  std::vector<char> buffer(source.begin(), source.end());
  // CUnescapeInternal reads up to the first NUL, so the copy must be terminated.
  buffer.push_back('\0');
  Unescaped u;
  // Source and destination are the same pointer, which relies on the output never being longer
  // than the text; the returned length must land on a written terminator.
  const size_t n = CUnescapeInternal(buffer.data(), buffer.data(), &u.errors);
  EXPECT_EQ(buffer[n], '\0');
  u.bytes.assign(buffer.data(), n);
  return u;
}

TEST(CUnescape, EscapesAndTheirErrors) {
  // Examples traced by the expectations: "\1234" reads at most three octal digits (0123 is 'S')
  // and keeps '4'; "\777x" drops the escape, reports it and keeps 'x'; in "\UFFFFFFFF" the error
  // quotes six hex digits and the last "FF" stays as text.
  struct Case {
    const char* source;
    std::string bytes;
    std::vector<std::string> errors;
  } cases[] = {
      {R"(\a\b\f\n\r\t\v\\\?\'\")",
       "\x07\x08\x0C\x0A\x0D\x09\x0B\x5C\x3F\x27\x22",
       {}},
      {"plain text", "plain text", {}},
      {R"(\0)", std::string(1, '\0'), {}},
      {R"(\12)", "\n", {}},
      {R"(\123)", "S", {}},
      {R"(\1234)", "S4", {}},
      {R"(\377)", "\xFF", {}},
      {R"(\777x)", "x", {R"(Value of \777 exceeds 8 bits)"}},
      {R"(\400)", "", {R"(Value of \400 exceeds 8 bits)"}},
      {R"(\x41)", "A", {}},
      {R"(\x0041)", "A", {}},
      {R"(\X41)", "A", {}},
      {R"(\xfF)", "\xFF", {}},
      {R"(\x100y)", "y", {R"(Value of \x100 exceeds 8 bits)"}},
      {R"(\X100)", "", {R"(Value of \X100 exceeds 8 bits)"}},
      {R"(\xg)", "g", {R"(\x cannot be followed by a non-hex digit: \xg)"}},
      {R"(\x\n)", "\n", {R"(\x cannot be followed by a non-hex digit: \x\)"}},
      {R"(ab\x)", "ab", {R"(String cannot end with \x)"}},
      {R"(\u00e9)", "\xC3\xA9", {}},
      {R"(\u0041\u07FF\uFFFF)", "A\xDF\xBF\xEF\xBF\xBF", {}},
      {R"(\u12z)", "z", {R"(\u must be followed by 4 hex digits: \u12)"}},
      {R"(\u)", "", {R"(\u must be followed by 4 hex digits: \u)"}},
      {R"(\ud800)", "", {R"(surrogate character (0xD800-DFFF): \ud800)"}},
      {R"(\uDFFFok)", "ok", {R"(surrogate character (0xD800-DFFF): \uDFFF)"}},
      {R"(\U0001F600)", "\xF0\x9F\x98\x80", {}},
      {R"(\U0010FFFF)", "\xF4\x8F\xBF\xBF", {}},
      {R"(\U00110000)",
       "",
       {R"(Value of \U00110000 exceeds Unicode limit (0x10FFFF))"}},
      {R"(\UFFFFFFFF)",
       "FF",
       {R"(Value of \UFFFFFF exceeds Unicode limit (0x10FFFF))"}},
      {R"(\U0000D800)",
       "",
       {R"(surrogate character (0xD800-DFFF): \U0000D800)"}},
      {R"(\U1234)", "", {R"(\U must be followed by 8 hex digits: \U1234)"}},
      {R"(\U12g)", "g", {R"(\U must be followed by 8 hex digits: \U12)"}},
      {R"(abc\)", "abc", {R"(String cannot end with \: abc\)"}},
      {R"(\q\ x)",
       "x",
       {R"(Unknown escape sequence: \q)", R"(Unknown escape sequence: \ )"}},
      {R"(a\qb\400c\x)",
       "abc",
       {R"(Unknown escape sequence: \q)", R"(Value of \400 exceeds 8 bits)",
        R"(String cannot end with \x)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Unescaped u = UnescapeAll(c.source);
    EXPECT_EQ(u.bytes, c.bytes);
    EXPECT_EQ(u.errors, c.errors);
    // Every case must give identical bytes and errors in place as well.
    Unescaped in_place = UnescapeInPlace(c.source);
    EXPECT_EQ(in_place.bytes, c.bytes);
    EXPECT_EQ(in_place.errors, c.errors);
  }
}

// Any number of hex digits is read, and the value never wraps back into a
// byte: 0x100000041 is too large, not 'A'.
TEST(CUnescape, LongHexEscapesAreTooLargeNotWrapped) {
  // In 32 bits 0x100000041 would wrap to 0x41, which is 'A'; it must instead be reported. Leading
  // zeros do not count, so 24 digits can still yield 'A'.
  Unescaped u = UnescapeAll(R"(\x100000041|\x000000000000000000000041)");
  EXPECT_EQ(u.bytes, "|A");
  EXPECT_THAT(u.errors, ElementsAre(R"(Value of \x100000041 exceeds 8 bits)"));
  // A thousand digits give one error, and the byte after the run is kept.
  const std::string many = "\\x" + std::string(1000, 'f') + "!";
  u = UnescapeAll(many);
  EXPECT_EQ(u.bytes, "!");
  EXPECT_EQ(u.errors.size(), 1u);
}

// The whole string is unescaped, NUL bytes included, and the source may be
// the destination.
TEST(CUnescape, WholeStringAndAliasing) {
  // The length is given because the literal holds a NUL: the bytes are a, NUL, \, n, \, x, 0, 0,
  // z.
  Unescaped u = UnescapeAll(std::string("a\0\\n\\x00z", 9));
  EXPECT_EQ(u.bytes, std::string("a\0\n\0z", 5));
  EXPECT_THAT(u.errors, IsEmpty());
  std::string s = R"(x\ty\\)";
  // Source and destination are the same string.
  CUnescape(s, &s);
  EXPECT_EQ(s, "x\ty\\");
  EXPECT_EQ(CUnescape(R"(\101\102)"), "AB");
  // CUnescapeInternal stops at the first NUL.
  char buffer[] = "a\\n\0\\n";
  std::vector<std::string> errors;
  // sizeof(buffer) is 7, room for everything before the first NUL plus a terminator.
  char out[sizeof(buffer)];
  EXPECT_EQ(CUnescapeInternal(buffer, out, &errors), 2u);
  EXPECT_STREQ(out, "a\n");
}

// Without an error list the texts are logged at ERROR; with one nothing is.
TEST(CUnescape, ErrorsAreLoggedOnlyWithoutAList) {
  std::vector<std::string> logged;
  base::AppendToVectorSink sink(&logged);
  // The sink collects log lines only between AddLogSink and RemoveLogSink, and is removed before
  // it leaves scope.
  base::AddLogSink(&sink);
  EXPECT_EQ(CUnescape(R"(a\qb)"), "ab");
  std::string dest;
  std::vector<std::string> errors;
  CUnescape(R"(\z)", &dest, &errors);
  base::RemoveLogSink(&sink);
  EXPECT_THAT(logged, ElementsAre(R"(Unknown escape sequence: \q)"));
  EXPECT_THAT(errors, ElementsAre(R"(Unknown escape sequence: \z)"));
}

TEST(CUnescapeDeathTest, NullDestinationIsAFatalCheck) {
  // The death test matches the check message naming the destination.
  EXPECT_DEATH(CUnescape("x", nullptr, nullptr), "Check failed: dest");
}

// Escape-rich random text: where Abseil's unescaper accepts the text, ours
// gives the same bytes and no error; where it rejects it, ours reports one.
// Hex escapes stay under 9 digits, beyond which Abseil's value wraps.
TEST(CUnescape, AgreesWithAbseil) {
  // Lone backslashes, escape starts, octal and hex digits, a surrogate half ("D8"), the Unicode
  // limit ("10FFFF") and a non-ASCII byte, so random joins reach both accepted and rejected paths.
  static const char* const kPieces[] = {
      "\\", "\\\\", "a",      "7",    "0",   "8",   "f",   "F",   "g",
      "x",  "X",    "u",      "U",    "n",   "q",   "?",   "'",   "\"",
      " ",  "\xC3", "\\x",    "\\u",  "\\U", "\\0", "\\3", "\\4", "\\7",
      "00", "D8",   "10FFFF", "0000", "41",  "ff",  "\\t"};
  // A fixed seed keeps failures reproducible.
  std::mt19937 rng(3);
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string source;
    // Zero to eleven pieces, so the empty source is included.
    const int pieces = static_cast<int>(rng() % 12);
    for (int j = 0; j < pieces; ++j)
      source += kPieces[rng() % (sizeof(kPieces) / sizeof(kPieces[0]))];
    // Skip hex runs long enough to wrap Abseil's value.
    if (source.find("\\x") != std::string::npos ||
        source.find("\\X") != std::string::npos) {
      // Any hex-digit run counts, not only one after \x, which skips some texts needlessly but
      // never lets a wrapping run through.
      size_t run = 0, longest = 0;
      for (char c : source) {
        run = std::isxdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      if (longest > 8) continue;
    }
    std::string theirs;
    const bool ok = absl::CUnescape(source, &theirs);
    Unescaped ours = UnescapeAll(source);
    // The source is traced in escaped form so failures print readably.
    SCOPED_TRACE(absl::CEscape(source));
    if (ok) {
      ++accepted;
      ASSERT_EQ(ours.bytes, theirs);
      ASSERT_THAT(ours.errors, IsEmpty());
    } else {
      // Only one direction holds: a rejected text must give at least one error, whatever the
      // bytes.
      ASSERT_FALSE(ours.errors.empty());
    }
  }
  // Guards against a generator whose texts are nearly all rejected.
  EXPECT_GT(accepted, 1000);  // The generator reaches the valid paths.
}

TEST(EncodeUtf8Char, Lengths) {
  char buffer[4];
  struct Case {
    uint32_t c;
    std::string bytes;
  } cases[] = {{0, std::string(1, '\0')},
               {0x7F, "\x7F"},
               {0x80, "\xC2\x80"},
               {0x7FF, "\xDF\xBF"},
               {0x800, "\xE0\xA0\x80"},
               {0xFFFF, "\xEF\xBF\xBF"},
               {0x10000, "\xF0\x90\x80\x80"},
               {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
  for (const Case& c : cases) {
    // EncodeUtf8Char returns the byte count; the cases sit at each boundary where the length
    // grows, up to four bytes.
    const int n = EncodeUtf8Char(buffer, c.c);
    EXPECT_EQ(std::string(buffer, n), c.bytes) << c.c;
  }
}

TEST(BackslashEscaping, CharAndSet) {
  std::string out = ">";
  // Only the chosen character gains a backslash and an existing one is copied as is, so "b\,c"
  // becomes "b\\,c"; output is appended after ">".
  BackslashEscapeChar(R"(a,b\,c)", ',', &out);
  EXPECT_EQ(out, R"(>a\,b\\,c)");
  out.clear();
  BackslashEscapeChar(R"(a\b)", '\\', &out);
  EXPECT_EQ(out, R"(a\\b)");
  out.clear();
  BackslashEscapeSet("a,b;c", CharSet(",;"), &out);
  EXPECT_EQ(out, R"(a\,b\;c)");
  out.clear();
  BackslashEscapeSet("a,b;c", absl::string_view(","), &out);
  EXPECT_EQ(out, R"(a\,b;c)");

  struct Case {
    const char* text;
    const char* out;
  } cases[] = {
      {R"(a\,b)", "a,b"},
      {R"(a\;b)", R"(a\;b)"},  // Other escapes keep their backslash.
      {R"(a\\,b)", R"(a\,b)"},
      {R"(end\)", R"(end\)"},
      {R"(\\)", R"(\\)"},
      {"", ""},
  };
  for (const Case& c : cases) {
    out.clear();
    // Only a backslash right before the chosen character is removed: "a\\,b" loses the second
    // backslash, while a trailing one or a lone pair stays.
    BackslashUnescapeChar(c.text, ',', &out);
    EXPECT_EQ(out, c.out) << c.text;
    out.clear();
    BackslashUnescapeSet(c.text, CharSet(","), &out);
    EXPECT_EQ(out, c.out) << c.text;
  }
  out.clear();
  // With the backslash itself chosen, each pair collapses to one, and a single trailing backslash
  // is kept.
  BackslashUnescapeChar(R"(a\\b\\)", '\\', &out);
  EXPECT_EQ(out, R"(a\b\)");
  out.clear();
  BackslashUnescapeSet(R"(\,\;\:)", absl::string_view(",;"), &out);
  EXPECT_EQ(out, R"(,;\:)");
}

TEST(FindUnescaped, CharSetAndBackslashRuns) {
  struct Case {
    const char* text;
    char c;
    ptrdiff_t pos;
  } cases[] = {
      {"a,b", ',', 1},       {R"(a\,b,)", ',', 4},  {R"(a\\,b)", ',', 3},
      {R"(\,)", ',', -1},    {"", ',', -1},         {"abc", ',', -1},
      {R"(ab\)", '\\', 2},   {R"(a\\b)", '\\', -1}, {R"(a\\\b)", '\\', 3},
      {R"(\\\\\)", '\\', 4},
  };
  for (const Case& c : cases) {
    // Position or -1; a character is escaped when an odd run of backslashes precedes it, so in
    // "a\\,b" the comma at 3 counts, while in "\\\\\" the fifth backslash at 4 is found.
    EXPECT_EQ(FindUnescapedChar(c.text, c.c), c.pos) << c.text;
    // A one-character set must give the same position as the character form.
    EXPECT_EQ(FindUnescapedInSet(c.text, CharSet(std::string(1, c.c))), c.pos)
        << c.text;
  }
  EXPECT_EQ(FindUnescapedInSet(R"(a\,b;c)", CharSet(",;")), 4);
  EXPECT_EQ(FindUnescapedInSet(R"(a\\b;)", CharSet("\\;")), 4);
  // When the set holds the backslash, the backslash itself at 1 is found before anything it
  // escapes.
  EXPECT_EQ(FindUnescapedInSet(R"(a\b;)", CharSet("\\;")), 1);
}

}  // namespace
}  // namespace quarn
