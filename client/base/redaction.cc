#include "client/base/redaction.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "absl/strings/ascii.h"

namespace quarn {
namespace {

constexpr char kReplacement[] = "<Redacted>";
constexpr size_t kReplacementLength = sizeof(kReplacement) - 1;

// "Authorization" after its first letter, [Aa], and before its ':'.
constexpr char kAuthorizationTail[] = "uthorization";
// The whole word's length, [Aa] included.
constexpr size_t kAuthorizationLength = sizeof(kAuthorizationTail);

// ASCII white space: ' ', '\t', '\n', '\v', '\f', '\r' (the block scan below
// tests the same set).
bool IsSpace(char c) {
  return absl::ascii_isspace(static_cast<unsigned char>(c));
}

bool EndsValue(char c) { return c == '&' || IsSpace(c); }

// Keys are found from their last character: the '=' of "access_token",
// "refresh_token", "client_secret" or "client_id" (so after 'n', 't' or 'd'),
// or the colon of "[Aa]uthorization" (after 'n'). Neither kind of key contains
// the other's last character, so the first such character that completes a key
// belongs to the key that starts first. No key is shorter than two characters,
// so the first character of the text never ends one.
bool MayEndKey(char previous, char c) {
  return (c == '=' &&
          (previous == 'n' || previous == 't' || previous == 'd')) ||
         (c == ':' && previous == 'n');
}

// Redaction runs on every enabled log line and most of a line holds no key, so
// candidates are looked for 16 bytes at a time where the processor allows. A
// NUL byte ends the text wherever it stands, also before the length the caller
// gave.
#if defined(__SSE2__)
constexpr size_t kBlockWidth = 16;

// Bit i set when block[i] may end a key; before[i] is the byte before
// block[i].
uint32_t KeyEndBits(__m128i block, __m128i before) {
  const __m128i after_n = _mm_cmpeq_epi8(before, _mm_set1_epi8('n'));
  // 'd' and 't' differ only in the bit 0x10.
  const __m128i after_t_or_d = _mm_cmpeq_epi8(
      _mm_or_si128(before, _mm_set1_epi8(0x10)), _mm_set1_epi8('t'));
  const __m128i equals = _mm_cmpeq_epi8(block, _mm_set1_epi8('='));
  const __m128i colon = _mm_cmpeq_epi8(block, _mm_set1_epi8(':'));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(
      _mm_and_si128(after_n, _mm_or_si128(equals, colon)),
      _mm_and_si128(after_t_or_d, equals))));
}

// Bit i set when block[i] is NUL.
uint32_t NulBits(__m128i block) {
  return static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128())));
}
#endif

// The first '&', white space or NUL in [from, end), or `end`.
const char* FindValueEnd(const char* from, const char* end) {
#if defined(__SSE2__)
  while (end - from >= static_cast<ptrdiff_t>(kBlockWidth)) {
    const __m128i block =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    // '\t' to '\r': block - '\t' is at most 4 as an unsigned byte.
    const __m128i shifted = _mm_sub_epi8(block, _mm_set1_epi8('\t'));
    const __m128i is_control = _mm_cmpeq_epi8(
        _mm_min_epu8(shifted, _mm_set1_epi8('\r' - '\t')), shifted);
    const __m128i is_blank_or_nul =
        _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(' ')),
                     _mm_cmpeq_epi8(block, _mm_setzero_si128()));
    const int mask = _mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('&')),
                     is_blank_or_nul),
        is_control));
    if (mask != 0) return from + __builtin_ctz(static_cast<unsigned>(mask));
    from += kBlockWidth;
  }
#endif
  while (from < end && *from != '\0' && !EndsValue(*from)) ++from;
  return from;
}

bool HasBefore(const char* begin, const char* anchor, const char* key,
               size_t length) {
  return static_cast<size_t>(anchor - begin) >= length &&
         std::memcmp(anchor - length, key, length) == 0;
}

// If "access_token", "refresh_token", "client_secret" or "client_id" ends right
// before the '=' at `anchor` and starts at or after `begin`, the position after
// the '='; otherwise null.
const char* MatchKeyBefore(const char* begin, const char* anchor) {
  bool matches = false;
  switch (anchor[-1]) {
    case 'n':
      matches = HasBefore(begin, anchor, "access_token", 12) ||
                HasBefore(begin, anchor, "refresh_token", 13);
      break;
    case 't':
      matches = HasBefore(begin, anchor, "client_secret", 13);
      break;
    case 'd':
      matches = HasBefore(begin, anchor, "client_id", 9);
      break;
    default:
      break;
  }
  return matches ? anchor + 1 : nullptr;
}

