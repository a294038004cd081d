#include "util/unilib.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "absl/strings/cord.h"
#include "absl/strings/escaping.h"
#include "absl/strings/string_view.h"
#include "base/check.h"
#include "base/logging.h"
#include "util/unicode_case_machines.h"
#include "util/utf8_internal.h"
#include "util/utf8_machines.h"

namespace quarn {
namespace {

using internal::IsContinuationByte;
using internal::kInterchangeMachine;
using internal::kStructuralMachine;
using internal::kUtf8LeadByteLength;

int Length(std::string_view text) { return static_cast<int>(text.size()); }

int LeadByteLength(uint8_t c) { return kUtf8LeadByteLength[c >> 4]; }

// Writes `replace_char` over every byte of `text` at which `span` stops.
template <typename SpanFn>
void ReplaceInvalid(char* text, int length, char replace_char, SpanFn span) {
  while (length > 0) {
    const int valid = span(text, length);
    if (valid >= length) return;
    text[valid] = replace_char;
    text += valid + 1;
    length -= valid + 1;
  }
}

}  // namespace

namespace {

// The exact end of the valid prefix, scanned with the byte table from the
// character boundary at or before `block`; `state` is the shift DFA's state
// at `block` (0: between characters). Everything before `block` is valid.
int ExactStructuralSpan(const uint8_t* begin, const uint8_t* limit,
                        const uint8_t* block, uint64_t state) {
  const uint8_t* from = block;
  if (state != 0 && block > begin) {
    from = block - 1;
    while (from > begin && IsContinuationByte(*from)) --from;
  }
  int consumed = 0;
  GenericScanFastAscii(&kStructuralMachine, reinterpret_cast<const char*>(from),
                       static_cast<int>(limit - from), &consumed);
  return static_cast<int>(from - begin) + consumed;
}

}  // namespace

namespace {

constexpr int kBlock = 16;
constexpr int kChains = 4;

// One step of the shift DFA.
inline uint64_t Step(uint64_t state, uint8_t byte) {
  return internal::kStructuralShiftTable[byte] >> (state & 63);
}

// Scans [p, end) from `state` (the text before `p` is valid). Returns the
// length of the valid prefix of the whole text [begin, limit) when it ends
// before `end`, else end - begin (and then `end` lies between characters).
int ScanStructural(const uint8_t* begin, const uint8_t* end,
                   const uint8_t* limit, const uint8_t* p, uint64_t state) {
  for (;;) {
    if (state == 0) p = internal::SkipAscii(p, end);
    if (end - p < kBlock) break;
    const uint64_t before = state;
    for (int i = 0; i < kBlock; ++i) state = Step(state, p[i]);
    state &= 63;
    if (state == internal::kStructuralShiftErrorState) {
      return ExactStructuralSpan(begin, limit, p, before);
    }
    p += kBlock;
  }
  const uint8_t* const tail = p;
  const uint64_t before = state;
  while (p < end) state = Step(state, *p++);
  if ((state & 63) != 0) return ExactStructuralSpan(begin, limit, tail, before);
  return static_cast<int>(end - begin);
}

// SpanStructurallyValid after its ASCII prefix, from `p` on.
//
// The rest goes through the shift DFA (the structural machine in another
// encoding) 16 bytes at a time without a branch; only a block that ends in
// the error state, or input that ends inside a character, is looked at again
// with the byte table. A step waits on the one before, so a long text is cut
// into four pieces scanned side by side, each cut placed before a byte that
// is not a continuation byte: where the text before it is valid, that byte
// starts a character, so each piece can start between characters.
int SpanStructuralPortable(const uint8_t* begin, const uint8_t* limit,
                           const uint8_t* p) {
  const uint8_t* start[kChains];
  const uint8_t* end[kChains];
  const int64_t piece = (limit - p) / kChains;
  bool split = piece >= 128;
  start[0] = p;
  for (int k = 1; k < kChains && split; ++k) {
    const uint8_t* cut = p + k * piece;
    for (int i = 0; i < 3 && IsContinuationByte(*cut); ++i) ++cut;
    split = !IsContinuationByte(*cut);
    start[k] = end[k - 1] = cut;
  }
  if (!split) return ScanStructural(begin, limit, limit, p, 0);
  end[kChains - 1] = limit;

  // Four chains in plain variables, so that they stay in registers.
  const uint8_t *p0 = start[0], *p1 = start[1], *p2 = start[2], *p3 = start[3];
  uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  while (end[0] - p0 >= kBlock && end[1] - p1 >= kBlock && end[2] - p2 >= kBlock &&
         end[3] - p3 >= kBlock) {
    if ((s0 | s1 | s2 | s3) == 0 &&
        ((internal::Load64(p0) | internal::Load64(p0 + 8) | internal::Load64(p1) |
          internal::Load64(p1 + 8) | internal::Load64(p2) | internal::Load64(p2 + 8) |
          internal::Load64(p3) | internal::Load64(p3 + 8)) &
         0x8080808080808080ull) == 0) {
      p0 += kBlock, p1 += kBlock, p2 += kBlock, p3 += kBlock;  // all ASCII
      continue;
    }
    uint64_t n0 = s0, n1 = s1, n2 = s2, n3 = s3;
    for (int i = 0; i < kBlock; ++i) {
      n0 = Step(n0, p0[i]);
      n1 = Step(n1, p1[i]);
      n2 = Step(n2, p2[i]);
      n3 = Step(n3, p3[i]);
    }
    n0 &= 63, n1 &= 63, n2 &= 63, n3 &= 63;
    // An error is located by the scans below, from this block on.
    constexpr uint64_t kError = internal::kStructuralShiftErrorState;
    if (n0 == kError || n1 == kError || n2 == kError || n3 == kError) break;
    s0 = n0, s1 = n1, s2 = n2, s3 = n3;
    p0 += kBlock, p1 += kBlock, p2 += kBlock, p3 += kBlock;
  }
  const uint8_t* const from[kChains] = {p0, p1, p2, p3};
  const uint64_t state[kChains] = {s0, s1, s2, s3};
  for (int k = 0; k < kChains; ++k) {
    const int valid = ScanStructural(begin, end[k], limit, from[k], state[k]);
    if (valid < end[k] - begin) return valid;
  }
  return static_cast<int>(limit - begin);
}

#if defined(__x86_64__)
// SSSE3 form: 16 bytes at a time by three nibble-table look-ups that flag
// every byte pair that cannot occur in well-formed UTF-8, plus a check that
// the bytes two and three after a 3- and 4-byte lead byte are continuation
// bytes (the lookup method of Keiser and Lemire, "Validating UTF-8 In Less
// Than One Instruction Per Byte", 2021). It only decides whether a block is
// valid; where it is not, the byte table finds the exact stop.
__attribute__((target("ssse3"))) int SpanStructuralSsse3(const uint8_t* begin,
                                                         const uint8_t* limit,
                                                         const uint8_t* p) {
  // One bit per kind of error; a byte pair is bad when the bit is set in all
  // three look-ups (first byte's high and low nibble, second byte's high).
  constexpr uint8_t kTooShort = 1 << 0;     // lead byte not followed by a continuation
  constexpr uint8_t kTooLong = 1 << 1;      // ASCII followed by a continuation
  constexpr uint8_t kOverlong3 = 1 << 2;    // E0 80..9F
  constexpr uint8_t kTooLarge = 1 << 3;     // F4 90..BF, F5..FF
  constexpr uint8_t kSurrogate = 1 << 4;    // ED A0..BF
  constexpr uint8_t kOverlong2 = 1 << 5;    // C0, C1
  constexpr uint8_t kTooLarge1000 = 1 << 6; // F5..FF 80..8F
  constexpr uint8_t kOverlong4 = 1 << 6;    // F0 80..8F
  constexpr uint8_t kTwoConts = 1 << 7;     // continuation after continuation
  constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;
  auto table = [](std::initializer_list<uint8_t> v) {
    alignas(16) uint8_t bytes[16];
    std::copy(v.begin(), v.end(), bytes);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
  };
  const __m128i first_high = table({
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
      kTwoConts, kTwoConts, kTwoConts, kTwoConts,
      kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
      kTooShort | kTooLarge | kTooLarge1000 | kOverlong4});
  const uint8_t large = kCarry | kTooLarge | kTooLarge1000;
  const __m128i first_low = table({
      kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
      kCarry | kTooLarge, large, large, large, large, large, large, large, large,
      large | kSurrogate, large, large});
  const uint8_t cont = kTooLong | kOverlong2 | kTwoConts;
  const __m128i second_high = table({
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
      cont | kOverlong3 | kTooLarge1000 | kOverlong4, cont | kOverlong3 | kTooLarge,
      cont | kSurrogate | kTooLarge, cont | kSurrogate | kTooLarge,
      kTooShort, kTooShort, kTooShort, kTooShort});
  // Lead bytes in the last three places whose character the block cuts off.
  const __m128i incomplete_above = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                 -1, -1, static_cast<char>(0xF0 - 1),
                                                 static_cast<char>(0xE0 - 1),
                                                 static_cast<char>(0xC0 - 1));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  __m128i previous = _mm_setzero_si128();  // the byte before `p` is ASCII
  __m128i incomplete = _mm_setzero_si128();
  for (;;) {
    const uint8_t* const block = p;
    const bool last = limit - p < 16;
    __m128i input;
    if (!last) {
      input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    } else {
      // Spaces after the end: a character cut off there is too short.
      uint8_t padded[16];
      std::memset(padded, ' ', sizeof(padded));
      std::memcpy(padded, p, static_cast<size_t>(limit - p));
      input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(padded));
    }
    __m128i error;
    if (_mm_movemask_epi8(input) == 0) {
      error = incomplete;
      incomplete = _mm_setzero_si128();
    } else {
      const __m128i prev1 = _mm_alignr_epi8(input, previous, 15);
      const __m128i pairs = _mm_and_si128(
          _mm_and_si128(
              _mm_shuffle_epi8(first_high, _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble)),
              _mm_shuffle_epi8(first_low, _mm_and_si128(prev1, nibble))),
          _mm_shuffle_epi8(second_high, _mm_and_si128(_mm_srli_epi16(input, 4), nibble)));
      // Bytes 2 and 3 after E0..FF and F0..FF must be continuation bytes:
      // bit 7 expected exactly where kTwoConts was flagged.
      const __m128i third = _mm_subs_epu8(_mm_alignr_epi8(input, previous, 14),
                                          _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
      const __m128i fourth = _mm_subs_epu8(_mm_alignr_epi8(input, previous, 13),
                                           _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
      const __m128i must_continue = _mm_and_si128(
          _mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
      error = _mm_xor_si128(must_continue, pairs);
      incomplete = _mm_subs_epu8(input, incomplete_above);
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) != 0xFFFF) {
      // Bad bytes in this block, or a character of the block before cut off.
      return ExactStructuralSpan(begin, limit, block, 1);
    }
    if (last) return static_cast<int>(limit - begin);
    previous = input;
    p += 16;
    if (p == limit) {
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(incomplete, _mm_setzero_si128())) != 0xFFFF) {
        return ExactStructuralSpan(begin, limit, p, 1);
      }
      return static_cast<int>(limit - begin);
    }
  }
}
#endif

