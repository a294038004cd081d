/*
 * Unit tests of the UTF-8 functions of util/unilib.h and util/rune.h, mostly as tables of exact
 * byte strings with the expected result for each. Structural validity is checked on strings,
 * pointer-and-length input and absl::Cord, including cords whose chunks cut characters apart. Each
 * replacement case runs through four copy and in-place variants that must give the same output.
 * Further tests cover interchange validity of text, code points and single bytes, trimming at
 * character boundaries, and rune decoding and encoding. Death tests check the CHECK messages of
 * the copy functions.
 */
#include "util/unilib.h"

#include <string>
#include <string_view>
#include <vector>

#include "absl/strings/cord.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/rune.h"

namespace quarn {
namespace {

// Bytes from a list of values, so that test tables read as the hex they are.
std::string B(std::initializer_list<int> bytes) {
  std::string out;
  // Building from ints lets a case hold 0x00, which a string built from a C string literal would
  // end at.
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

// Each case goes through three overloads (string, pointer with int length, and Cord), and all
// three must agree with the expected flag.
TEST(StructuralValidity, NamedCases) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {B({0x00, 0x01, 0x1F, 0x7F, 0x61}), true},
      {B({0xE2, 0x82, 0xAC}), true},         // euro sign
      {B({0xF4, 0x8F, 0xBF, 0xBF}), true},   // U+10FFFF
      {B({0xEF, 0xBF, 0xBD}), true},         // U+FFFD itself
      {B({0xC0, 0x80}), false},              // overlong NUL
      {B({0xE0, 0x80, 0x80}), false},        // overlong
      {B({0xED, 0xA0, 0x80}), false},        // surrogate
      {B({0xF4, 0x90, 0x80, 0x80}), false},  // above U+10FFFF
      {B({0xF5, 0x80, 0x80, 0x80}), false},
      {B({0x80}), false},
      {B({0x61, 0xE2, 0x82}), false},  // ends inside a character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsStructurallyValid(c.text), c.valid)
        << testing::PrintToString(c.text);
    EXPECT_EQ(
        IsStructurallyValid(c.text.data(), static_cast<int>(c.text.size())),
        c.valid);
    EXPECT_EQ(IsStructurallyValid(absl::Cord(c.text)), c.valid);
  }
}

TEST(StructuralValidity, SpanStopsAtTheFirstBadCharacter) {
  // The cut-off euro sign at the end is not counted, so the span is 2 of 4 bytes.
  EXPECT_EQ(SpanStructurallyValid(B({0x61, 0x62, 0xE2, 0x82})), 2);
  // The span stops before the surrogate even though a valid byte follows it.
  EXPECT_EQ(SpanStructurallyValid(B({0x61, 0x62, 0xED, 0xA0, 0x80, 0x63})), 2);
  EXPECT_EQ(SpanStructurallyValid(std::string_view()), 0);
  // Mixed text longer than the 8-byte groups: the stop is found after ASCII,
  // two-, three- and four-byte characters.
  const std::string good =
      "0123456789abcdef\xC3\xA9\xE2\x82\xAC"
      "0123456789"
      "\xF0\x9F\x98\x80"
      "xyz";
  EXPECT_EQ(SpanStructurallyValid(good), static_cast<int>(good.size()));
  // A 0xFF is inserted before each character start, and the span must end exactly there. For cut
  // 16 it lands before the two-byte character and the expected span is 16; the last cut appends
  // it, so the span is the whole text.
  for (size_t cut = 0; cut <= good.size(); ++cut) {
    // Masking with 0xC0 picks out continuation bytes even though char may be signed; cutting there
    // would split a character and move the stop.
    if (cut < good.size() && (good[cut] & 0xC0) == 0x80)
      continue;  // mid-character
    const std::string bad = good.substr(0, cut) + "\xFF" + good.substr(cut);
    EXPECT_EQ(SpanStructurallyValid(bad), static_cast<int>(cut)) << cut;
  }
}

// Validity of a Cord must carry an unfinished character from one chunk into the next.
TEST(StructuralValidity, CordChunksMayCutCharacters) {
  absl::Cord split;
  split.Append(B({0x61, 0xE2}));
  split.Append(B({0x82, 0xAC}));
  EXPECT_TRUE(IsStructurallyValid(split));

  // Each chunk looks fine alone, but the text ends inside a character, so the result is false.
  absl::Cord ends_inside;
  ends_inside.Append("abc");
  ends_inside.Append(B({0x61, 0xE2}));
  EXPECT_FALSE(IsStructurallyValid(ends_inside));

  // A bad byte followed by valid chunks must keep the whole result false.
  absl::Cord bad_then_more;
  bad_then_more.Append(B({0x61, 0xFF, 0x61, 0x62, 0x63, 0x64}));
  bad_then_more.Append("abc");
  EXPECT_FALSE(IsStructurallyValid(bad_then_more));

  // A 4-byte character cut into four 1-byte chunks; a bad byte carried
  // across short chunks.
  absl::Cord bytewise;
  for (char c : std::string("\xF0\x9F\x98\x80"))
    bytewise.Append(std::string(1, c));
  EXPECT_TRUE(IsStructurallyValid(bytewise));
  absl::Cord carried_bad;
  carried_bad.Append(B({0x61, 0xFF}));
  carried_bad.Append(B({0x62}));
  EXPECT_FALSE(IsStructurallyValid(carried_bad));
}

// Every split into three chunks (i <= j, empty chunks allowed) is tried; the 12-byte first text
// gives 13*14/2 = 91 cords. Only the first text is valid, so both results are exercised.
TEST(StructuralValidity, CordAgreesWithTheFlatTextForEverySplit) {
  const std::vector<std::string> texts = {
      "ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z",
      "ab\xE2\x82"
      "cd\xF0\x9F\x98",
      "\xED\xA0\x80xy",
      "x\xF0\x9F\x98\x80\xFF",
  };
  for (const std::string& text : texts) {
    for (size_t i = 0; i <= text.size(); ++i) {
      for (size_t j = i; j <= text.size(); ++j) {
        absl::Cord cord;
        cord.Append(text.substr(0, i));
        cord.Append(text.substr(i, j - i));
        cord.Append(text.substr(j));
        EXPECT_EQ(IsStructurallyValid(cord), IsStructurallyValid(text))
            << testing::PrintToString(text) << " split at " << i << ", " << j;
      }
    }
  }
}

// Every case keeps the input length, so an invalid run of k bytes becomes k replacement
// characters, as with the surrogate's three bytes.
TEST(StructuralReplacement, EveryBadByteBecomesOneReplacement) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {B({0x61, 0xFF, 0x62}), B({0x61, 0x3F, 0x62})},
      {B({0x61, 0xE2, 0x82}), B({0x61, 0x3F, 0x3F})},
      {B({0x61, 0xED, 0xA0, 0x80, 0x62}), B({0x61, 0x3F, 0x3F, 0x3F, 0x62})},
      {B({0xC3, 0xA9, 0x80, 0xC3}), B({0xC3, 0xA9, 0x3F, 0x3F})},
      {"plain", "plain"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StructurallyValidCopy(c.in, '?'), c.out);

