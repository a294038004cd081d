// Number parsing and formatting: parsers that fall back to a default, a strict
// unsigned parser with a base, byte-size mnemonics, fixed-width hex, doubles
// and floats as text that reads back to the same value, boolean text,
// natural-order comparison, base-36 digits and RFC 1123 dates.
//
//   int32_t port = quarn::ParseDecInt32OrDefault(text.data(), text.size(), 80);
//   std::string d = quarn::DoubleToString(0.1);               // "0.1"
//   quarn::NaturalCompareCStr("file9", "file10", false);        // -1
//
// Parsers of outside text report bad input through their result (false or
// the default) and never end the process; the few functions that do end it
// say so (a wrong call, not bad data). The parsers with a default and the
// double and float formatters give the C library's results (strtol, strtod,
// printf and their siblings) byte for byte, following its locale and rounding
// mode, but take a faster road wherever it gives the same: integers are read
// by a reader of our own, floating point goes through std::from_chars and
// std::to_chars while the decimal point is '.' and rounding is to nearest.
#ifndef QUARN_STRINGS_NUMBERS_H_
#define QUARN_STRINGS_NUMBERS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/numeric/int128.h"
#include "absl/strings/string_view.h"

namespace quarn {

// ---------------------------------------------------------------------------
// Parsers with a default. Each reads `len` bytes at `text` (the text need not
// be terminated; `text` may be null when `len` is 0) with the C library
// function of its kind: leading white space and a sign are accepted, reading
// stops at the first byte that is no digit (trailing bytes are ignored), and
// `default_value` is returned when no digit was read. Out-of-range values
// saturate at the limits of the result type. Base 0 means C's prefixes: "0x"
// selects hex, a leading "0" octal.

int32_t ParseInt32OrDefault(const char* text, size_t len,
                            int32_t default_value);  // base 0
uint32_t ParseUint32OrDefault(const char* text, size_t len,
                              uint32_t default_value);  // base 0
int32_t ParseDecInt32OrDefault(const char* text, size_t len,
                               int32_t default_value);  // base 10
uint32_t ParseDecUint32OrDefault(const char* text, size_t len,
                                 uint32_t default_value);  // base 10
int64_t ParseInt64OrDefault(const char* text, size_t len,
                            int64_t default_value);  // base 0
uint64_t ParseUint64OrDefault(const char* text, size_t len,
                              uint64_t default_value);  // base 0
int64_t ParseHexInt64OrDefault(const char* text, size_t len,
                               int64_t default_value);  // base 16
uint64_t ParseDecUint64OrDefault(const char* text, size_t len,
                                 uint64_t default_value);  // base 10
int64_t ParseDecInt64OrDefault(const char* text, size_t len,
                               int64_t default_value);  // base 10
// The unsigned parsers take a '-' sign as the C library does: the magnitude is
// negated modulo 2^32 (2^64), so "-1" gives the all-ones value; a magnitude
// beyond the type's range saturates to the all-ones value.

// Reads the NUL-terminated `text` with strtod. Returns `default_value` when
// `text` is null, no character was read, or the value overflows or underflows
// to zero; subnormal results are valid values. Trailing bytes are ignored.
double ParseDoubleOrDefault(const char* text, double default_value);

// Skips leading white space and reads the run of letters and digits that
// follows: "1", "y", "yes", "true" give true and "0", "n", "no", "false" give
// false (any case); any other run gives `default_value`. Bytes after the run
// are ignored ("1.0" is true).
bool ParseBoolOrDefault(absl::string_view text, bool default_value);

// Reads `len` bytes at `text` as an unsigned 32-bit number in `base` (0, or 2
// to 36; 0 picks 16 for a "0x" prefix, 8 for a leading '0', else 10; base 16
// also accepts the "0x" prefix). White space around the number is skipped and
// a '+' sign accepted. Returns true and the value in `*out` when every other
// byte is a digit of the base. Otherwise false, with `*out` = 0 for an empty,
// negative or unsupported-base text, the value read before the first bad byte
// for a bad digit, and 0xFFFFFFFF on overflow.
// REQUIRES: `out` is not null.
bool SafeStrToUint32Base(const char* text, size_t len, uint32_t* out, int base);

// Exactly 16 hex digits (either case) are the bits of a double: stores it in
// `*out` and returns true. Any other text returns false, `*out` unchanged.
bool HexStringToDoubleBits(absl::string_view text, double* out);

// 1 to 32 hex digits as a 128-bit value (the last 16 digits form the low
// half). Returns false, `*out` = 0, for any other text.
bool HexToUint128(const char* text, size_t len, absl::uint128* out);

// True when every byte of `text` is a hex digit (also for an empty text).
bool AllHexDigits(absl::string_view text);

// ---------------------------------------------------------------------------
// Byte sizes.

// A decimal number followed by an optional mnemonic, 'K' (2^10), 'M' (2^20),
// 'G' (2^30) or 'T' (2^40) in either case; bytes after the mnemonic are
// ignored ("12kb" is 12288), an empty text gives 0 and the product wraps
// modulo 2^64. Any other byte after the number is an error: it is logged at
// ERROR ("Invalid mnemonic: '<byte>'; ..."), the result is 0 and `*ok` (when
// given) is false; `*ok` is true otherwise. A size is outside input as often as
// not, so a typo must not end the process.
// REQUIRES: `text` is a non-null, NUL-terminated string.
int64_t ParseByteSize(const char* text, bool* ok = nullptr);

// The size with the largest mnemonic that keeps at least two units (2047,
// "2K", "2047M"), the quotient truncated; negative sizes get a '-'.
std::string ByteSizeToString(int64_t size);

// ---------------------------------------------------------------------------
// Formatting.

// The 16 (32) lower-case hex digits of the value, zero-padded; for 128 bits
// the high half first.
std::string ZeroPaddedHex64(uint64_t value);
std::string ZeroPaddedHex128(absl::uint128 value);

// Room for the text of any double or float, with its NUL.
inline constexpr size_t kFastToBufferSize = 32;

// The shortest of "%.15g" and "%.17g" (doubles) or "%.6g" and "%.9g"
// (floats) that strtod (strtof) reads back to the same value; "inf", "-inf"
// and "nan" for the special values. Writes it NUL-terminated to `buffer`
// (REQUIRES: kFastToBufferSize bytes) and returns `buffer`.
char* DoubleToBuffer(double value, char* buffer);
char* FloatToBuffer(float value, char* buffer);
std::string DoubleToString(double value);
std::string FloatToString(float value);

// "true" or "false".
const char* BoolToString(bool value);

// Removes the leading '0's of a text of two bytes or more, keeping at least
// one byte ("007" becomes "7", "000" becomes "0").
void RemoveLeadingZeros(std::string* text);

// Writes the base-36 digits of `value` (lower case) NUL-terminated to
// `buffer` and returns their number; returns 0, leaving an empty text, when
// they and the NUL do not fit in `buf_size` bytes. A zero size or a null
// buffer is a wrong call that ends the process.
size_t Uint64ToBase36(uint64_t value, size_t buf_size, char* buffer);

// Room for a date of FormatRfc1123Date() with its NUL.
inline constexpr size_t kRfc1123DateBufferSize = 30;

// Writes `seconds` since 1970 (0: the current time) in UTC as
// "Tue, 29 Feb 2000 00:00:00 GMT" to `buffer`, or "Invalid:" and the number
// when the year is outside 0 to 9999. Returns `buffer`.
// REQUIRES: `buffer` has kRfc1123DateBufferSize bytes.
char* FormatRfc1123Date(int64_t seconds, char* buffer);

// ---------------------------------------------------------------------------
// Natural order: runs of digits compare as numbers ("a2" < "a10"), other
// bytes as unsigned bytes, a prefix before the longer text. Numbers that
// differ only in leading zeros are equal, unless `zeros_decide`, which puts
// the one with more leading zeros first. Returns -1, 0 or 1.
int NaturalCompare(const char* a, size_t a_len, const char* b, size_t b_len,
                   bool zeros_decide);
// The same for NUL-terminated texts (REQUIRES: not null).
int NaturalCompareCStr(const char* a, const char* b, bool zeros_decide);

}  // namespace quarn

#endif  // QUARN_STRINGS_NUMBERS_H_