using SpanStructuralFn = int (*)(const uint8_t*, const uint8_t*, const uint8_t*);

SpanStructuralFn ChooseSpanStructural() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("ssse3")) return SpanStructuralSsse3;
#endif
  return SpanStructuralPortable;
}

// ASCII is skipped a word at a time; the rest goes to the SSSE3 scan where
// the processor has it, else to the shift DFA.
int SpanStructurallyValidWith(const char* text, int length, SpanStructuralFn span) {
  if (length <= 0) return 0;
  const uint8_t* const begin = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* const limit = begin + length;
  const uint8_t* const p = internal::SkipAscii(begin, limit);
  if (p == limit) return length;
  return span(begin, limit, p);
}

}  // namespace

int internal::SpanStructurallyValidPortable(const char* text, int length) {
  return SpanStructurallyValidWith(text, length, SpanStructuralPortable);
}

int SpanStructurallyValid(const char* text, int length) {
  static const SpanStructuralFn span = ChooseSpanStructural();
  return SpanStructurallyValidWith(text, length, span);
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
      offset = valid - carry_length;  // a character boundary of the chunk
    }
    const int rest =
        size - offset - SpanStructurallyValid(data + offset, size - offset);
    if (rest > 3) return false;
    std::memcpy(carry, data + size - rest, static_cast<size_t>(rest));
    carry_length = rest;
  }
  return carry_length == 0;
}