    // A buffer the size of the input is enough because replacement never changes the length.
    std::string buffer(c.in.size(), '\0');
    ReplaceStructurallyInvalid(c.in.data(), static_cast<int>(c.in.size()),
                               buffer.data(), '?');
    EXPECT_EQ(buffer, c.out);

    std::string in_place = c.in;
    FixStructurallyInvalidInPlace(&in_place, '?');
    EXPECT_EQ(in_place, c.out);

    // scratch gives the result somewhere to live when the input needs replacing.
    std::string scratch;
    const std::string_view ensured =
        EnsureStructurallyValid(c.in, &scratch, '?');
    EXPECT_EQ(ensured, c.out);
    // Valid text comes back as itself, without a copy.
    if (c.in == c.out) {
      // Pointer equality shows that the view aliases the input.
      EXPECT_EQ(ensured.data(), c.in.data());
    }
  }
  FixStructurallyInvalidInPlace(nullptr, '?');  // nothing happens
}

TEST(StructuralReplacement, ReplacesInsideMixedText) {
  const std::string text =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC\xFF\xFE 12345678 "
      "\xF0\x9F\x98 end \xF0\x9F\x98\x80";
  const std::string fixed = StructurallyValidCopy(text, '_');
  // The two bad bytes after the euro sign give "__", and the first three bytes of the cut-off
  // four-byte character give "___".
  EXPECT_EQ(fixed,
            "Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x82\xAC__ 12345678 ___ end "
            "\xF0\x9F\x98\x80");
  EXPECT_TRUE(IsStructurallyValid(fixed));
}

