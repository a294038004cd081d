/*
 * Validates and repairs UTF-8. Structural checks rest on SpanStructurallyValid and interchange
 * checks on GenericScan with kInterchangeMachine; each span gives the length of the valid prefix.
 * The repairing copies first move the whole text to the destination, then ReplaceInvalid
 * overwrites the byte at which the span stops and rescans from the next byte, so the length never
 * changes. The Cord check carries a cut character from one chunk to the next. The boundary helpers
 * take character lengths from the lead-byte table and walk back over continuation bytes.
 */
#include "util/unilib.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "absl/strings/cord.h"
#include "absl/strings/escaping.h"
#include "absl/strings/string_view.h"
#include "base/check.h"
#include "base/logging.h"
#include "util/utf8_internal.h"
#include "util/utf8_machines.h"

namespace quarn {
namespace {

using internal::IsContinuationByte;
using internal::kInterchangeMachine;
using internal::kUtf8LeadByteLength;
using internal::Length;

// The table is indexed by the high four bits, so every byte that shares them gets the same length.
int LeadByteLength(uint8_t c) { return kUtf8LeadByteLength[c >> 4]; }

// Writes `replace_char` over every byte of `text` at which `span` stops.
template <typename SpanFn>
void ReplaceInvalid(char* text, int length, char replace_char, SpanFn span) {
  // Each round advances at least one byte. For "a" FF "b", the span stops at 1, the FF is
  // overwritten, and the scan resumes at "b", covers it all and ends the loop.
  while (length > 0) {
    const int valid = span(text, length);
    if (valid >= length) return;
    text[valid] = replace_char;
    text += valid + 1;
    length -= valid + 1;
  }
}

}  // namespace

// Every conversion of unilib_convert.cc logs its invalid input from here.
void internal::LogInvalidUtf8(const char* text, int length) {
  LOG(ERROR) << "Invalid UTF-8: "
             << absl::CHexEscape(
                    absl::string_view(text, static_cast<size_t>(length)));
}

int SpanStructurallyValid(std::string_view text) {
  return SpanStructurallyValid(text.data(), Length(text));
}

bool IsStructurallyValid(const char* text, int length) {
  return SpanStructurallyValid(text, length) == length;
}

bool IsStructurallyValid(std::string_view text) {
  return IsStructurallyValid(text.data(), Length(text));
}

bool IsStructurallyValid(const absl::Cord& text) {
  // At most 3 bytes of a character cut by a chunk boundary are carried into
  // the next chunk; a longer tail that fails to scan is invalid for good. The
  // carry and the start of the next chunk are joined in a small buffer, just
  // far enough to finish the carried character, so nothing is allocated.
  char carry[3];
  int carry_length = 0;
  for (absl::string_view chunk : text.Chunks()) {
    const char* data = chunk.data();
    const int size = static_cast<int>(chunk.size());
    int offset = 0;  // where the scan of this chunk resumes
    // The carried bytes and up to four bytes of the chunk are scanned together, which is enough to
    // finish any carried character.
    if (carry_length > 0) {
      char joined[3 + 4];
      const int take = size < 4 ? size : 4;
      std::memcpy(joined, carry, static_cast<size_t>(carry_length));
      std::memcpy(joined + carry_length, data, static_cast<size_t>(take));
      const int valid = SpanStructurallyValid(joined, carry_length + take);
      if (valid < carry_length) {
        // The carried bytes still fail. When the rest fits the carry, the
        // chunk was shorter than 3 bytes and `joined` holds all of it.
        const int rest = carry_length + size - valid;
        if (rest > 3) return false;
        std::memmove(carry, joined + valid, static_cast<size_t>(rest));
        carry_length = rest;
        continue;
      }
      // The joined scan ends on a character boundary inside the chunk. For a carry of E2 82 and a
      // chunk starting with AC, valid is at least 3 and this chunk resumes at offset 1.
      offset = valid - carry_length;  // a character boundary of the chunk
    }
    // The unscanned tail of this chunk. A cut character leaves at most three bytes, so a longer
    // tail must hold a bad byte. A short bad tail is carried as well and is refused on a later
    // chunk or at the end.
    const int rest =
        size - offset - SpanStructurallyValid(data + offset, size - offset);
    if (rest > 3) return false;
    std::memcpy(carry, data + size - rest, static_cast<size_t>(rest));
    carry_length = rest;
  }
  // A carry left after the last chunk is an unfinished or bad character. An empty Cord has no
  // chunks and is valid.
  return carry_length == 0;
}

char* ReplaceStructurallyInvalid(const char* src, int length, char* dst,
                                 char replace_char) {
  if (length <= 0) return dst;
  if (src != dst) std::memmove(dst, src, static_cast<size_t>(length));
  ReplaceInvalid(dst, length, replace_char, [](const char* p, int n) {
    return SpanStructurallyValid(p, n);
  });
  return dst;
}

int CopyStructurallyValid(const char* src, int src_bytes, char replace_char,
                          char* dst, int dst_bytes) {
  CHECK_GE(dst_bytes, src_bytes);
  CHECK(replace_char >= 0x20 && replace_char <= 0x7E);
  ReplaceStructurallyInvalid(src, src_bytes, dst, replace_char);
  return src_bytes;
}

std::string StructurallyValidCopy(std::string_view text, char replace_char) {
  std::string out(text.size(), '\0');
  CopyStructurallyValid(text.data(), Length(text), replace_char, out.data(),
                        Length(out));
  return out;
}

void FixStructurallyInvalidInPlace(std::string* text, char replace_char) {
  if (text == nullptr || text->empty()) return;
  CopyStructurallyValid(text->data(), Length(*text), replace_char, text->data(),
                        Length(*text));
}

std::string_view EnsureStructurallyValid(std::string_view text,
                                         std::string* scratch,
                                         char replace_char) {
  // Only the text from the first bad byte on is repaired. The valid prefix ends on a character
  // boundary, so scanning from there finds the same bad bytes. For "ab" FF, valid is 2 and scratch
  // becomes "ab?" when '?' is the replacement.
  const int valid = SpanStructurallyValid(text);
  if (valid == Length(text)) return text;
  scratch->assign(text.data(), text.size());
  CopyStructurallyValid(scratch->data() + valid, Length(*scratch) - valid,
                        replace_char, scratch->data() + valid,
                        Length(*scratch) - valid);
  return *scratch;
}

int SpanInterchangeValid(const char* text, int length) {
  int consumed = 0;
  // Only the count GenericScan leaves in consumed is used; its exit code is dropped.
  GenericScan(&kInterchangeMachine, text, length, &consumed);
  return consumed;
}

int SpanInterchangeValid(std::string_view text) {
  return SpanInterchangeValid(text.data(), Length(text));
}

bool IsInterchangeValid(const char* text, int length) {
  // A negative length counts as empty, which is true only when the span is 0.
  return SpanInterchangeValid(text, length) == (length > 0 ? length : 0);
}

bool IsInterchangeValid(std::string_view text) {
  return IsInterchangeValid(text.data(), Length(text));
}

int CopyInterchangeValid(const char* src, int src_bytes, char replace_char,
                         char* dst, int dst_bytes) {
  CHECK_GE(dst_bytes, src_bytes);
  CHECK(replace_char >= 0x20 && replace_char <= 0x7E);
  if (src_bytes <= 0) return src_bytes;
  if (src != dst) std::memmove(dst, src, static_cast<size_t>(src_bytes));
  ReplaceInvalid(dst, src_bytes, replace_char, [](const char* p, int n) {
    return SpanInterchangeValid(p, n);
  });
  return src_bytes;
}

std::string InterchangeValidCopy(std::string_view text, char replace_char) {
  std::string out(text.size(), '\0');
  CopyInterchangeValid(text.data(), Length(text), replace_char, out.data(),
                       Length(out));
  return out;
}

bool IsInterchangeValidCodepoint(Rune codepoint) {
  const uint32_t v = static_cast<uint32_t>(codepoint);  // negatives fail below
  // Below 0x20, the same table that IsInterchangeValidLatin1 uses decides.
  if (v < 0x20) return internal::kLatin1InterchangeValid[v] != 0;
  if (v < 0x7F) return true;
  if (v < 0xA0) return false;
  if (v < 0xD800) return true;
  if (v < 0xE000 || v > 0x10FFFF) return false;
  if (v < 0xFDD0) return true;
  // From 0xFDD0 on, 0xFDD0 to 0xFDEF fail, and so does every value whose low 16 bits are FFFE or
  // FFFF. For example, 0x1FFFF & 0xFFFE is 0xFFFE.
  return v >= 0xFDF0 && (v & 0xFFFE) != 0xFFFE;
}

bool IsInterchangeValidLatin1(const char* text, int length) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  for (int i = 0; i < length; ++i) {
    if (internal::kLatin1InterchangeValid[p[i]] == 0) return false;
  }
  return true;
}

