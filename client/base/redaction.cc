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
// so the first character of the text never ends one and every candidate has a
// predecessor.
bool MayEndKey(char previous, char c) {
  return (c == '=' &&
          (previous == 'n' || previous == 't' || previous == 'd')) ||
         (c == ':' && previous == 'n');
}

// Redaction runs on every enabled log line and most of a line holds no key, so
// candidates are looked for 16 bytes at a time where the processor allows.
// KeyEndMask(text, from, end) returns a mask whose bit i is set when from[i]
// may end a key, for i < min(64, end - from). REQUIRES: text < from <= end.

#if defined(__SSE2__)
// Bit i set when from[i] may end a key, for i < 16.
uint32_t KeyEndBlock(const char* from) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i before =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(from - 1));
  const __m128i after_n = _mm_cmpeq_epi8(before, _mm_set1_epi8('n'));
  const __m128i after_t_or_d =
      _mm_or_si128(_mm_cmpeq_epi8(before, _mm_set1_epi8('t')),
                   _mm_cmpeq_epi8(before, _mm_set1_epi8('d')));
  const __m128i equals = _mm_cmpeq_epi8(block, _mm_set1_epi8('='));
  const __m128i colon = _mm_cmpeq_epi8(block, _mm_set1_epi8(':'));
  return static_cast<uint32_t>(_mm_movemask_epi8(
      _mm_or_si128(_mm_and_si128(equals, _mm_or_si128(after_n, after_t_or_d)),
                   _mm_and_si128(colon, after_n))));
}
constexpr size_t kBlockWidth = 16;
#endif

uint64_t KeyEndMask(const char* text, const char* from, const char* end) {
  const size_t count =
      end - from < 64 ? static_cast<size_t>(end - from) : size_t{64};
  uint64_t mask = 0;
  size_t offset = 0;
#if defined(__SSE2__)
  for (; offset + kBlockWidth <= count; offset += kBlockWidth) {
    mask |= static_cast<uint64_t>(KeyEndBlock(from + offset)) << offset;
  }
  if (offset == count) return mask;
  // The last, partial block: read the block that ends at `end` instead, when it
  // lies in the text, and drop the bits of the bytes already looked at.
  if (end - text > static_cast<ptrdiff_t>(kBlockWidth)) {
    const char* const last = end - kBlockWidth;
    const size_t seen = static_cast<size_t>(from + offset - last);
    return mask | (static_cast<uint64_t>(KeyEndBlock(last)) >> seen) << offset;
  }
#else
  (void)text;
#endif
  // Indexed from the byte before `from`, which lies in the text: an offset of
  // -1 on `from` itself would wrap the unsigned index.
  const char* const before = from - 1;
  for (; offset < count; ++offset) {
    if (MayEndKey(before[offset], from[offset])) mask |= uint64_t{1} << offset;
  }
  return mask;
}

// The first '&' or white space in [from, end), or `end`.
const char* FindValueEnd(const char* from, const char* end) {
#if defined(__SSE2__)
  while (end - from >= 16) {
    const __m128i block =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    // '\t' to '\r': block - '\t' is at most 4 as an unsigned byte.
    const __m128i shifted = _mm_sub_epi8(block, _mm_set1_epi8('\t'));
    const __m128i is_control = _mm_cmpeq_epi8(
        _mm_min_epu8(shifted, _mm_set1_epi8('\r' - '\t')), shifted);
    const int mask = _mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('&')),
                                  _mm_cmpeq_epi8(block, _mm_set1_epi8(' '))),
                     is_control));
    if (mask != 0) return from + __builtin_ctz(static_cast<unsigned>(mask));
    from += 16;
  }
#endif
  while (from < end && !EndsValue(*from)) ++from;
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

void Overwrite(char* value, size_t length) {
  if (length <= kReplacementLength) {
    std::memcpy(value, kReplacement, length);
  } else {
    std::memcpy(value, kReplacement, kReplacementLength);
    std::memset(value + kReplacementLength, ' ', length - kReplacementLength);
  }
}

}  // namespace

void RedactSecrets(char* text) {
  char* const end = text + std::strlen(text);
  // Keys are searched from `position` on; it moves past each redacted value, so
  // a key inside a value is part of that value.
  const char* position = text;
  for (const char* chunk = text + 1; chunk < end;) {
    // Never past `end`: pointers beyond the text are undefined.
    const char* const next_chunk = end - chunk > 64 ? chunk + 64 : end;
    for (uint64_t mask = KeyEndMask(text, chunk, end); mask != 0;
         mask &= mask - 1) {
      const char* const anchor = chunk + __builtin_ctzll(mask);
      if (anchor < position) continue;
      const char* const key_end = *anchor == '='
                                      ? MatchKeyBefore(position, anchor)
                                      : MatchBearerAfter(position, anchor);
      if (key_end == nullptr) continue;
      // Skip white space (line breaks included); the value then ends at the
      // first '&', white space or the end of the text. It never crosses a line
      // break, which is white space itself.
      char* value = text + (key_end - text);
      while (IsSpace(*value)) ++value;
      char* const value_end = text + (FindValueEnd(value, end) - text);
      Overwrite(value, static_cast<size_t>(value_end - value));
      position = value_end;
      if (position >= next_chunk) break;
    }
    chunk = position > next_chunk ? position : next_chunk;
  }
}

}  // namespace quarn
