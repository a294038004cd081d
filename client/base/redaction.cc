#include "client/base/redaction.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUARN_REDACTION_WIDE_SCAN 1
#endif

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
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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
// candidates are looked for 16 bytes at a time where the processor allows (32
// where it has 32-byte vectors). A NUL byte ends the text wherever it stands,
// also before the length the caller gave.
#if defined(__SSE2__)
constexpr size_t kBlockWidth = 16;

__m128i LoadBlock(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Bit i set when at[i] may end a key. REQUIRES: at[-1] lies in the text.
uint32_t KeyEndBits(const char* at) {
  const __m128i block = LoadBlock(at);
  const __m128i before = LoadBlock(at - 1);
  const __m128i after_n = _mm_cmpeq_epi8(before, _mm_set1_epi8('n'));
  // 'd' and 't' differ only in the bit 0x10.
  const __m128i after_t_or_d = _mm_cmpeq_epi8(
      _mm_or_si128(before, _mm_set1_epi8(0x10)), _mm_set1_epi8('t'));
  const __m128i equals = _mm_cmpeq_epi8(block, _mm_set1_epi8('='));
  const __m128i colon = _mm_cmpeq_epi8(block, _mm_set1_epi8(':'));
  return static_cast<uint32_t>(_mm_movemask_epi8(
      _mm_or_si128(_mm_and_si128(after_n, _mm_or_si128(equals, colon)),
                   _mm_and_si128(after_t_or_d, equals))));
}

// Bit i set when at[i] is NUL.
uint32_t NulBits(const char* at) {
  return static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(LoadBlock(at), _mm_setzero_si128())));
}
#endif

#if defined(QUARN_REDACTION_WIDE_SCAN)
constexpr size_t kWideBlockWidth = 32;

// KeyEndBits and NulBits for the 32 bytes at `at`.
__attribute__((target("avx2"))) uint32_t WideKeyEndBits(const char* at) {
  const __m256i block =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i before =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
  const __m256i after_n = _mm256_cmpeq_epi8(before, _mm256_set1_epi8('n'));
  const __m256i after_t_or_d = _mm256_cmpeq_epi8(
      _mm256_or_si256(before, _mm256_set1_epi8(0x10)), _mm256_set1_epi8('t'));
  const __m256i equals = _mm256_cmpeq_epi8(block, _mm256_set1_epi8('='));
  const __m256i colon = _mm256_cmpeq_epi8(block, _mm256_set1_epi8(':'));
  return static_cast<uint32_t>(_mm256_movemask_epi8(
      _mm256_or_si256(_mm256_and_si256(after_n, _mm256_or_si256(equals, colon)),
                      _mm256_and_si256(after_t_or_d, equals))));
}

__attribute__((target("avx2"))) uint32_t WideNulBits(const char* at) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)),
      _mm256_setzero_si256())));
}

std::atomic<bool> wide_scan_allowed{true};

bool UseWideScan() {
  static const bool has_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has_avx2 && wide_scan_allowed.load(std::memory_order_relaxed);
}
#endif

// The first '&', white space or NUL in [from, end), or `end`.
const char* FindValueEnd(const char* from, const char* end) {
#if defined(__SSE2__)
  while (end - from >= static_cast<ptrdiff_t>(kBlockWidth)) {
    // Bytes up to ' ' take in the white space and NUL, and also the other
    // control bytes, which belong to the value: those are passed over here.
    const __m128i block = LoadBlock(from);
    const __m128i up_to_blank =
        _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(' ')), block);
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(up_to_blank, _mm_cmpeq_epi8(block, _mm_set1_epi8('&')))));
    for (; mask != 0; mask &= mask - 1) {
      const char* const at = from + __builtin_ctz(mask);
      if (*at == '\0' || EndsValue(*at)) return at;
    }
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
inline __attribute__((always_inline)) void CopyShort(char* to, const char* from,
                                                     size_t n) {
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
  for (; count > 16; count -= 16, blanks += 16)
    std::memcpy(blanks, kBlanks, 16);
  CopyShort(blanks, kBlanks, count);
}

// Redacts the value of every key that ends at a set bit of `bits` (bit i for
// base[i]) and starts at or after `*search_from`, in order, and moves
// `*search_from` past each value. A key inside a value is part of that value.
void RedactKeysEndingAt(char* text, const char* end, const char* base,
                        uint32_t bits, const char** search_from) {
  const char* position = *search_from;
  for (; bits != 0; bits &= bits - 1) {
    const char* const anchor = base + __builtin_ctz(bits);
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
  }
  *search_from = position;
}