// If "[Aa]uthorization:" ends at the colon at `colon`, starts at or after
// `begin` and is followed by optional white space and "[Bb]earer", the position
// after "earer"; otherwise null.
const char* MatchBearerAfter(const char* begin, const char* colon) {
  if (static_cast<size_t>(colon - begin) < kAuthorizationLength) return nullptr;
  const char* start = colon - kAuthorizationLength;
  if ((*start != 'A' && *start != 'a') ||
      std::memcmp(start + 1, kAuthorizationTail, kAuthorizationLength - 1) !=
          0) {
    return nullptr;
  }
  const char* scheme = colon + 1;
  while (IsSpace(*scheme)) ++scheme;
  // The text is NUL-terminated, so strncmp stops at its end.
  if ((*scheme != 'B' && *scheme != 'b') ||
      std::strncmp(scheme + 1, "earer", 5) != 0) {
    return nullptr;
  }
  return scheme + 6;
}

// Copies n <= 16 bytes with at most two overlapping moves of a fixed size.
void CopyShort(char* to, const char* from, size_t n) {
  if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// Plain stores of the value's own bytes: the scan reads the bytes right after
// the value next, and a library fill of a few bytes may store a whole vector
// beyond them, which holds those reads up until it is done.
void Overwrite(char* value, size_t length) {
  static constexpr char kBlanks[] = "                ";
  if (length <= kReplacementLength) {
    CopyShort(value, kReplacement, length);
    return;
  }
  CopyShort(value, kReplacement, kReplacementLength);
  char* blanks = value + kReplacementLength;
  size_t count = length - kReplacementLength;
  if (count > 64) {
    std::memset(blanks, ' ', count);
    return;
  }
  for (; count > 16; count -= 16, blanks += 16) std::memcpy(blanks, kBlanks, 16);
  CopyShort(blanks, kBlanks, count);
}

// Redacts the value of every key that ends at a set bit of `bits` (bit i for
// base[i]) and starts at or after `*position`, in order, and moves `*position`
// past each value. A key inside a value is part of that value.
void RedactKeysEndingAt(char* text, const char* end, const char* base,
                        uint32_t bits, const char** position) {
  for (; bits != 0; bits &= bits - 1) {
    const char* const anchor = base + __builtin_ctz(bits);
    if (anchor < *position) continue;
    const char* const key_end = *anchor == '='
                                    ? MatchKeyBefore(*position, anchor)
                                    : MatchBearerAfter(*position, anchor);
    if (key_end == nullptr) continue;
    // Skip white space (line breaks included); the value then ends at the
    // first '&', white space or the end of the text. It never crosses a line
    // break, which is white space itself.
    char* value = text + (key_end - text);
    while (IsSpace(*value)) ++value;
    char* const value_end = text + (FindValueEnd(value, end) - text);
    Overwrite(value, static_cast<size_t>(value_end - value));
    *position = value_end;
  }
}

}  // namespace

void RedactSecretsOfLength(char* text, size_t length) {
  const char* end = text + length;
  // Keys are searched from `position` on; it moves past each redacted value.
  const char* position = text;
  size_t i = 0;
#if defined(__SSE2__)
  // One load per block: the bytes before a block are the block shifted by
  // one, after the last byte of the block before it (none before the text:
  // the first byte never ends a key).
  __m128i previous = _mm_setzero_si128();
  for (; i + kBlockWidth <= length; i += kBlockWidth) {
    const __m128i block =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i before = _mm_or_si128(_mm_slli_si128(block, 1),
                                        _mm_srli_si128(previous, 15));
    previous = block;
    uint32_t bits = KeyEndBits(block, before);
    if (const uint32_t nul = NulBits(block)) {
      // The text ends here, before the length given.
      const uint32_t first = static_cast<uint32_t>(__builtin_ctz(nul));
      end = text + i + first;
      RedactKeysEndingAt(text, end, text + i, bits & ((1u << first) - 1),
                         &position);
      return;
    }
    if (bits == 0) continue;
    RedactKeysEndingAt(text, end, text + i, bits, &position);
    if (position >= text + i + kBlockWidth) {
      // Go on after the last value. No key ends right at its end (it would
      // start inside the value), so no byte before it is needed, and the
      // bytes just overwritten are not read again.
      i = static_cast<size_t>(position - text) - kBlockWidth;
      previous = _mm_setzero_si128();
    }
  }
  if (i < length && length > kBlockWidth) {
    // The last, partial block: read the block that ends at `end` instead, and
    // drop the bits of the bytes already looked at.
    const __m128i block =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - kBlockWidth));
    const __m128i before = _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(end - kBlockWidth - 1));
    const unsigned seen = static_cast<unsigned>(kBlockWidth - (length - i));
    uint32_t bits = KeyEndBits(block, before) >> seen;
    if (const uint32_t nul = NulBits(block) >> seen) {
      const uint32_t first = static_cast<uint32_t>(__builtin_ctz(nul));
      end = text + i + first;
      bits &= (1u << first) - 1;
    }
    RedactKeysEndingAt(text, end, text + i, bits, &position);
    return;
  }
#endif
  // Short texts, byte by byte.
  for (; i < length && text[i] != '\0'; ++i) {
    if (i > 0 && MayEndKey(text[i - 1], text[i])) {
      RedactKeysEndingAt(text, end, text + i, 1, &position);
    }
  }
}

void RedactSecrets(char* text) {
  RedactSecretsOfLength(text, std::strlen(text));
}

}  // namespace quarn
