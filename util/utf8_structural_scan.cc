// SpanStructurallyValid: the structural machine's verdict, computed fast.
// ASCII is skipped a word at a time; the rest goes through an SSSE3 check
// where the processor has it, else through the structural machine encoded as
// a shift-based DFA. Either one only decides whether a block is valid: the
// exact stop is then found with the byte table (GenericScan).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "util/unilib.h"
#include "util/utf8_internal.h"
#include "util/utf8_machines.h"

namespace quarn {
namespace {

using internal::IsContinuationByte;
using internal::kStructuralMachine;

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
  while (end[0] - p0 >= kBlock && end[1] - p1 >= kBlock &&
         end[2] - p2 >= kBlock && end[3] - p3 >= kBlock) {
    if ((s0 | s1 | s2 | s3) == 0 &&
        ((internal::Load64(p0) | internal::Load64(p0 + 8) |
          internal::Load64(p1) | internal::Load64(p1 + 8) |
          internal::Load64(p2) | internal::Load64(p2 + 8) |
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
  constexpr uint8_t kTooShort =
      1 << 0;  // lead byte not followed by a continuation
  constexpr uint8_t kTooLong = 1 << 1;       // ASCII followed by a continuation
  constexpr uint8_t kOverlong3 = 1 << 2;     // E0 80..9F
  constexpr uint8_t kTooLarge = 1 << 3;      // F4 90..BF, F5..FF
  constexpr uint8_t kSurrogate = 1 << 4;     // ED A0..BF
  constexpr uint8_t kOverlong2 = 1 << 5;     // C0, C1
  constexpr uint8_t kTooLarge1000 = 1 << 6;  // F5..FF 80..8F
  constexpr uint8_t kOverlong4 = 1 << 6;     // F0 80..8F
  constexpr uint8_t kTwoConts = 1 << 7;      // continuation after continuation
  constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;
  auto table = [](std::initializer_list<uint8_t> v) {
    alignas(16) uint8_t bytes[16];
    std::copy(v.begin(), v.end(), bytes);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
  };
  const __m128i first_high = table(
      {kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
       kTooLong, kTwoConts, kTwoConts, kTwoConts, kTwoConts,
       kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
       kTooShort | kTooLarge | kTooLarge1000 | kOverlong4});
  const uint8_t large = kCarry | kTooLarge | kTooLarge1000;
  const __m128i first_low =
      table({kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2,
             kCarry, kCarry, kCarry | kTooLarge, large, large, large, large,
             large, large, large, large, large | kSurrogate, large, large});
  const uint8_t cont = kTooLong | kOverlong2 | kTwoConts;
  const __m128i second_high = table(
      {kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
       kTooShort, kTooShort, cont | kOverlong3 | kTooLarge1000 | kOverlong4,
       cont | kOverlong3 | kTooLarge, cont | kSurrogate | kTooLarge,
       cont | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort,
       kTooShort});
  // Lead bytes in the last three places whose character the block cuts off.
  const __m128i incomplete_above =
      _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                    static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1),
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
              _mm_shuffle_epi8(first_high,
                               _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble)),
              _mm_shuffle_epi8(first_low, _mm_and_si128(prev1, nibble))),
          _mm_shuffle_epi8(second_high,
                           _mm_and_si128(_mm_srli_epi16(input, 4), nibble)));
      // Bytes 2 and 3 after E0..FF and F0..FF must be continuation bytes:
      // bit 7 expected exactly where kTwoConts was flagged.
      const __m128i third =
          _mm_subs_epu8(_mm_alignr_epi8(input, previous, 14),
                        _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
      const __m128i fourth =
          _mm_subs_epu8(_mm_alignr_epi8(input, previous, 13),
                        _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
      const __m128i must_continue = _mm_and_si128(
          _mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
      error = _mm_xor_si128(must_continue, pairs);
      incomplete = _mm_subs_epu8(input, incomplete_above);
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) !=
        0xFFFF) {
      // Bad bytes in this block, or a character of the block before cut off.
      return ExactStructuralSpan(begin, limit, block, 1);
    }
    if (last) return static_cast<int>(limit - begin);
    previous = input;
    p += 16;
    if (p == limit) {
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(incomplete, _mm_setzero_si128())) !=
          0xFFFF) {
        return ExactStructuralSpan(begin, limit, p, 1);
      }
      return static_cast<int>(limit - begin);
    }
  }
}
#endif

using SpanStructuralFn = int (*)(const uint8_t*, const uint8_t*,
                                 const uint8_t*);

SpanStructuralFn ChooseSpanStructural() {
#if defined(__x86_64__)
  // The message runtime may validate text from static initializers, before
  // the compiler's own CPU probe has run.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("ssse3")) return SpanStructuralSsse3;
#endif
  return SpanStructuralPortable;
}

// ASCII is skipped a word at a time; the rest goes to the SSSE3 scan where
// the processor has it, else to the shift DFA.
int SpanStructurallyValidWith(const char* text, int length,
                              SpanStructuralFn span) {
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

}  // namespace quarn
