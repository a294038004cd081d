// Case and width conversions: the named examples, the edit list of the
// lower-case conversion, invalid input, short buffers, and a differential
// check against ICU on every code point assigned in Unicode 12.0.
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/unicode_case_machines.h"
#include "util/unilib.h"
#include "util/utf8_reference_test_util.h"

namespace quarn {
namespace {

using testing::HasSubstr;
using testing_utf8::Encode;

// UTF-8 of a list of code points.
std::string U(std::initializer_list<uint32_t> cps) {
  // Concatenates the UTF-8 of each code point in order; an empty list gives an empty string.
  std::string out;
  for (uint32_t cp : cps) out += Encode(cp);
  return out;
}

// A count of zero or less returns an empty string.
std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// `what` labels a failing row. `convert` wraps the function under test so that conversions with
// different signatures fit one table.
struct Example {
  const char* what;
  std::function<std::string(std::string_view)> convert;
  std::string in;
  std::string out;
};

TEST(CaseAndWidth, NamedExamples) {
  const auto fold = [](std::string_view t) { return FoldCase(t); };
  const auto lower = [](std::string_view t) { return ToLower(t); };
  const auto width = [](std::string_view t) {
    // The `false` and the null edits select plain lower-casing plus width folding, with no kana
    // merging.
    return ToLowerWithWidth(t, false, nullptr);
  };
  const auto kana = [](std::string_view t) {
    return ToLowerWithWidth(t, true, nullptr);
  };
  const auto upper = [](std::string_view t) { return ToUpper(t); };
  const auto title = [](std::string_view t) { return ToTitle(t); };
  const auto half_plain = [](std::string_view t) {
    // `true` is the plain-text mode, which leaves markup characters as single ASCII characters
    // instead of entities.
    return ToHalfWidth(t, true);
  };
  const auto half_markup = [](std::string_view t) {
    return ToHalfWidth(t, false);
  };
  const auto half_kana = [](std::string_view t) { return ToHalfWidthKana(t); };
  const auto half_alnum = [](std::string_view t) {
    return ToHalfWidthAlnum(t);
  };
  const auto escape = [](std::string_view t) { return EscapeUnicode(t); };

  // Several rows check output longer than the input. Forty U+023A take 80 bytes and lower to 120
  // bytes. Eight U+FF02 take 24 bytes and become 48 bytes of entities. Five U+30AC take 15 bytes
  // and become 30 bytes of half-width pairs. In the kana rows a following U+FF9E or U+FF9F merges
  // into one full-width character only when that voiced form exists; otherwise the full-width base
  // is followed by U+3099 or U+309A.
  const Example examples[] = {
      {"fold ASCII", fold, "ABCxyz", "abcxyz"},
      {"fold capital sharp s", fold, U({0x1E9E}), "ss"},
      {"fold sharp s", fold, U({0xDF}), "ss"},
      {"fold dotted capital I", fold, U({0x130}), U({0x69, 0x307})},
      {"fold sigmas", fold, U({0x3A3, 0x3C3, 0x3C2, 0x391}),
       U({0x3C3, 0x3C3, 0x3C3, 0x3B1})},
      {"fold ligatures", fold, U({0xFB00, 0xFB03, 0xFB06}), "ffffist"},
      {"fold in mixed text", fold,
       "Stra" + U({0xDF}) + "E " + U({0x1E9E}) + "!", "strasse ss!"},
      {"lower dotted capital I", lower, U({0x130}), "i"},
      {"lower title digraph", lower, U({0x1C5}), U({0x1C6})},
      {"lower keeps full width", lower, U({0xFF21}), U({0xFF41})},
      {"lower capital sharp s", lower, U({0x1E9E}), U({0xDF})},
      {"lower grows", lower, U({0x23A}), U({0x2C65})},
      {"lower grows past the work buffer", lower, Repeat(U({0x23A}), 40),
       Repeat(U({0x2C65}), 40)},
      {"lower Kelvin sign", lower, U({0x212A}), "k"},
      {"width letters and digits", width, U({0xFF21, 0xFF22, 0xFF23, 0xFF11}),
       "abc1"},
      {"width leaves half-width kana", width, U({0xFF71}), U({0xFF71})},
      {"kana voiced", kana, U({0xFF76, 0xFF9E}), U({0x30AC})},
      {"kana semi-voiced", kana, U({0xFF8A, 0xFF9F}), U({0x30D1})},
      {"kana voiced u", kana, U({0xFF73, 0xFF9E}), U({0x30F4})},
      {"kana voiced ta crosses a byte", kana, U({0xFF80, 0xFF9E}), U({0x30C0})},
      {"kana without a voiced form", kana, U({0xFF71, 0xFF9E}),
       U({0x30A2, 0x3099})},
      {"kana wa keeps its mark", kana, U({0xFF9C, 0xFF9E}),
       U({0x30EF, 0x3099})},
      {"kana wo keeps its mark", kana, U({0xFF66, 0xFF9E}),
       U({0x30F2, 0x3099})},
      {"kana semi-voiced needs h-row", kana, U({0xFF76, 0xFF9F}),
       U({0x30AB, 0x309A})},
      {"kana in text", kana,
       "A" + U({0xFF76, 0xFF9E}) + "b" + U({0xFF8C, 0xFF9F, 0xFF9E}),
       "a" + U({0x30AC}) + "b" + U({0x30D7, 0x3099})},
      {"upper title digraph", upper, U({0x1C5}), U({0x1C4})},
      {"upper sharp s stays", upper, U({0xDF}), U({0xDF})},
      {"upper final sigma", upper, U({0x3C2}), U({0x3A3})},
      {"upper across ASCII runs", upper,
       "ab" + U({0xE9}) + "cd " + U({0x3B1}) + "ef",
       "AB" + U({0xC9}) + "CD " + U({0x391}) + "EF"},
      {"title digraph", title, U({0x1C6}), U({0x1C5})},
      {"title across ASCII runs", title, "dz " + U({0x1C6}) + " x",
       "DZ " + U({0x1C5}) + " X"},
      {"half width letters", half_plain,
       "abc" + U({0xFF21, 0xFF22, 0xFF23}) + "def", "abcABCdef"},
      {"half width forms", half_plain,
       U({0x3000, 0xFF5F, 0xFF60, 0xFFE0, 0xFFE6}),
       " " + U({0x2985, 0x2986, 0xA2, 0x20A9})},
      {"half width plain less-than", half_plain, U({0xFF1C}), "<"},
      {"half width markup escapes", half_markup,
       U({0xFF1C, 0xFF06, 0xFF1E, 0xFF02, 0xFF07}),
       "&lt;&amp;&gt;&quot;&apos;"},
      {"half width leaves ASCII markup", half_markup, "<&>", "<&>"},
      {"half width markup grows past the input", half_markup,
       U({0xFF02, 0xFF02, 0xFF02, 0xFF02, 0xFF02, 0xFF02, 0xFF02, 0xFF02}),
       "&quot;&quot;&quot;&quot;&quot;&quot;&quot;&quot;"},
      {"half width alnum only", half_alnum, U({0xFF21, 0xFF11, 0xFF01, 0x3000}),
       "A1" + U({0xFF01, 0x3000})},
      {"half width kana voiced", half_kana, U({0x30AC}), U({0xFF76, 0xFF9E})},
      {"half width kana punctuation", half_kana,
       U({0x3001, 0x3002, 0x300C, 0x300F, 0x309B}),
       U({0xFF64, 0xFF61, 0xFF62, 0xFF63, 0xFF9E})},
      {"half width kana special voiced", half_kana, U({0x30F4, 0x30F7, 0x30FA}),
       U({0xFF73, 0xFF9E, 0xFF9C, 0xFF9E, 0xFF66, 0xFF9E})},
      {"half width kana keeps", half_kana, U({0x30EE, 0x30F0, 0x30F5, 0x30F8}),
       U({0x30EE, 0x30F0, 0x30F5, 0x30F8})},
      {"half width kana grows past the input", half_kana,
       U({0x30AC, 0x30AC, 0x30AC, 0x30AC, 0x30AC}),
       U({0xFF76, 0xFF9E, 0xFF76, 0xFF9E, 0xFF76, 0xFF9E, 0xFF76, 0xFF9E,
          0xFF76, 0xFF9E})},
      {"escape", escape, "a\"\xC3\xA9", "a\\\"\\u00E9"},
      {"escape astral", escape, U({0x1F600}), "\\U0001F600"},
      {"escape controls", escape, "\x01\x7F", "\\u0001\\u007F"},
      {"escape table", escape, "\n\r\t'\\", "\\n\\r\\t\\'\\\\"},
  };
  // EXPECT rather than ASSERT, so every failing row is reported with its label in one run.
  for (const Example& e : examples) {
    EXPECT_EQ(e.convert(e.in), e.out) << e.what;
  }
}

TEST(CaseAndWidth, InvalidInputIsLoggedAndRepairedWithSpaces) {
  // The lone 0xFF byte is not valid UTF-8 in any position.
  const std::string bad = "x\xFFz";
  struct Case {
    std::function<std::string(std::string_view)> convert;
    std::string out;
  } cases[] = {
      {[](std::string_view t) { return FoldCase(t); }, "x z"},
      {[](std::string_view t) { return ToLower(t); }, "x z"},
      {[](std::string_view t) { return ToUpper(t); }, "X Z"},
      {[](std::string_view t) { return ToTitle(t); }, "X Z"},
      {[](std::string_view t) { return ToLowerWithWidth(t, true, nullptr); },
       "x z"},
      {[](std::string_view t) { return ToHalfWidth(t, false); }, "x z"},
      {[](std::string_view t) { return ToHalfWidthKana(t); }, "x z"},
      {[](std::string_view t) { return EscapeUnicode(t); }, "x z"},
  };
  for (const Case& c : cases) {
    // Stderr is captured around each call so that each converter's log line is checked on its own.
    testing::internal::CaptureStderr();
    const std::string out = c.convert(bad);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, c.out);
    EXPECT_THAT(log, HasSubstr("unilib.cc:"));
    // The log shows the input with the bad byte hex-escaped in lower case.
    EXPECT_THAT(log, HasSubstr("Invalid UTF-8: x\\xffz"));
  }