char* ReplaceStructurallyInvalid(const char* src, int length, char* dst,
                                 char replace_char) {
  if (length <= 0) return dst;
  if (src != dst) std::memmove(dst, src, static_cast<size_t>(length));
  ReplaceInvalid(dst, length, replace_char,
                 [](const char* p, int n) { return SpanStructurallyValid(p, n); });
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
  CopyStructurallyValid(text->data(), Length(*text), replace_char,
                        text->data(), Length(*text));
}

std::string_view EnsureStructurallyValid(std::string_view text,
                                         std::string* scratch,
                                         char replace_char) {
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
  GenericScan(&kInterchangeMachine, text, length, &consumed);
  return consumed;
}

int SpanInterchangeValid(std::string_view text) {
  return SpanInterchangeValid(text.data(), Length(text));
}

bool IsInterchangeValid(const char* text, int length) {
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
  ReplaceInvalid(dst, src_bytes, replace_char,
                 [](const char* p, int n) { return SpanInterchangeValid(p, n); });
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
  if (v < 0x20) return internal::kLatin1InterchangeValid[v] != 0;
  if (v < 0x7F) return true;
  if (v < 0xA0) return false;
  if (v < 0xD800) return true;
  if (v < 0xE000 || v > 0x10FFFF) return false;
  if (v < 0xFDD0) return true;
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
    if (IsContinuationByte(p[i])) return text.substr(0, 0);
    const size_t n = static_cast<size_t>(LeadByteLength(p[i]));
    end = end - i < n ? i : i + n;
  }
  size_t begin = 0;
  while (begin < end && IsContinuationByte(p[begin])) ++begin;
  return text.substr(begin, end - begin);
}

