// Single Unicode code points ("runes") and their UTF-8 encodings.
//
//   quarn::Rune r;
//   int used = quarn::CharNToRune(&r, text, length);  // 0: nothing usable yet
//   char buf[quarn::kUtf8MaxBytes];
//   int n = quarn::RuneToChar(buf, r);
//
// Decoding never fails loudly: a bad byte reads as kRuneError with 1 byte used,
// an input too short for the character its lead byte announces as kRuneError
// with 0 bytes used. All functions are pure and thread-safe.
#ifndef QUARN_UTIL_RUNE_H_
#define QUARN_UTIL_RUNE_H_

#include <cstdint>

namespace quarn {

// A code point; valid runes are 0 to 0x10FFFF.
using Rune = int32_t;

// U+FFFD, which stands for every byte sequence that cannot be read.
constexpr Rune kRuneError = 0xFFFD;
constexpr Rune kMaxRune = 0x10FFFF;
constexpr int kUtf8MaxBytes = 4;

// Decodes the character at `s[0, length)` into `*rune` and returns the bytes
// it takes (1 to 4). Returns 0 with kRuneError when `length` <= 0 or the input
// ends before the character does; 1 with kRuneError for a malformed sequence,
// an overlong form or a value above 0x10FFFF. Surrogates (ED A0..BF xx) are
// returned as they are, with 3.
int CharNToRune(Rune* rune, const char* s, int length);

// As CharNToRune without a length: reads as many bytes as the lead byte
// announces; every failure gives kRuneError with 1 byte used.
// REQUIRES: `s` holds that many bytes (stops early only at a bad byte).
int CharToRune(Rune* rune, const char* s);

// Runs CharNToRune; true when the rune is not kRuneError or exactly 3 bytes
// were used (an encoded U+FFFD is valid). `*bytes_used` gets the byte count.
bool IsValidCharNToRune(const char* s, int length, Rune* rune, int* bytes_used);

// Writes `rune` to `buf` and returns its byte count (1 to 4). A rune of
// 0x110000 or more, or a negative one, is written as kRuneError (EF BF BD).
// Surrogates are encoded as 3 bytes without a check.
// REQUIRES: `buf` has room for kUtf8MaxBytes bytes.
int RuneToChar(char* buf, Rune rune);

// The bytes RuneToChar writes for `rune` (3 for negative and out-of-range
// runes).
int RuneLen(Rune rune);

// Sum of RuneLen over `runes[0, count)`.
int RuneNLen(const Rune* runes, int count);

// True when `s[0, n)` holds a whole character (by its lead byte only).
bool FullRune(const char* s, int n);

}  // namespace quarn

#endif  // QUARN_UTIL_RUNE_H_