bool IsInterchangeValidLatin1(std::string_view text) {
  return IsInterchangeValidLatin1(text.data(), Length(text));
}

int SpanInterchangeValidAscii(const char* text, int length) {
  if (length <= 0) return 0;
  const Utf8StateMachine& st = kInterchangeMachine;
  const uint8_t* const begin = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* const limit = begin + length;
  const uint8_t* p = begin;
  // Eight bytes per round while neither 32-bit half sets a lane's top bit after the machine's
  // biases are applied. The byte loop then resumes at the first group that trips this test and
  // stops at the first byte whose fast_flags entry is nonzero.
  while (limit - p >= 8) {
    const uint32_t w0 = internal::Load32(p);
    const uint32_t w1 = internal::Load32(p + 4);
    if ((((w0 - st.fast_low_bias) | (w0 + st.fast_high_bias) |
          (w1 - st.fast_low_bias) | (w1 + st.fast_high_bias)) &
         0x80808080u) != 0) {
      break;  // the flags below decide, byte by byte
    }
    p += 8;
  }
  while (p < limit && st.fast_flags[*p] == 0) ++p;
  return static_cast<int>(p - begin);
}

int SpanInterchangeValidAscii(std::string_view text) {
  return SpanInterchangeValidAscii(text.data(), Length(text));
}