// ---------------------------------------------------------------------------
// Case and width conversions.

namespace {

// A work buffer on the stack up to 256 bytes, else on the heap.
class ScratchBuffer {
 public:
  explicit ScratchBuffer(int size)
      : heap_(size > kStackSize ? new char[static_cast<size_t>(size)] : nullptr) {}
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;
  char* data() { return heap_ != nullptr ? heap_.get() : stack_; }

 private:
  static constexpr int kStackSize = 256;
  char stack_[kStackSize];
  std::unique_ptr<char[]> heap_;
};

// The one log line of every conversion that was handed invalid input.
void LogInvalidUtf8(const char* text, int length) {
  LOG(ERROR) << "Invalid UTF-8: "
             << absl::CHexEscape(absl::string_view(text, static_cast<size_t>(length)));
}

// Logs `text` and returns it with a space in place of each invalid byte.
std::string RepairWithSpaces(std::string_view text) {
  LogInvalidUtf8(text.data(), Length(text));
  return StructurallyValidCopy(text, ' ');
}

// The ASCII lower-case tables: the lowered byte and whether it changed.
struct AsciiLowerTables {
  uint8_t lower[128];
  uint8_t changes[128];
};

constexpr AsciiLowerTables MakeAsciiLowerTables() {
  AsciiLowerTables t{};
  for (int c = 0; c < 128; ++c) {
    const bool upper = c >= 'A' && c <= 'Z';
    t.lower[c] = static_cast<uint8_t>(upper ? c + ('a' - 'A') : c);
    t.changes[c] = upper ? 1 : 0;
  }
  return t;
}

constexpr AsciiLowerTables kAsciiLower = MakeAsciiLowerTables();

// Lowers the ASCII prefix of `src` into `dst`, four bytes at a time once the
// output is aligned. kExitOK when fewer than 4 bytes are left, else
// kExitDoAgain (there is more to do after a non-ASCII byte).
int LowerAsciiPrefix(const char* src_in, int src_length, char* dst_in,
                     int dst_length, int* bytes_done, int* chars_changed) {
  *bytes_done = 0;
  *chars_changed = 0;
  if (dst_length < src_length) return kExitDstSpaceFull;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(src_in);
  uint8_t* dst = reinterpret_cast<uint8_t*>(dst_in);
  int i = 0;
  int changed = 0;
  auto one = [&]() {
    const uint8_t c = src[i];
    dst[i] = kAsciiLower.lower[c];
    changed += kAsciiLower.changes[c];
    ++i;
  };
  while (i < src_length && src[i] < 0x80 &&
         (reinterpret_cast<uintptr_t>(dst + i) & 3) != 0) {
    one();
  }
  while (src_length - i >= 4) {
    const uint32_t w = internal::Load32(src + i);
    if ((w & 0x80808080u) != 0) break;
    if ((w & 0x20202020u) == 0x20202020u) {
      // Bit 0x20 in every byte: no upper-case letter among them.
      std::memcpy(dst + i, &w, sizeof(w));
      i += 4;
    } else {
      one(), one(), one(), one();
    }
  }
  while (i < src_length && src[i] < 0x80) one();
  *bytes_done = i;
  *chars_changed = changed;
  return src_length - i < 4 ? kExitOK : kExitDoAgain;
}

// FoldCaseSpan and ToLowerSpan: ASCII through the table, the rest through
// the machine, until the input is consumed or the machine stops.
int LowerSpanWith(const Utf8StateMachine* machine, const char* src,
                  int src_length, char* dst, int dst_length,
                  int* bytes_consumed, int* bytes_filled, int* chars_changed,
                  EditList* edits) {
  *bytes_consumed = 0;
  *bytes_filled = 0;
  *chars_changed = 0;
  int e = kExitOK;
  while (*bytes_consumed < src_length) {
    if (static_cast<uint8_t>(src[*bytes_consumed]) < 0x80) {
      int done = 0, changed = 0;
      e = LowerAsciiPrefix(src + *bytes_consumed, src_length - *bytes_consumed,
                           dst + *bytes_filled, dst_length - *bytes_filled,
                           &done, &changed);
      if (edits != nullptr && done > 0) edits->addUnchanged(done);
      *bytes_consumed += done;
      *bytes_filled += done;
      *chars_changed += changed;
      if (e == kExitDstSpaceFull || *bytes_consumed == src_length) break;
    }
    int consumed = 0, filled = 0, changed = 0;
    e = GenericReplace(machine, src + *bytes_consumed, src_length - *bytes_consumed,
                       dst + *bytes_filled, dst_length - *bytes_filled,
                       /*is_plain_text=*/false, &consumed, &filled, &changed, edits);
    *bytes_consumed += consumed;
    *bytes_filled += filled;
    *chars_changed += changed;
    if (e != kExitDoAgain) break;
  }
  if (*bytes_consumed == src_length && e == kExitDoAgain) e = kExitOK;
  return e;
}

// A string form of a case conversion: converts through a work buffer of
// n + n/16 + 8 bytes, growing it by half whenever the output runs short.
template <typename SpanFn>
std::string ConvertToString(std::string_view text, SpanFn span) {
  std::string result;
  const int n = Length(text);
  int size = n + n / 16 + 8;
  int done = 0;
  for (;;) {
    ScratchBuffer buffer(size);
    int consumed = 0, filled = 0;
    const int e = span(text.data() + done, n - done, buffer.data(), size,
                       &consumed, &filled);
    result.append(buffer.data(), static_cast<size_t>(filled));
    done += consumed;
    if (e != kExitDstSpaceFull) return result;
    size += size / 2;
  }
}

const Utf8StateMachine* LowerMachine(bool plain_lower, bool with_kana) {
  if (plain_lower) return &internal::kToLowerMachine;
  return with_kana ? &internal::kToLowerWidthKanaMachine
                   : &internal::kToLowerWidthMachine;
}

// Calls `convert(text, length)` on the input, or on a repaired copy of it
// after logging when it is not valid.
template <typename ConvertFn>
void WithValidInput(const char* src, int src_length, ConvertFn convert) {
  if (IsStructurallyValid(src, src_length)) {
    convert(src, src_length);
    return;
  }
  LogInvalidUtf8(src, src_length);
  ScratchBuffer copy(src_length);
  ReplaceStructurallyInvalid(src, src_length, copy.data(), ' ');
  convert(copy.data(), src_length);
}

}  // namespace

