// Randomized test of the UTF-8 functions on arbitrary bytes: every function
// must accept any input without crashing or reading out of range (the
// sanitizer suite runs this too), and the validity functions must agree with
// the reference decoder on text that mixes good characters with bad bytes.
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "absl/strings/cord.h"
#include "gtest/gtest.h"
#include "util/rune.h"
#include "util/unicode_case_machines.h"
#include "util/unilib.h"
#include "util/utf8_machines.h"
#include "util/utf8_reference_test_util.h"

namespace quarn {
namespace {

using testing_utf8::ReferenceSpan;

// Text of up to 80 bytes: runs of ASCII, valid characters of every length
// and arbitrary bytes, so that both the 8-byte paths and the byte loops run.
std::string RandomText(std::mt19937& random) {
  std::string text;
  const int pieces = static_cast<int>(random() % 24);
  for (int i = 0; i < pieces; ++i) {
    switch (random() % 5) {
      case 0:
        text.append(random() % 12, static_cast<char>('a' + random() % 26));
        break;
      case 1:
        text += static_cast<char>(random());
        break;
      case 2: {
        uint32_t cp = random() % 0x110000;
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFE;
        text += testing_utf8::Encode(cp);
        break;
      }
      case 3:
        text += testing_utf8::Encode(0x80 + random() % 0x780);
        break;
      default:
        text += testing_utf8::Encode(0x800 + random() % 0xF000)
                    .substr(0, 1 + random() % 3);
        break;
    }
  }
  return text;
}

// The text with `replace` over every byte at which the reference span stops.
std::string ReferenceRepair(std::string text, bool interchange, char replace) {
  size_t i = 0;
  while (i < text.size()) {
    i += static_cast<size_t>(
        ReferenceSpan(std::string_view(text).substr(i), interchange));
    if (i < text.size()) text[i++] = replace;
  }
  return text;
}

TEST(Utf8Randomized, ValidityFunctionsAgreeWithTheReference) {
  std::mt19937 random(113);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    const std::string text = RandomText(random);
    const int n = static_cast<int>(text.size());
    SCOPED_TRACE(testing::PrintToString(text));

    ASSERT_EQ(SpanStructurallyValid(text), ReferenceSpan(text, false));
    ASSERT_EQ(internal::SpanStructurallyValidPortable(text.data(), n),
              ReferenceSpan(text, false));
    ASSERT_EQ(SpanInterchangeValid(text), ReferenceSpan(text, true));
    ASSERT_EQ(IsStructurallyValid(text), ReferenceSpan(text, false) == n);
    ASSERT_EQ(IsInterchangeValid(text), ReferenceSpan(text, true) == n);

    int consumed = -1;
    GenericScanFastAscii(&internal::kStructuralMachine, text.data(), n,
                         &consumed);
    ASSERT_EQ(consumed, ReferenceSpan(text, false));

    const std::string repaired = StructurallyValidCopy(text, '?');
    ASSERT_EQ(repaired, ReferenceRepair(text, false, '?'));
    ASSERT_TRUE(IsStructurallyValid(repaired));
    const std::string interchange = InterchangeValidCopy(text, ' ');
    ASSERT_EQ(interchange, ReferenceRepair(text, true, ' '));
    ASSERT_TRUE(IsInterchangeValid(interchange));

    // The same text in random chunks.
    absl::Cord cord;
    size_t at = 0;
    while (at < text.size()) {
      const size_t size = 1 + random() % 6;
      cord.Append(text.substr(at, size));
      at += size;
    }
    ASSERT_EQ(IsStructurallyValid(cord), IsStructurallyValid(text));

    // Boundary helpers stay inside the text and end on whole characters.
    const std::string_view trimmed = TrimPartialCharacters(text);
    ASSERT_GE(trimmed.data(), text.data());
    ASSERT_LE(trimmed.data() + trimmed.size(), text.data() + text.size());
    const int prefix = CompleteCharsPrefixLength(text);
    ASSERT_GE(prefix, 0);
    ASSERT_LE(prefix, n);
    if (IsStructurallyValid(text)) {
      ASSERT_EQ(prefix, n);
      ASSERT_EQ(trimmed, text);
    }
    StartsWithValidCodepoint(text);
    IsInterchangeValidLatin1(text);
    ASSERT_LE(SpanInterchangeValidAscii(text), n);
    for (int i = 0; i < n; ++i) {
      Rune rune;
      const int used = CharNToRune(&rune, text.data() + i, n - i);
      ASSERT_LE(used, n - i);
      FullRune(text.data() + i, n - i);
    }
  }
}

// Long texts (the structural scan cuts them into pieces scanned side by
// side) with a few bytes overwritten, removed or inserted at random places.
TEST(Utf8Randomized, LongTextsAgreeWithTheReference) {
  std::mt19937 random(1113);
  for (int iteration = 0; iteration < 1500; ++iteration) {
    std::string text;
    const size_t size = 200 + random() % 3000;
    while (text.size() < size) {
      const uint32_t kind = random() % 4;
      uint32_t cp = kind == 0   ? 0x20 + random() % 0x5F
                    : kind == 1 ? 0x80 + random() % 0x780
                    : kind == 2 ? 0x800 + random() % 0xF800
                                : 0x10000 + random() % 0x100000;
      if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0x41;
      text += testing_utf8::Encode(cp);
    }
    const int edits = static_cast<int>(random() % 3);
    for (int i = 0; i < edits && !text.empty(); ++i) {
      const size_t at = random() % text.size();
      switch (random() % 3) {
        case 0:
          text[at] = static_cast<char>(random());
          break;
        case 1:
          text.erase(at, 1);
          break;
        default:
          text.insert(at, 1, static_cast<char>(0x80 + random() % 0x80));
          break;
      }
    }
    ASSERT_EQ(SpanStructurallyValid(text), ReferenceSpan(text, false))
        << "iteration " << iteration;
    ASSERT_EQ(internal::SpanStructurallyValidPortable(
                  text.data(), static_cast<int>(text.size())),
              ReferenceSpan(text, false))
        << "iteration " << iteration;
    ASSERT_EQ(SpanInterchangeValid(text), ReferenceSpan(text, true))
        << "iteration " << iteration;
  }
}

// Conversions on arbitrary bytes. Invalid input is logged once per call, so
// standard error is captured and dropped.
TEST(Utf8Randomized, ConversionsAcceptAnyBytes) {
  std::mt19937 random(116);
  const Utf8StateMachine* const replace_machines[] = {
      &internal::kFoldCaseMachine,       &internal::kToLowerMachine,
      &internal::kToLowerWidthMachine,   &internal::kToLowerWidthKanaMachine,
      &internal::kToTitleMachine,        &internal::kToUpperMachine,
      &internal::kToHalfWidthMachine,    &internal::kToHalfWidthAlnumMachine,
      &internal::kToHalfWidthKanaMachine};
  testing::internal::CaptureStderr();
  const int iterations = testing_utf8::kSanitized ? 1000 : 3000;
  for (int iteration = 0; iteration < iterations; ++iteration) {
    std::string text = RandomText(random);
    // Now and then a text from the converted ranges: kana, full width, Greek.
    if (iteration % 3 == 0) {
      for (int i = 0; i < 6; ++i) {
        const uint32_t bases[] = {0xFF00, 0x3000, 0x3080,
                                  0x0370, 0x1E00, 0xFB00};
        text += testing_utf8::Encode(bases[random() % 6] + random() % 0x100);
      }
    }
    const int n = static_cast<int>(text.size());
    SCOPED_TRACE(testing::PrintToString(text));

    const std::string outputs[] = {FoldCase(text),
                                   ToLower(text),
                                   ToUpper(text),
                                   ToTitle(text),
                                   ToLowerWithWidth(text, false, nullptr),
                                   ToLowerWithWidth(text, true, nullptr),
                                   ToHalfWidth(text, true),
                                   ToHalfWidth(text, false),
                                   ToHalfWidthAlnum(text),
                                   ToHalfWidthKana(text),
                                   EscapeUnicode(text)};
    for (const std::string& out : outputs)
      ASSERT_TRUE(IsStructurallyValid(out));
    ASSERT_EQ(FoldCase(outputs[0]), outputs[0]);  // folding is idempotent
    ASSERT_TRUE(IsInterchangeValidAscii(outputs[10]));
    std::string counted;
    ToLowerWidthFoldCount(text, &counted);
    ASSERT_EQ(counted, outputs[5]);

    // Buffer forms with a random output size: never past either end, and
    // what they did convert is a prefix of the string form.
    const int room = n + static_cast<int>(random() % 16);
    std::string dst(static_cast<size_t>(room), '\0');
    int consumed = -1, filled = -1;
    ToLower(text.data(), n, dst.data(), room, &consumed, &filled, nullptr);
    ASSERT_LE(consumed, n);
    ASSERT_LE(filled, room);
    ASSERT_EQ(outputs[1].compare(0, static_cast<size_t>(filled), dst, 0,
                                 static_cast<size_t>(filled)),
              0);
    ToHalfWidth(text.data(), n, dst.data(), room, false, &consumed, &filled);
    ASSERT_LE(filled, room);
    ASSERT_EQ(outputs[7].compare(0, static_cast<size_t>(filled), dst, 0,
                                 static_cast<size_t>(filled)),
              0);
    const int small = static_cast<int>(random() % (n + 1));
    EscapeUnicode(text.data(), n, dst.data(), small, &consumed, &filled);
    ASSERT_LE(filled, small);
    ASSERT_EQ(outputs[10].compare(0, static_cast<size_t>(filled), dst, 0,
                                  static_cast<size_t>(filled)),
              0);

    // The engine itself on raw bytes, valid or not.
    for (const Utf8StateMachine* machine : replace_machines) {
      const int out_room = n + static_cast<int>(random() % 40);
      std::string out(static_cast<size_t>(out_room), '\0');
      int changed = -1;
      icu::Edits edits;
      GenericReplaceAll(machine, text.data(), n, out.data(), out_room,
                        random() % 2 == 0, &consumed, &filled, &changed,
                        &edits);
      ASSERT_LE(consumed, n);
      ASSERT_LE(filled, out_room);
      ASSERT_GE(changed, 0);
      ASSERT_EQ(edits.lengthDelta(), filled - consumed);
    }
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace quarn