// The scan state of one text: keys are searched from `position` on (it moves
// past each redacted value); the next byte to look at is text[next]; `end` is
// where the text ends, once a NUL byte is found before the length given.
struct Scan {
  char* text;
  size_t length;
  const char* end;
  const char* position;
  size_t next;
};

// Redacts the keys that end at the set bits of `bits` (bit i for
// text[next + i]) and moves `next` on by `width`, or past the last value when
// it ran beyond that. No key ends right at a value's end (it would start
// inside the value), so the scan resumes one byte later, and never reads the
// bytes just overwritten as the byte before another.
void RedactBlock(Scan* scan, uint32_t bits, size_t width) {
  const char* const at = scan->text + scan->next;
  scan->next += width;
  if (bits == 0) return;
  RedactKeysEndingAt(scan->text, scan->end, at, bits, &scan->position);
  if (scan->position >= scan->text + scan->next) {
    const size_t value_end = static_cast<size_t>(scan->position - scan->text);
    // A value that ends at a NUL byte ends the text.
    scan->next = value_end < scan->length && scan->text[value_end] != '\0'
                     ? value_end + 1
                     : scan->length;
  }
}

// Ends the scan at the NUL byte at bit `nul`'s lowest set bit of the block
// whose key ends are `bits`, after redacting the keys before it.
void RedactBlockBeforeNul(Scan* scan, uint32_t bits, uint32_t nul) {
  const char* const at = scan->text + scan->next;
  const uint32_t first = static_cast<uint32_t>(__builtin_ctz(nul));
  scan->end = at + first;
  RedactKeysEndingAt(scan->text, scan->end, at, bits & ((1u << first) - 1),
                     &scan->position);
}

#if defined(QUARN_REDACTION_WIDE_SCAN)
// Scans 32 bytes at a time while they lie in the text. Returns false when
// the text ended at a NUL byte.
__attribute__((target("avx2"))) bool RedactWideBlocks(Scan* scan,
                                                      size_t length) {
  while (scan->next + kWideBlockWidth <= length) {
    const char* const at = scan->text + scan->next;
    const uint32_t bits = WideKeyEndBits(at);
    if (const uint32_t nul = WideNulBits(at)) {
      RedactBlockBeforeNul(scan, bits, nul);
      return false;
    }
    RedactBlock(scan, bits, kWideBlockWidth);
  }
  return true;
}
#endif

}  // namespace

void RedactSecretsOfLength(char* text, size_t length) {
  if (length == 0 || text[0] == '\0') return;
  // The first byte never ends a key: the scan starts after it, so the byte
  // before each byte it looks at lies in the text.
  Scan scan{text, length, text + length, text, 1};
#if defined(QUARN_REDACTION_WIDE_SCAN)
  if (UseWideScan() && !RedactWideBlocks(&scan, length)) return;
#endif
#if defined(__SSE2__)
  while (scan.next + kBlockWidth <= length) {
    const char* const at = text + scan.next;
    const uint32_t bits = KeyEndBits(at);
    if (const uint32_t nul = NulBits(at)) {
      RedactBlockBeforeNul(&scan, bits, nul);
      return;
    }
    RedactBlock(&scan, bits, kBlockWidth);
  }
  if (scan.next < length && length > kBlockWidth) {
    // The last, partial block: look at the block that ends at the text's end
    // instead, without the bytes already looked at.
    const char* const last = text + length - kBlockWidth;
    const unsigned seen =
        static_cast<unsigned>(kBlockWidth - (length - scan.next));
    const uint32_t bits = KeyEndBits(last) >> seen;
    if (const uint32_t nul = NulBits(last) >> seen) {
      RedactBlockBeforeNul(&scan, bits, nul);
    } else {
      RedactBlock(&scan, bits, kBlockWidth);
    }
    return;
  }
#endif
  // Short texts (or no vector instructions), byte by byte.
  for (; scan.next < length && text[scan.next] != '\0'; ++scan.next) {
    const size_t i = scan.next;
    if (MayEndKey(text[i - 1], text[i])) {
      RedactKeysEndingAt(text, scan.end, text + i, 1, &scan.position);
    }
  }
}

void RedactSecrets(char* text) {
  RedactSecretsOfLength(text, std::strlen(text));
}

namespace internal {

void AllowWideRedactionScan(bool allowed) {
#if defined(QUARN_REDACTION_WIDE_SCAN)
  wide_scan_allowed.store(allowed, std::memory_order_relaxed);
#else
  (void)allowed;
#endif
}

}  // namespace internal
}  // namespace quarn