int FoldCaseSpan(const char* src, int src_length, char* dst, int dst_length,
                 int* bytes_consumed, int* bytes_filled, int* chars_changed) {
  return LowerSpanWith(&internal::kFoldCaseMachine, src, src_length, dst,
                       dst_length, bytes_consumed, bytes_filled, chars_changed,
                       nullptr);
}

int ToLowerSpan(const char* src, int src_length, char* dst, int dst_length,
                int* bytes_consumed, int* bytes_filled, int* chars_changed,
                bool plain_lower, bool with_kana, EditList* edits) {
  return LowerSpanWith(LowerMachine(plain_lower, with_kana), src, src_length,
                       dst, dst_length, bytes_consumed, bytes_filled,
                       chars_changed, edits);
}

// Upper and title case run to the end of the input like the lower forms: a
// machine that leaves its loop to let ASCII take a fast path must not end
// the conversion there.
int ToUpperSpan(const char* src, int src_length, char* dst, int dst_length,
                int* bytes_consumed, int* bytes_filled, int* chars_changed) {
  return GenericReplaceAll(&internal::kToUpperMachine, src, src_length, dst,
                           dst_length, /*is_plain_text=*/false, bytes_consumed,
                           bytes_filled, chars_changed, nullptr);
}

int ToTitleSpan(const char* src, int src_length, char* dst, int dst_length,
                int* bytes_consumed, int* bytes_filled, int* chars_changed) {
  return GenericReplaceAll(&internal::kToTitleMachine, src, src_length, dst,
                           dst_length, /*is_plain_text=*/false, bytes_consumed,
                           bytes_filled, chars_changed, nullptr);
}

