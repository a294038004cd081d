// Fuzz entry point of the UTF-8 scans, copies and conversions. The first
// input byte picks the group (low bit) and the chunk sizes of the Cord form;
// the rest is the text, scanned in place (so that a read past its end shows
// under ASan):
//   0  validity checks, spans and copies, against a plain decoder written
//      from the definition of UTF-8, and the boundary helpers;
//   1  the case and width conversions of the text made valid: their output
//      is valid UTF-8 and the buffer forms stay inside their buffers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "absl/strings/cord.h"
#include "testing/fuzz/fuzz_check.h"
#include "util/unilib.h"
#include "util/utf8_machines.h"
#include "util/utf8_reference_test_util.h"
#include "util/utf8statetable.h"

namespace {

using quarn::testing_utf8::ReferenceSpan;

// The text with `replace` over every byte at which the reference span stops.
std::string ReferenceRepair(std::string_view text, bool interchange,
                            char replace) {
  std::string out(text);
  size_t at = 0;
  while (at < out.size()) {
    at += static_cast<size_t>(
        ReferenceSpan(std::string_view(out).substr(at), interchange));
    if (at < out.size()) out[at++] = replace;
  }
  return out;
}

void CheckScansAndCopies(std::string_view text, unsigned chunk_seed) {
  const int n = static_cast<int>(text.size());
  const int structural = ReferenceSpan(text, false);
  const int interchange = ReferenceSpan(text, true);
  QUARN_FUZZ_CHECK(quarn::SpanStructurallyValid(text.data(), n) == structural,
                   "SpanStructurallyValid is the longest valid prefix");
  QUARN_FUZZ_CHECK(quarn::internal::SpanStructurallyValidPortable(
                       text.data(), n) == structural,
                   "the portable scan agrees");
  int consumed = -1;
  quarn::GenericScanFastAscii(&quarn::internal::kStructuralMachine, text.data(),
                              n, &consumed);
  QUARN_FUZZ_CHECK(consumed == structural, "the machine scan agrees");
  QUARN_FUZZ_CHECK(
      quarn::IsStructurallyValid(text.data(), n) == (structural == n),
      "IsStructurallyValid");
  QUARN_FUZZ_CHECK(quarn::SpanInterchangeValid(text.data(), n) == interchange,
                   "SpanInterchangeValid is the longest valid prefix");
  QUARN_FUZZ_CHECK(
      quarn::IsInterchangeValid(text.data(), n) == (interchange == n),
      "IsInterchangeValid");

  const std::string repaired = ReferenceRepair(text, false, '?');
  QUARN_FUZZ_CHECK(quarn::StructurallyValidCopy(text, '?') == repaired,
                   "StructurallyValidCopy replaces each invalid byte");
  QUARN_FUZZ_CHECK(quarn::InterchangeValidCopy(text, ' ') ==
                       ReferenceRepair(text, true, ' '),
                   "InterchangeValidCopy replaces each invalid byte");
  std::string in_place(text);
  quarn::ReplaceStructurallyInvalid(in_place.data(), n, in_place.data(), '?');
  QUARN_FUZZ_CHECK(in_place == repaired, "the copy works in place");
  if (n > 1) {
    // Overlapping, one byte ahead.
    std::string shifted = " " + std::string(text);
    quarn::ReplaceStructurallyInvalid(shifted.data() + 1, n, shifted.data(),
                                      '?');
    QUARN_FUZZ_CHECK(shifted.substr(0, n) == repaired,
                     "the copy works on overlapping buffers");
  }

  absl::Cord cord;
  uint32_t random = chunk_seed * 2654435761u + 1;
  for (size_t at = 0; at < text.size();) {
    random = random * 1103515245u + 12345u;
    const size_t size = 1 + (random >> 16) % 7;
    const std::string_view piece = text.substr(at, size);
    cord.Append(absl::string_view(piece.data(), piece.size()));
    at += size;
  }
  QUARN_FUZZ_CHECK(quarn::IsStructurallyValid(cord) == (structural == n),
                   "a text in chunks is valid as a whole");

  const std::string_view trimmed = quarn::TrimPartialCharacters(text);
  QUARN_FUZZ_CHECK(
      trimmed.data() >= text.data() &&
          trimmed.data() + trimmed.size() <= text.data() + text.size(),
      "TrimPartialCharacters stays inside the text");
  const int prefix = quarn::CompleteCharsPrefixLength(text.data(), n);
  QUARN_FUZZ_CHECK(prefix >= 0 && prefix <= n,
                   "CompleteCharsPrefixLength stays inside the text");
  if (structural == n) {
    QUARN_FUZZ_CHECK(prefix == n && trimmed == text,
                     "a valid text has no partial character");
  }
  uint32_t codepoint;
  QUARN_FUZZ_CHECK(quarn::StartsWithValidCodepoint(text.data(), n) ==
                       (quarn::testing_utf8::ReferenceDecode(
                            reinterpret_cast<const uint8_t*>(text.data()), n,
                            &codepoint) > 0),
                   "StartsWithValidCodepoint");
  QUARN_FUZZ_CHECK(quarn::SpanInterchangeValidAscii(text.data(), n) <= n,
                   "SpanInterchangeValidAscii stays inside the text");
  quarn::IsInterchangeValidLatin1(text.data(), n);
}

void CheckConversions(std::string_view raw) {
  const std::string text = quarn::StructurallyValidCopy(raw, '?');
  const std::string outputs[] = {quarn::FoldCase(text),
                                 quarn::ToLower(text),
                                 quarn::ToUpper(text),
                                 quarn::ToTitle(text),
                                 quarn::ToLowerWithWidth(text, true, nullptr),
                                 quarn::ToHalfWidth(text, true),
                                 quarn::ToHalfWidthAlnum(text),
                                 quarn::ToHalfWidthKana(text),
                                 quarn::EscapeUnicode(text)};
  for (const std::string& out : outputs) {
    QUARN_FUZZ_CHECK(quarn::IsStructurallyValid(out),
                     "a conversion gives valid UTF-8");
  }
  QUARN_FUZZ_CHECK(quarn::FoldCase(outputs[0]) == outputs[0],
                   "case folding is idempotent");
  QUARN_FUZZ_CHECK(quarn::IsInterchangeValidAscii(outputs[8]),
                   "EscapeUnicode gives ASCII");

  // Buffer forms: the exact room in a block of its own, so that a write past
  // it shows under ASan; what they convert is a prefix of the string form.
  const int n = static_cast<int>(text.size());
  for (int extra : {0, 3}) {
    std::string dst(static_cast<size_t>(n + extra), '\0');
    int consumed = -1;
    int filled = -1;
    quarn::ToLower(text.data(), n, dst.data(), n + extra, &consumed, &filled,
                   nullptr);
    QUARN_FUZZ_CHECK(
        consumed >= 0 && consumed <= n && filled >= 0 && filled <= n + extra,
        "ToLower counts stay inside the buffers");
    QUARN_FUZZ_CHECK(
        outputs[1].compare(0, static_cast<size_t>(filled), dst.data(),
                           static_cast<size_t>(filled)) == 0,
        "ToLower's buffer form gives a prefix of the string form");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1,
                              size - 1);
  if ((data[0] & 1) == 0) {
    CheckScansAndCopies(text, data[0]);
  } else {
    CheckConversions(text);
  }
  return 0;
}