  // Buffer forms too, with a multi-byte character cut short.
  const std::string cut =
      "A\xE2\x82"
      "B";
  // The 4-byte input ends up as 4 output bytes here, well within the 16 available.
  char dst[16];
  int consumed = 0, filled = 0;
  testing::internal::CaptureStderr();
  ToLower(cut.data(), static_cast<int>(cut.size()), dst, sizeof(dst), &consumed,
          &filled, nullptr);
  // CHexEscape escapes the B too: it would read as a hex digit after \x82.
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Invalid UTF-8: A\\xe2\\x82\\x42"));
  // Each of the two bytes of the cut 3-byte sequence becomes its own space, so the output has two
  // spaces between a and b.
  EXPECT_EQ(std::string(dst, static_cast<size_t>(filled)), "a  b");
  // All four input bytes are consumed, including the broken sequence.
  EXPECT_EQ(consumed, 4);
}

TEST(CaseAndWidth, BufferFormsStopWhenTheOutputIsShort) {
  char dst[64];
  int consumed = -1, filled = -1;
  // Shorter than the input: nothing happens.
  ToUpper("abc", 3, dst, 2, &consumed, &filled);
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(filled, 0);

  // A character that grows stops at its start when the rest would no longer
  // fit; the caller goes on with more room.
  const std::string text = "a" + U({0x23A}) + "b";  // U+023A lowers to 3 bytes
  // The text is 4 bytes and so is the buffer. After the a, the grown character (3 bytes) plus the
  // b would need 1 + 3 + 1 = 5 bytes, so conversion stops after the a.
  ToLower(text.data(), static_cast<int>(text.size()), dst,
          static_cast<int>(text.size()), &consumed, &filled, nullptr);
  EXPECT_EQ(consumed, 1);
  EXPECT_EQ(std::string(dst, static_cast<size_t>(filled)), "a");
  // Restarting at byte 1 with 8 bytes of room fits 3 + 1 = 4 bytes.
  ToLower(text.data() + 1, static_cast<int>(text.size()) - 1, dst, 8, &consumed,
          &filled, nullptr);
  EXPECT_EQ(std::string(dst, static_cast<size_t>(filled)), U({0x2C65}) + "b");

  // In markup mode U+FF02 becomes the 6-byte "&quot;", and 1 + 6 = 7 exceeds 4, so only the a is
  // written.
  ToHalfWidth("a\xEF\xBC\x82", 4, dst, 4, /*is_plain_text=*/false, &consumed,
              &filled);
  EXPECT_EQ(consumed, 1);
  EXPECT_EQ(filled, 1);

  // Escapes stop before an escape that does not fit.
  EscapeUnicode("a\xC3\xA9", 3, dst, 5, &consumed, &filled);
  EXPECT_EQ(consumed, 1);
  EXPECT_EQ(filled, 1);
  // "\n" escapes to 2 bytes, and 1 + 2 = 3 exceeds 2. The next call, with 3 bytes, fits exactly.
  EscapeUnicode("a\n", 2, dst, 2, &consumed, &filled);
  EXPECT_EQ(consumed, 1);
  EXPECT_EQ(filled, 1);
  EscapeUnicode("a\n", 2, dst, 3, &consumed, &filled);
  EXPECT_EQ(std::string(dst, static_cast<size_t>(filled)), "a\\n");
}

TEST(CaseAndWidth, SpanFunctionsCountChanges) {
  const std::string text = "Hello " + U({0x1E9E, 0x130}) + " WORLD";
  char dst[64];
  int consumed, filled, changed;
  // The whole text is consumed and kExitOK returned because the 64-byte buffer holds the grown
  // output.
  EXPECT_EQ(FoldCaseSpan(text.data(), static_cast<int>(text.size()), dst,
                         sizeof(dst), &consumed, &filled, &changed),
            kExitOK);
  EXPECT_EQ(std::string(dst, static_cast<size_t>(filled)),
            "hello ss" + U({0x69, 0x307}) + " world");
  EXPECT_EQ(changed, 8);  // H, the two capitals, W O R L D
  EXPECT_EQ(consumed, static_cast<int>(text.size()));

  // The span form reports the short buffer as kExitDstSpaceFull, while the buffer forms above only
  // report zero counts.
  EXPECT_EQ(ToUpperSpan("abc", 3, dst, 2, &consumed, &filled, &changed),
            kExitDstSpaceFull);

  std::string out;
  // The result is 4 although five characters before the unchanged c are rewritten, because the
  // half-width kana and its sound mark become the single U+30AC.
  EXPECT_EQ(
      ToLowerWidthFoldCount("AB" + U({0xFF21, 0xFF76, 0xFF9E}) + "c", &out), 4);
  EXPECT_EQ(out, "aba" + U({0x30AC}) + "c");
  // Every character grows: a buffer as large as the input never fits the
  // first one, so the buffer must grow rather than retry forever.
  EXPECT_EQ(ToLowerWidthFoldCount(Repeat(U({0x23A}), 20), &out), 20);
  EXPECT_EQ(out, Repeat(U({0x2C65}), 20));
}

TEST(CaseAndWidth, LowerMachinesLeaveLongAsciiRunsToTheFastPath) {
  // The fourth unchanged ASCII byte in a row ends the machine's pass; the
  // span function lowers the run and carries on.
  const std::string text = U({0xC0}) + "abcdefG" + U({0xC1});
  char dst[32];
  int consumed, filled, changed;
  // The lower machine stops with kExitDoAgain so that the caller can handle the ASCII run.
  EXPECT_EQ(GenericReplace(&internal::kToLowerMachine, text.data(),
                           static_cast<int>(text.size()), dst, sizeof(dst),
                           false, &consumed, &filled, &changed, nullptr),
            kExitDoAgain);
  EXPECT_EQ(consumed, 5);  // U+00C0 and "abc"
  EXPECT_EQ(std::string(dst, static_cast<size_t>(filled)), U({0xE0}) + "abc");
  EXPECT_EQ(
      ToLowerSpan(text.data(), static_cast<int>(text.size()), dst, sizeof(dst),
                  &consumed, &filled, &changed, true, false, nullptr),
      kExitOK);
  // The span function lowers À, G and Á and copies the rest, which gives the count of 3 below.
  EXPECT_EQ(std::string(dst, static_cast<size_t>(filled)),
            U({0xE0}) + "abcdefg" + U({0xE1}));
  EXPECT_EQ(changed, 3);
  // Upper and title case convert ASCII inside their machines.
  EXPECT_EQ(GenericReplace(&internal::kToUpperMachine, text.data(),
                           static_cast<int>(text.size()), dst, sizeof(dst),
                           false, &consumed, &filled, &changed, nullptr),
            kExitOK);
}

TEST(CaseAndWidth, LowerCaseEditsMapEveryCharacterBoundary) {
  // Characters that keep, shrink and grow their UTF-8 length, between ASCII.
  const std::vector<uint32_t> cps = {'A',     'b',    0x130,  0x23A,  0xC0,
                                     0x212A,  'Z',    0xFF76, 0xFF9E, 0x1E9E,
                                     0x10400, 0xFF21, '!'};
  for (bool width : {false, true}) {
    std::string text;
    for (uint32_t cp : cps) text += Encode(cp);
    icu::Edits edits;
    // When `width` is false this result is not compared; the edits come from the buffer form of
    // ToLower instead.
    const std::string out =
        width ? ToLowerWithWidth(text, /*with_kana=*/true, &edits)
              : ToLowerWithWidth(text, false, nullptr);
    std::string plain_out;
    if (!width) {
      char dst[128];
      int consumed, filled;
      ToLower(text.data(), static_cast<int>(text.size()), dst, sizeof(dst),
              &consumed, &filled, &edits);
      plain_out.assign(dst, static_cast<size_t>(filled));
    }
    const std::string& converted = width ? out : plain_out;
    // The total length change recorded in the edits must equal the real byte difference, whichever
    // conversion recorded them.
    EXPECT_EQ(edits.lengthDelta(), static_cast<int32_t>(converted.size()) -
                                       static_cast<int32_t>(text.size()));

    // Each character's start in the input maps to its start in the output.
    UErrorCode status = U_ZERO_ERROR;
    icu::Edits::Iterator it = edits.getFineIterator();
    // `source` walks each character's byte start in the input. `destination` adds the length each
    // character converts to when converted alone.
    int32_t source = 0, destination = 0;
    for (size_t i = 0; i < cps.size(); ++i) {
      const std::string one = Encode(cps[i]);
      // The sound mark merges into the katakana before it.
      const bool merged = width && cps[i] == 0xFF9E;
      // The sound mark's own start is not checked, because it lies inside output already produced
      // for the katakana before it.
      if (!merged) {
        EXPECT_EQ(it.destinationIndexFromSourceIndex(source, status),
                  destination)
            << "character " << i << " width " << width;
      }
      source += static_cast<int32_t>(one.size());
      if (merged) continue;
      const std::string lowered =
          width ? ToLowerWithWidth(one, true, nullptr) : ToLower(one);
      const bool merges_next =
          width && i + 1 < cps.size() && cps[i + 1] == 0xFF9E;
      // For a katakana followed by the mark, the pair is converted together so that the
      // destination advances by the merged length.
      destination += static_cast<int32_t>(
          merges_next
              ? ToLowerWithWidth(one + Encode(0xFF9E), true, nullptr).size()
              : lowered.size());
    }
    // Checked once after the loop, since ICU leaves a success status unchanged.
    EXPECT_TRUE(U_SUCCESS(status));
    // The end of the input must map to the end of the output.
    EXPECT_EQ(it.destinationIndexFromSourceIndex(source, status),
              static_cast<int32_t>(converted.size()));
  }
}

// ---------------------------------------------------------------------------
// Differential check against ICU.

std::string IcuUtf8(const icu::UnicodeString& s) {
  std::string out;
  // Converts ICU's UTF-16 string to UTF-8, appending to the empty `out`.
  s.toUTF8String(out);
  return out;
}

// The one-level compatibility mapping of `cp` when its type is `type`.
bool RawDecomposition(uint32_t cp, UDecompositionType type, std::string* out) {
  // The type check comes first, so asking for U_DT_WIDE or U_DT_NARROW picks only those forms. The
  // raw decomposition is one level, not the full recursive mapping.
  if (u_getIntPropertyValue(static_cast<UChar32>(cp),
                            UCHAR_DECOMPOSITION_TYPE) != type) {
    return false;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  icu::UnicodeString raw;
  if (U_FAILURE(status) ||
      !nfkc->getRawDecomposition(static_cast<UChar32>(cp), raw)) {
    return false;
  }
  *out = IcuUtf8(raw);
  return true;
}

bool IsFullWidthAlnum(uint32_t cp) {
  // The three ranges hold 10, 26 and 26 code points.
  return (cp >= 0xFF10 && cp <= 0xFF19) || (cp >= 0xFF21 && cp <= 0xFF3A) ||
         (cp >= 0xFF41 && cp <= 0xFF5A);
}

std::string AsciiLower(std::string s) {
  for (char& c : s) {
    // Only A–Z move by 32 (65 becomes 97). UTF-8 lead and continuation bytes fall outside that
    // range even when char is signed.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// Every code point assigned in Unicode 12.0 (surrogates aside). The sanitizer
// build leaves out private-use characters and ideographs, which no machine
// maps (the plain build checks them all).
std::vector<uint32_t> AssignedIn12() {
  std::vector<uint32_t> out;
  // This walks all 0x110000 code points. Surrogates are skipped because valid UTF-8 cannot encode
  // them.
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    UVersionInfo age;
    u_charAge(static_cast<UChar32>(cp), age);
    // Characters newer than 12.0 are dropped, so the set does not grow with newer ICU data.
    if (age[0] == 0 && age[1] == 0) continue;  // unassigned
    if (age[0] > 12) continue;
    if (testing_utf8::kSanitized &&
        (u_charType(static_cast<UChar32>(cp)) == U_PRIVATE_USE_CHAR ||
         u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_IDEOGRAPHIC))) {
      continue;
    }
    out.push_back(cp);
  }
  return out;
}

// Half-width form of a katakana, from ICU's data: its narrow twin, or the
// twin of its base followed by the half-width sound mark.
std::string IcuHalfWidthKana(uint32_t cp) {
  // Punctuation and sound marks map straight to fixed results. Two inputs share each of U+FF62 and
  // U+FF63, and the combining and spacing forms of each mark give the same half-width mark.
  switch (cp) {
    case 0x3001:
      return Encode(0xFF64);
    case 0x3002:
      return Encode(0xFF61);
    case 0x300C:
    case 0x300E:
      return Encode(0xFF62);
    case 0x300D:
    case 0x300F:
      return Encode(0xFF63);
    case 0x3099:
    case 0x309B:
      return Encode(0xFF9E);
    case 0x309A:
    case 0x309C:
      return Encode(0xFF9F);
    default:
      break;
  }
  // Code points outside U+30A1–U+30FC are returned unchanged.
  if (cp < 0x30A1 || cp > 0x30FC) return Encode(cp);
  // Searches U+FF65–U+FF9F for the character whose narrow decomposition is `full`. It returns -1
  // when there is none, which the signed 64-bit type keeps apart from every code point.
  auto narrow_twin = [](uint32_t full) -> int64_t {
    for (uint32_t h = 0xFF65; h <= 0xFF9F; ++h) {
      std::string raw;
      if (RawDecomposition(h, U_DT_NARROW, &raw) && raw == Encode(full))
        return h;
    }
    return -1;
  };
  const int64_t twin = narrow_twin(cp);
  if (twin >= 0) return Encode(static_cast<uint32_t>(twin));
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::UnicodeString parts =
      nfd->normalize(icu::UnicodeString(static_cast<UChar32>(cp)), status);
  // Otherwise NFD splits the character. For example, U+30AC splits into a base plus U+3099, which
  // gives U+FF76 U+FF9E, as in the named examples.
  if (parts.countChar32() == 2 &&
      (parts.char32At(1) == 0x3099 || parts.char32At(1) == 0x309A)) {
    const int64_t base = narrow_twin(static_cast<uint32_t>(parts.char32At(0)));
    if (base >= 0) {
      return Encode(static_cast<uint32_t>(base)) +
             Encode(parts.char32At(1) == 0x3099 ? 0xFF9E : 0xFF9F);
    }
  }
  // With neither a twin nor a twin of its base, the character stays, as U+30EE does in the named
  // examples.
  return Encode(cp);
}

struct Differential {
  const char* what;
  std::function<std::string(std::string_view)> convert;
  // `expect` builds the ICU-derived result for one code point, for comparison with `convert`
  // applied to the same code point.
  std::function<std::string(uint32_t)> expect;
};

TEST(CaseAndWidth, AgreesWithIcuOnEveryCodePointOfUnicode12) {
  const std::vector<uint32_t> assigned = AssignedIn12();
  // Guards against ICU data with far fewer characters, which would make the check pass with little
  // coverage.
  ASSERT_GT(assigned.size(), testing_utf8::kSanitized ? 40000u : 270000u);

  // Adapts a one-to-one ICU mapping. Lower, upper and title case are compared with these single
  // mappings, while FoldCase is compared with full folding, which can return several code points.
  const auto simple = [](UChar32 (*map)(UChar32)) {
    return [map](uint32_t cp) {
      return Encode(static_cast<uint32_t>(map(static_cast<UChar32>(cp))));
    };
  };
  // Only characters with a wide decomposition change. In markup mode, five of them become entities
  // instead of their raw mapping.
  const auto half = [](uint32_t cp, bool plain) {
    std::string raw;
    if (!RawDecomposition(cp, U_DT_WIDE, &raw)) return Encode(cp);
    if (!plain) {
      switch (cp) {
        case 0xFF1C:
          return std::string("&lt;");
        case 0xFF06:
          return std::string("&amp;");
        case 0xFF1E:
          return std::string("&gt;");
        case 0xFF02:
          return std::string("&quot;");
        case 0xFF07:
          return std::string("&apos;");
        default:
          break;
      }
    }
    return raw;
  };
  const Differential checks[] = {
      {"FoldCase", [](std::string_view t) { return FoldCase(t); },
       [](uint32_t cp) {
         return IcuUtf8(
             icu::UnicodeString(static_cast<UChar32>(cp)).foldCase());
       }},
      {"ToLower", [](std::string_view t) { return ToLower(t); },
       simple(u_tolower)},
      {"ToUpper", [](std::string_view t) { return ToUpper(t); },
       simple(u_toupper)},
      {"ToTitle", [](std::string_view t) { return ToTitle(t); },
       simple(u_totitle)},
      {"ToLowerWithWidth",
       [](std::string_view t) { return ToLowerWithWidth(t, false, nullptr); },
       [](uint32_t cp) {
         std::string raw;
         // A full-width letter goes to its ASCII form and is then lowered, so U+FF21 gives "a";
         // everything else uses u_tolower.
         if (IsFullWidthAlnum(cp) && RawDecomposition(cp, U_DT_WIDE, &raw))
           return AsciiLower(raw);
         return Encode(
             static_cast<uint32_t>(u_tolower(static_cast<UChar32>(cp))));
       }},
      {"ToLowerWithWidth kana",
       [](std::string_view t) { return ToLowerWithWidth(t, true, nullptr); },
       [](uint32_t cp) {
         std::string raw;
         if (IsFullWidthAlnum(cp) && RawDecomposition(cp, U_DT_WIDE, &raw))
           return AsciiLower(raw);
         // Each half-width kana is followed by a space in the check, so here it maps alone to its
         // narrow decomposition.
         if (cp >= 0xFF65 && cp <= 0xFF9F &&
             RawDecomposition(cp, U_DT_NARROW, &raw))
           return raw;
         return Encode(
             static_cast<uint32_t>(u_tolower(static_cast<UChar32>(cp))));
       }},
      {"ToHalfWidth plain",
       [](std::string_view t) { return ToHalfWidth(t, true); },
       [half](uint32_t cp) { return half(cp, true); }},
      {"ToHalfWidth markup",
       [](std::string_view t) { return ToHalfWidth(t, false); },
       [half](uint32_t cp) { return half(cp, false); }},
      {"ToHalfWidthAlnum",
       [](std::string_view t) { return ToHalfWidthAlnum(t); },
       [](uint32_t cp) {
         std::string raw;
         if (IsFullWidthAlnum(cp) && RawDecomposition(cp, U_DT_WIDE, &raw))
           return raw;
         return Encode(cp);
       }},
      {"ToHalfWidthKana", [](std::string_view t) { return ToHalfWidthKana(t); },
       [](uint32_t cp) { return IcuHalfWidthKana(cp); }},
  };

  // Code points in blocks of 4096, each followed by a space so that no sound
  // mark merges with its neighbour; a block that differs is checked one code
  // point at a time to name the culprits.
  for (const Differential& check : checks) {
    // Failures are capped at 10 per check, across all blocks, so that a broken converter does not
    // flood the output.
    int failures = 0;
    for (size_t begin = 0; begin < assigned.size() && failures < 10;
         begin += 4096) {
      // With about 270000 code points this is roughly 67 block conversions per check, instead of
      // one call per code point.
      const size_t end = std::min(assigned.size(), begin + 4096);
      std::string in, want;
      for (size_t i = begin; i < end; ++i) {
        in += Encode(assigned[i]) + ' ';
        want += check.expect(assigned[i]) + ' ';
      }
      // A matching block costs a single comparison; only a differing block pays for the
      // per-code-point pass.
      if (check.convert(in) == want) continue;
      for (size_t i = begin; i < end && failures < 10; ++i) {
        // Converted alone, without the trailing space, so the message names the code point
        // exactly.
        const std::string got = check.convert(Encode(assigned[i]));
        const std::string expected = check.expect(assigned[i]);
        if (got != expected) {
          ADD_FAILURE() << check.what << " of U+" << std::hex << assigned[i]
                        << ": got " << testing::PrintToString(got) << ", ICU "
                        << testing::PrintToString(expected);
          ++failures;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quarn