void ConvertWithMachines(const char* src, int src_length, char* dst,
                         int dst_length, bool is_plain_text,
                         int* bytes_consumed, int* bytes_filled,
                         const Utf8StateMachine* scan_machine,
                         const Utf8StateMachine* replace_machine) {
  *bytes_consumed = 0;
  *bytes_filled = 0;
  WithValidInput(src, src_length, [&](const char* text, int length) {
    if (dst_length < length) return;
    int prefix = 0;
    GenericScan(scan_machine, text, length, &prefix);
    if (text != dst) std::memcpy(dst, text, static_cast<size_t>(prefix));
    *bytes_consumed = prefix;
    *bytes_filled = prefix;
    if (prefix == length) return;
    int consumed = 0, filled = 0, changed = 0;
    GenericReplaceAll(replace_machine, text + prefix, length - prefix,
                      dst + prefix, dst_length - prefix, is_plain_text,
                      &consumed, &filled, &changed, nullptr);
    *bytes_consumed += consumed;
    *bytes_filled += filled;
  });
}

void FoldCase(const char* src, int src_length, char* dst, int dst_length,
              int* bytes_consumed, int* bytes_filled) {
  WithValidInput(src, src_length, [&](const char* text, int length) {
    int changed = 0;
    FoldCaseSpan(text, length, dst, dst_length, bytes_consumed, bytes_filled,
                 &changed);
  });
}

void ToLower(const char* src, int src_length, char* dst, int dst_length,
             int* bytes_consumed, int* bytes_filled, EditList* edits) {
  WithValidInput(src, src_length, [&](const char* text, int length) {
    int changed = 0;
    ToLowerSpan(text, length, dst, dst_length, bytes_consumed, bytes_filled,
                &changed, /*plain_lower=*/true, /*with_kana=*/false, edits);
  });
}

void ToLowerWithWidth(const char* src, int src_length, bool with_kana,
                      char* dst, int dst_length, int* bytes_consumed,
                      int* bytes_filled, EditList* edits) {
  WithValidInput(src, src_length, [&](const char* text, int length) {
    int changed = 0;
    ToLowerSpan(text, length, dst, dst_length, bytes_consumed, bytes_filled,
                &changed, /*plain_lower=*/false, with_kana, edits);
  });
}

void ToUpper(const char* src, int src_length, char* dst, int dst_length,
             int* bytes_consumed, int* bytes_filled) {
  WithValidInput(src, src_length, [&](const char* text, int length) {
    int changed = 0;
    ToUpperSpan(text, length, dst, dst_length, bytes_consumed, bytes_filled,
                &changed);
  });
}