// The copy functions CHECK that the destination is at least as long as the source and that the
// replacement lies in 0x20 to 0x7E; 0x7F and 0x1F fall just outside. EXPECT_DEATH takes a regular
// expression, hence the escaped parentheses.
TEST(StructuralReplacementDeathTest, RefusesAShortDestinationOrBadReplacement) {
  // This two-byte buffer serves both short-destination checks.
  char dst[2];
  EXPECT_DEATH(CopyStructurallyValid("abc", 3, '?', dst, 2),
               "Check failed: dst_bytes >= src_bytes \\(2 vs. 3\\)");
  char room[3];
  EXPECT_DEATH(CopyStructurallyValid("abc", 3, 0x7F, room, 3),
               "Check failed: replace_char >= 0x20 && replace_char <= 0x7E");
  EXPECT_DEATH(CopyInterchangeValid("abc", 3, '?', dst, 2),
               "Check failed: dst_bytes >= src_bytes \\(2 vs. 3\\)");
  EXPECT_DEATH(CopyInterchangeValid("abc", 3, 0x1F, room, 3),
               "Check failed: replace_char >= 0x20 && replace_char <= 0x7E");
}

// Interchange validity is stricter than structural validity: controls and noncharacters that are
// well-formed UTF-8 are rejected, while tab, CR and LF pass.
TEST(InterchangeValidity, NamedCases) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {B({0x61, 0x0B}), false},
      {B({0x61, 0x7F}), false},
      {B({0xC2, 0x85}), false},              // U+0085
      {B({0xEF, 0xB7, 0x90}), false},        // U+FDD0
      {B({0xEF, 0xBF, 0xBE}), false},        // U+FFFE
      {B({0xF0, 0x9F, 0xBF, 0xBF}), false},  // U+1FFFF
      {B({0xED, 0xA0, 0x80}), false},        // surrogate
      {B({0x61, 0x09, 0x62, 0x0D, 0x0A}), true},
      {B({0xEF, 0xB7, 0xB0}), true},  // U+FDF0
      {B({0xC2, 0xA0}), true},
      {"", true},
      // Long ASCII runs leave the byte loop every fourth byte and come back.
      {"The quick brown fox jumps over the lazy dog.\r\n", true},
      {"The quick brown fox jumps over the lazy dog\x01", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsInterchangeValid(c.text), c.valid)
        << testing::PrintToString(c.text);
  }
}

TEST(InterchangeValidity, SpanAndCopyOnMixedText) {
  const std::string text =
      "abcdefghij\xC3\xA9\x7Fklmnopqrst\xEF\xBF\xBEuv\xC2\x85";
  // "abcdefghij" (10 bytes) plus the two-byte character gives 12, and 0x7F stops the span.
  EXPECT_EQ(SpanInterchangeValid(text), 12);
  // Each bad byte becomes one space: 0x7F gives one, the three bytes of U+FFFE give three and the
  // two of U+0085 give two.
  EXPECT_EQ(InterchangeValidCopy(text, ' '),
            "abcdefghij\xC3\xA9 klmnopqrst   uv  ");
  std::string dst(text.size(), '\0');
  // The return value equals the input length, since each bad byte is replaced one for one.
  EXPECT_EQ(CopyInterchangeValid(text.data(), static_cast<int>(text.size()),
                                 ' ', dst.data(), static_cast<int>(dst.size())),
            static_cast<int>(text.size()));
  EXPECT_EQ(dst, InterchangeValidCopy(text, ' '));
}