bool IsInterchangeValidAscii(const char* text, int length) {
  return SpanInterchangeValidAscii(text, length) == (length > 0 ? length : 0);
}

bool IsInterchangeValidAscii(std::string_view text) {
  return IsInterchangeValidAscii(text.data(), Length(text));
}

bool StartsWithValidCodepoint(const char* text, int length) {
  if (length <= 0) return false;
  Rune rune;
  int used;
  if (!IsValidCharNToRune(text, length, &rune, &used)) return false;
  // CharNToRune returns surrogates as they are, so ED A0 80 passes IsValidCharNToRune as 0xD800
  // and is refused here.
  return rune < 0xD800 || (rune >= 0xE000 && rune <= kMaxRune);
}

bool StartsWithValidCodepoint(std::string_view text) {
  return StartsWithValidCodepoint(text.data(), Length(text));
}

int CompleteCharsPrefixLength(const char* text, int length) {
  if (length < 1) return 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  if (p[length - 1] < 0x80) return length;
  int i = length - 1;
  while (i > 0 && IsContinuationByte(p[i])) --i;
  if (IsContinuationByte(p[i])) return 0;  // nothing but continuation bytes
  const int n = LeadByteLength(p[i]);
  // If the lead announces more bytes than remain, the cut falls before it. Otherwise the cut falls
  // just after its announced length, which drops any stray continuation bytes that follow.
  return i + n <= length ? i + n : i;
}

int CompleteCharsPrefixLength(std::string_view text) {
  return CompleteCharsPrefixLength(text.data(), Length(text));
}

bool SameCharacter(const char* a, const char* b) {
  const int n = LeadByteLength(static_cast<uint8_t>(a[0]));
  return std::memcmp(a, b, static_cast<size_t>(n)) == 0;
}

std::string_view TrimPartialCharacters(std::string_view text) {
  if (text.empty()) return text;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
  size_t end = text.size();
  if (!IsContinuationByte(p[0]) && p[end - 1] < 0x80) return text;
  if (p[end - 1] >= 0x80) {
    size_t i = end - 1;
    while (i > 0 && IsContinuationByte(p[i])) --i;
    // Only continuation bytes: the result is an empty view at the start.
    if (IsContinuationByte(p[i])) return text.substr(0, 0);
    const size_t n = static_cast<size_t>(LeadByteLength(p[i]));
    end = end - i < n ? i : i + n;
  }
  size_t begin = 0;
  while (begin < end && IsContinuationByte(p[begin])) ++begin;
  return text.substr(begin, end - begin);
}

}  // namespace quarn