void ToHalfWidth(const char* src, int src_length, char* dst, int dst_length,
                 bool is_plain_text, int* bytes_consumed, int* bytes_filled) {
  ConvertWithMachines(src, src_length, dst, dst_length, is_plain_text,
                      bytes_consumed, bytes_filled,
                      &internal::kHalfWidthScanMachine,
                      &internal::kToHalfWidthMachine);
}

void ToHalfWidthAlnum(const char* src, int src_length, char* dst,
                      int dst_length, bool /*is_plain_text*/,
                      int* bytes_consumed, int* bytes_filled) {
  ConvertWithMachines(src, src_length, dst, dst_length, /*is_plain_text=*/true,
                      bytes_consumed, bytes_filled,
                      &internal::kHalfWidthAlnumScanMachine,
                      &internal::kToHalfWidthAlnumMachine);
}

void ToHalfWidthKana(const char* src, int src_length, char* dst,
                     int dst_length, bool /*is_plain_text*/,
                     int* bytes_consumed, int* bytes_filled) {
  ConvertWithMachines(src, src_length, dst, dst_length, /*is_plain_text=*/true,
                      bytes_consumed, bytes_filled,
                      &internal::kHalfWidthKanaScanMachine,
                      &internal::kToHalfWidthKanaMachine);
}

namespace {

using CaseSpanFn = int (*)(const char*, int, char*, int, int*, int*, int*);

// A string form of a case conversion by one of the span functions.
std::string CaseString(std::string_view text, CaseSpanFn span) {
  if (!IsStructurallyValid(text)) return CaseString(RepairWithSpaces(text), span);
  return ConvertToString(text, [span](const char* s, int n, char* d, int m,
                                      int* consumed, int* filled) {
    int changed = 0;
    return span(s, n, d, m, consumed, filled, &changed);
  });
}

int PlainLowerSpan(const char* src, int src_length, char* dst, int dst_length,
                   int* bytes_consumed, int* bytes_filled, int* chars_changed) {
  return ToLowerSpan(src, src_length, dst, dst_length, bytes_consumed,
                     bytes_filled, chars_changed, /*plain_lower=*/true,
                     /*with_kana=*/false, nullptr);
}

}  // namespace

std::string FoldCase(std::string_view text) { return CaseString(text, FoldCaseSpan); }

std::string ToLower(std::string_view text) { return CaseString(text, PlainLowerSpan); }

std::string ToUpper(std::string_view text) { return CaseString(text, ToUpperSpan); }

std::string ToTitle(std::string_view text) { return CaseString(text, ToTitleSpan); }

std::string ToLowerWithWidth(std::string_view text, bool with_kana,
                             EditList* edits) {
  if (!IsStructurallyValid(text)) {
    return ToLowerWithWidth(RepairWithSpaces(text), with_kana, edits);
  }
  return ConvertToString(text, [&](const char* s, int n, char* d, int m,
                                   int* consumed, int* filled) {
    int changed = 0;
    return ToLowerSpan(s, n, d, m, consumed, filled, &changed,
                       /*plain_lower=*/false, with_kana, edits);
  });
}

namespace {

// A half-width string form. A replacement may grow the text (markup escapes,
// katakana with a separate sound mark), so the rest of the input is converted
// into further buffers until all of it is consumed; a buffer too small for
// even the next character is grown.
std::string HalfWidthString(std::string_view text, bool is_plain_text,
                            const Utf8StateMachine* scan_machine,
                            const Utf8StateMachine* replace_machine) {
  if (!IsStructurallyValid(text)) {
    return HalfWidthString(RepairWithSpaces(text), is_plain_text, scan_machine,
                           replace_machine);
  }
  std::string result(text.size(), '\0');
  int consumed = 0, filled = 0;
  ConvertWithMachines(text.data(), Length(text), result.data(), Length(result),
                      is_plain_text, &consumed, &filled, scan_machine,
                      replace_machine);
  result.resize(static_cast<size_t>(filled));
  int done = consumed;
  int size = Length(text) - done + 16;
  while (done < Length(text)) {
    ScratchBuffer buffer(size);
    ConvertWithMachines(text.data() + done, Length(text) - done, buffer.data(),
                        size, is_plain_text, &consumed, &filled, scan_machine,
                        replace_machine);
    result.append(buffer.data(), static_cast<size_t>(filled));
    done += consumed;
    if (consumed == 0) size += size / 2 + 16;
  }
  return result;
}

}  // namespace

