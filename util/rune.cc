/*
 * Decodes and encodes single UTF-8 characters by bit arithmetic. CharNToRune checks one byte at a
 * time, returning 0 as soon as the length runs out and 1 at the first bad byte; CharToRune and
 * IsValidCharNToRune build on it. RuneToChar and RuneLen split on the same range boundaries, so
 * RuneLen always equals the count RuneToChar writes.
 */
#include "util/rune.h"

#include <cstdint>

namespace quarn {
namespace {

bool IsContinuation(uint8_t c) { return (c & 0xC0) == 0x80; }

}  // namespace

int CharNToRune(Rune* rune, const char* str, int length) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(str);
  *rune = kRuneError;
  if (length <= 0) return 0;
  const uint32_t c0 = s[0];
  if (c0 < 0x80) {
    *rune = static_cast<Rune>(c0);
    return 1;
  }
  // A non-ASCII first byte with length 1 gives 0 whatever its value, even a continuation byte.
  if (length < 2) return 0;
  if (!IsContinuation(s[1])) return 1;
  if (c0 < 0xC0) return 1;  // a stray continuation byte
  if (c0 < 0xE0) {
    const uint32_t value = ((c0 & 0x1F) << 6) | (s[1] & 0x3F);
    // C0 80 decodes to 0, which fits one byte, so it is refused with 1 byte used.
    if (value < 0x80) return 1;  // overlong
    *rune = static_cast<Rune>(value);
    return 2;
  }
  if (length < 3) return 0;
  if (!IsContinuation(s[2])) return 1;
  if (c0 < 0xF0) {
    const uint32_t value =
        ((c0 << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu)) & 0xFFFF;
    if (value < 0x800) return 1;  // overlong
    *rune = static_cast<Rune>(value);
    return 3;
  }
  if (length < 4) return 0;
  if (c0 < 0xF8 && IsContinuation(s[3])) {
    const uint32_t value = ((c0 & 0x07) << 18) | ((s[1] & 0x3Fu) << 12) |
                           ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
    // Leads F5 to F7, or F4 followed by 90 or more, give values past 0x10FFFF, and F0 followed by
    // 80 to 8F gives a value below 0x10000; all of these fall through to 1.
    if (value >= 0x10000 && value <= 0x10FFFF) {
      *rune = static_cast<Rune>(value);
      return 4;
    }
  }
  return 1;
}

int CharToRune(Rune* rune, const char* str) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(str);
  const uint8_t c0 = s[0];
  // The bytes the lead byte announces; bytes that cannot lead take 1. The
  // later bytes are read one at a time so that a bad one ends the reading.
  const int wanted = c0 < 0xC0   ? 1
                     : c0 < 0xE0 ? 2
                     : c0 < 0xF0 ? 3
                     : c0 < 0xF8 ? 4
                                 : 1;
  for (int i = 1; i < wanted; ++i) {
    if (!IsContinuation(s[i])) {
      *rune = kRuneError;
      return 1;
    }
  }
  // A lone 80 to BF or F8 to FF byte has wanted 1, so CharNToRune returns 0 and the count becomes
  // 1 here.
  const int used = CharNToRune(rune, str, wanted);
  return used == 0 ? 1 : used;
}

bool IsValidCharNToRune(const char* s, int length, Rune* rune,
                        int* bytes_used) {
  *bytes_used = CharNToRune(rune, s, length);
  // Every failure of CharNToRune uses 0 or 1 bytes, so kRuneError with 3 bytes can only be a
  // decoded U+FFFD.
  return *rune != kRuneError || *bytes_used == 3;
}

int RuneToChar(char* buf, Rune rune) {
  // Compared unsigned, so that negative runes take the out-of-range branch.
  uint32_t c = static_cast<uint32_t>(rune);
  if (c < 0x80) {
    buf[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (c >> 6));
    buf[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  // Surrogates are not filtered and take the 3-byte branch, as do out-of-range values turned into
  // U+FFFD. For example, 0x20AC gives E2 82 AC.
  if (c > static_cast<uint32_t>(kMaxRune)) c = kRuneError;
  if (c <= 0xFFFF) {
    buf[0] = static_cast<char>(0xE0 | (c >> 12));
    buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  buf[0] = static_cast<char>(0xF0 | (c >> 18));
  buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  buf[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

int RuneLen(Rune rune) {
  const uint32_t c = static_cast<uint32_t>(rune);
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c >= 0x10000 && c <= static_cast<uint32_t>(kMaxRune)) return 4;
  return 3;
}

int RuneNLen(const Rune* runes, int count) {
  int total = 0;
  for (int i = 0; i < count; ++i) total += RuneLen(runes[i]);
  return total;
}

bool FullRune(const char* str, int n) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(str);
  if (n < 1) return false;
  if (s[0] < 0x80) return true;
  if (n < 2) return false;
  // Only the lead decides: any byte below 0xE0 counts as complete with two bytes, so a stray
  // continuation byte followed by anything counts as whole.
  if (s[0] < 0xE0) return true;
  if (n < 3) return false;
  return s[0] < 0xF0 || n >= 4;
}

}  // namespace quarn