// Cases sit on both sides of each excluded range, plus -1 and 0x110000 out of range.
TEST(InterchangeValidity, Codepoints) {
  struct Case {
    Rune cp;
    bool valid;
  } cases[] = {
      {0x09, true},    {0x0B, false},     {0x20, true},     {0x7E, true},
      {0x7F, false},   {0x9F, false},     {0xA0, true},     {0xD7FF, true},
      {0xD800, false}, {0xDFFF, false},   {0xE000, true},   {0xFDCF, true},
      {0xFDD0, false}, {0xFDEF, false},   {0xFDF0, true},   {0xFFFD, true},
      {0xFFFE, false}, {0x10FFFE, false}, {0x10FFFD, true}, {0x110000, false},
      {-1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsInterchangeValidCodepoint(c.cp), c.valid) << std::hex << c.cp;
  }
}

TEST(InterchangeValidity, SingleByteForms) {
  std::string latin1_ok, ascii_ok;
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    // ASCII accepts tab, LF, FF, CR and 0x20 to 0x7E; Latin-1 adds 0xA0 to 0xFF but still rejects
    // 0x80 to 0x9F.
    const bool ascii = b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D ||
                       (b >= 0x20 && b <= 0x7E);
    EXPECT_EQ(IsInterchangeValidAscii(one), ascii) << b;
    EXPECT_EQ(IsInterchangeValidLatin1(one), ascii || b >= 0xA0) << b;
    if (ascii) ascii_ok += one;
  }
  EXPECT_TRUE(IsInterchangeValidAscii(ascii_ok));
  EXPECT_TRUE(IsInterchangeValidLatin1(""));
  EXPECT_TRUE(IsInterchangeValidAscii(""));
  EXPECT_EQ(SpanInterchangeValidAscii("0123456789abcdefgh\x7Fxyz"), 18);
  // The ASCII span stops at the first byte of 0x80 or above, even one that begins a valid
  // character.
  EXPECT_EQ(SpanInterchangeValidAscii("0123456789abcdefgh\xC3\xA9"), 18);
  EXPECT_EQ(SpanInterchangeValidAscii(""), 0);
}

// Trimming drops leading continuation bytes, a trailing incomplete character and a stray trailing
// continuation byte; a lone lead byte leaves nothing.
TEST(CharacterBoundaries, NamedCases) {
  struct Trim {
    std::string in;
    std::string out;
  } trims[] = {
      {B({0x80, 0x80, 0x61, 0x62, 0x63}), "abc"},
      {B({0x61, 0x62, 0x63, 0xE2, 0x82}), "abc"},
      {B({0x61, 0x62, 0x63, 0xC3, 0xA9, 0x80}),
       B({0x61, 0x62, 0x63, 0xC3, 0xA9})},
      {B({0x80, 0x80, 0x80}), ""},
      {B({0xC3}), ""},
      {"", ""},
      {"abc", "abc"},
  };
  for (const Trim& t : trims) {
    EXPECT_EQ(TrimPartialCharacters(t.in), t.out)
        << testing::PrintToString(t.in);
  }

  // The prefix length counts from the very start, so leading continuation bytes give 0 rather than
  // being skipped as in trimming.
  struct Prefix {
    std::string in;
    int length;
  } prefixes[] = {
      {B({0x61, 0x62, 0xE2, 0x82}), 2},
      {B({0xC3, 0xA9}), 2},
      {B({0xC3, 0xA9, 0x80}), 2},
      {B({0x80, 0x80}), 0},
      {B({0x61, 0x80}), 1},
      {"", 0},
      {"abc", 3},
  };
  for (const Prefix& p : prefixes) {
    EXPECT_EQ(CompleteCharsPrefixLength(p.in), p.length)
        << testing::PrintToString(p.in);
  }

  EXPECT_TRUE(StartsWithValidCodepoint("a"));
  EXPECT_TRUE(StartsWithValidCodepoint(B({0xEF, 0xBF, 0xBD})));  // U+FFFD
  EXPECT_TRUE(StartsWithValidCodepoint(B({0xF4, 0x8F, 0xBF, 0xBF})));
  EXPECT_FALSE(StartsWithValidCodepoint(B({0xED, 0xA0, 0x80})));
  EXPECT_FALSE(StartsWithValidCodepoint(B({0xE2, 0x82})));
  // Empty input has no first code point, so the result is false.
  EXPECT_FALSE(StartsWithValidCodepoint(""));

  EXPECT_TRUE(SameCharacter("\xC3\xA9x", "\xC3\xA9y"));
  EXPECT_FALSE(SameCharacter("\xC3\xA9", "\xC3\xA8"));
  // Only the first characters are compared, so "ab" and "ac" match on 'a'.
  EXPECT_TRUE(SameCharacter("ab", "ac"));
}