std::string ToHalfWidth(std::string_view text, bool is_plain_text) {
  return HalfWidthString(text, is_plain_text, &internal::kHalfWidthScanMachine,
                         &internal::kToHalfWidthMachine);
}

std::string ToHalfWidthAlnum(std::string_view text) {
  return HalfWidthString(text, /*is_plain_text=*/true,
                         &internal::kHalfWidthAlnumScanMachine,
                         &internal::kToHalfWidthAlnumMachine);
}

std::string ToHalfWidthKana(std::string_view text) {
  return HalfWidthString(text, /*is_plain_text=*/true,
                         &internal::kHalfWidthKanaScanMachine,
                         &internal::kToHalfWidthKanaMachine);
}

int ToLowerWidthFoldCount(std::string_view text, std::string* output) {
  output->clear();
  if (!IsStructurallyValid(text)) {
    return ToLowerWidthFoldCount(RepairWithSpaces(text), output);
  }
  const int n = Length(text);
  // As large as the input, but never too small for one grown character.
  int size = n > 16 ? n : 16;
  int done = 0;
  int total_changed = 0;
  while (done < n) {
    ScratchBuffer buffer(size);
    int consumed = 0, filled = 0, changed = 0;
    const int e = ToLowerSpan(text.data() + done, n - done, buffer.data(), size,
                              &consumed, &filled, &changed,
                              /*plain_lower=*/false, /*with_kana=*/true, nullptr);
    output->append(buffer.data(), static_cast<size_t>(filled));
    done += consumed;
    total_changed += changed;
    if (e != kExitDoAgain && e != kExitDstSpaceFull) break;
    if (consumed == 0) size += size / 2;
  }
  return total_changed;
}

namespace {

// The escape of one character into `out` (room for 10 bytes); its length.
int EscapeOne(Rune rune, char* out) {
  static const char kHex[] = "0123456789ABCDEF";
  switch (rune) {
    case '\n': out[0] = '\\', out[1] = 'n'; return 2;
    case '\r': out[0] = '\\', out[1] = 'r'; return 2;
    case '\t': out[0] = '\\', out[1] = 't'; return 2;
    case '"': case '\'': case '\\':
      out[0] = '\\', out[1] = static_cast<char>(rune);
      return 2;
    default:
      break;
  }
  if (rune >= 0x20 && rune <= 0x7E) {
    out[0] = static_cast<char>(rune);
    return 1;
  }
  const int digits = rune < 0x10000 ? 4 : 8;
  out[0] = '\\';
  out[1] = digits == 4 ? 'u' : 'U';
  for (int i = 0; i < digits; ++i) {
    out[2 + i] = kHex[(static_cast<uint32_t>(rune) >> (4 * (digits - 1 - i))) & 15];
  }
  return 2 + digits;
}

}  // namespace

std::string EscapeUnicode(std::string_view text) {
  if (!IsStructurallyValid(text)) return EscapeUnicode(RepairWithSpaces(text));
  std::string result;
  result.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    Rune rune;
    at += static_cast<size_t>(CharToRune(&rune, text.data() + at));
    char escape[10];
    result.append(escape, static_cast<size_t>(EscapeOne(rune, escape)));
  }
  return result;
}

void EscapeUnicode(const char* src, int src_length, char* dst, int dst_length,
                   int* bytes_consumed, int* bytes_written) {
  *bytes_consumed = 0;
  *bytes_written = 0;
  WithValidInput(src, src_length, [&](const char* text, int length) {
    int at = 0;
    int written = 0;
    while (at < length) {
      Rune rune;
      const int used = CharToRune(&rune, text + at);
      char escape[10];
      const int n = EscapeOne(rune, escape);
      if (n > dst_length - written) break;
      std::memcpy(dst + written, escape, static_cast<size_t>(n));
      written += n;
      at += used;
    }
    *bytes_consumed = at;
    *bytes_written = written;
  });
}

}  // namespace quarn