// CharNToRune uses 0 bytes when the input stops while more continuation bytes could still complete
// it, and 1 for a byte that cannot start a character. A surrogate is decoded to its value, not
// rejected.
TEST(Runes, NamedCases) {
  struct Decode {
    std::string in;
    Rune rune;
    int used;
  } decodes[] = {
      {B({0xE2, 0x82}), kRuneError, 0},
      {B({0x80, 0x41}), kRuneError, 1},
      {B({0x80}), kRuneError, 0},
      {B({0xF4, 0x90, 0x80, 0x80}), kRuneError, 1},
      {B({0xF8, 0x80, 0x80}), kRuneError, 0},
      {B({0xED, 0xA0, 0x80}), 0xD800, 3},
      {B({0xC3, 0xA9}), 0xE9, 2},
      {"", kRuneError, 0},
  };
  for (const Decode& d : decodes) {
    Rune rune = 0;
    EXPECT_EQ(CharNToRune(&rune, d.in.data(), static_cast<int>(d.in.size())),
              d.used)
        << testing::PrintToString(d.in);
    EXPECT_EQ(rune, d.rune) << testing::PrintToString(d.in);
  }

  char buffer[kUtf8MaxBytes];
  // Values out of range, 0x110000 and -1, encode as U+FFFD's three bytes, while a surrogate is
  // written as it is.
  EXPECT_EQ(std::string(buffer, RuneToChar(buffer, 0x110000)),
            B({0xEF, 0xBF, 0xBD}));
  EXPECT_EQ(std::string(buffer, RuneToChar(buffer, -1)), B({0xEF, 0xBF, 0xBD}));
  EXPECT_EQ(std::string(buffer, RuneToChar(buffer, 0xD800)),
            B({0xED, 0xA0, 0x80}));
  EXPECT_EQ(RuneLen(-1), 3);
  EXPECT_EQ(RuneLen(0x110000), 3);
  const Rune runes[] = {0x41, 0xE9, 0x20AC, 0x1F600, -1};
  // -1 counts as 3 bytes, the length of its U+FFFD encoding, giving 1+2+3+4+3 = 13.
  EXPECT_EQ(RuneNLen(runes, 5), 1 + 2 + 3 + 4 + 3);

  // An encoded U+FFFD is a valid character, a bad byte is not.
  Rune rune;
  int used;
  EXPECT_TRUE(IsValidCharNToRune("\xEF\xBF\xBD", 3, &rune, &used));
  EXPECT_EQ(used, 3);
  EXPECT_FALSE(IsValidCharNToRune("\xFF", 1, &rune, &used));
  // A zero-length input never holds a full rune.
  EXPECT_FALSE(FullRune("", 0));
}

}  // namespace
}  // namespace quarn
