#include "strings/numbers.h"

#include <langinfo.h>

#include <cerrno>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <system_error>
#include <type_traits>

#include "absl/base/attributes.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "base/logging.h"
#include "strings/numbers_internal.h"

namespace quarn {
namespace {

// Short texts are copied to the stack to be terminated for the C library.
constexpr size_t kStackCopySize = 48;

// ParseDoubleOrDefault reads a number on its fast road only when the text's
// NUL lies within this many bytes of the number's start (std::from_chars
// needs the end); a longer text goes to strtod, which does not. Every text
// DoubleToBuffer writes is far shorter.
constexpr size_t kFastReadWindow = 64;

// Calls `read(terminated_copy, &end)` on a terminated copy of the text and
// reports whether it read anything.
template <typename T, typename Read>
bool ReadTerminated(const char* text, size_t len, Read read, T* value) {
  char stack[kStackCopySize];
  std::string heap;
  const char* copy;
  if (len < kStackCopySize) {
    if (len > 0) std::memcpy(stack, text, len);
    stack[len] = '\0';
    copy = stack;
  } else {
    heap.assign(text, len);
    copy = heap.c_str();
  }
  char* end = nullptr;
  *value = read(copy, &end);
  return end != copy;
}

// True when the C library would see a '-' sign: the first byte after its
// white space.
bool HasMinusSign(const char* text, size_t len) {
  size_t i = 0;
  while (i < len && absl::ascii_isspace(static_cast<unsigned char>(text[i])))
    ++i;
  return i < len && text[i] == '-';
}

constexpr char kBase36Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

int DigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 36;
}

bool IsHexDigit(char c) {
  return DigitValue(static_cast<unsigned char>(c)) < 16;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsSpace(char c) {
  return absl::ascii_isspace(static_cast<unsigned char>(c));
}

// ---------------------------------------------------------------------------
// The integer parsers' fast road. strtoll and strtoull read white space, a
// sign, a "0x" prefix (bases 0 and 16) and digits; the only byte whose meaning
// depends on the locale is white space, and only outside ASCII. So the fast
// road takes the texts whose first byte after ASCII white space is a sign or
// a digit, which every locale reads alike, and leaves the rest to the C
// library.

// What strtoll and strtoull read: sign, magnitude, and whether the magnitude
// exceeds 64 bits (then `magnitude` is meaningless).
struct IntegerText {
  bool any_digit = false;
  bool negative = false;
  bool overflow = false;
  uint64_t magnitude = 0;
};

template <unsigned kBase>
unsigned DigitOf(char c) {
  if (kBase <= 10) return static_cast<unsigned>(c - '0');  // Wraps if below.
  return static_cast<unsigned>(DigitValue(static_cast<unsigned char>(c)));
}

template <unsigned kBase>
ABSL_ATTRIBUTE_ALWAYS_INLINE inline void ReadDigits(const char* p,
                                                    const char* end,
                                                    IntegerText* out) {
  // This many digits cannot exceed 64 bits; only those after them are
  // checked for overflow.
  constexpr ptrdiff_t kSafeDigits = kBase == 8 ? 21 : kBase == 10 ? 19 : 16;
  const char* const start = p;
  const char* const safe_end = end - p > kSafeDigits ? p + kSafeDigits : end;
  uint64_t value = 0;
  for (; p < safe_end; ++p) {
    const unsigned digit = DigitOf<kBase>(*p);
    if (digit >= kBase) break;
    value = value * kBase + digit;
  }
  if (p == safe_end) {
    for (; p < end; ++p) {
      const unsigned digit = DigitOf<kBase>(*p);
      if (digit >= kBase) break;
      if (__builtin_mul_overflow(value, uint64_t{kBase}, &value) ||
          __builtin_add_overflow(value, uint64_t{digit}, &value)) {
        out->overflow = true;  // Saturates, whatever digits follow.
        break;
      }
    }
  }
  out->any_digit = p != start;
  out->magnitude = value;
}

// Reads `len` bytes at `text` in `kBase` (0, 10 or 16) as strtoll does.
// Returns false, having read nothing, when the first byte after ASCII white
// space is neither a sign nor a digit: the caller asks the C library.
template <int kBase>
ABSL_ATTRIBUTE_ALWAYS_INLINE inline bool ReadInteger(const char* text,
                                                     size_t len,
                                                     IntegerText* out) {
  const char* p = text;
  const char* const end = text + len;
  if (p < end && !IsDigit(*p)) {
    while (p < end && IsSpace(*p)) ++p;
    if (p == end) return true;  // White space only: no digit in any locale.
    if (*p == '+' || *p == '-') {
      out->negative = *p == '-';
      ++p;
    } else if (!IsDigit(*p)) {
      return false;
    }
  }
  if (kBase != 10 && end - p >= 2 && p[0] == '0' && (p[1] | 0x20) == 'x') {
    if (end - p >= 3 && IsHexDigit(p[2])) {
      ReadDigits<16>(p + 2, end, out);
    } else {
      out->any_digit = true;  // "0x" without a hex digit reads as 0.
    }
  } else if (kBase == 16) {
    ReadDigits<16>(p, end, out);
  } else if (kBase == 0 && p < end && *p == '0') {
    ReadDigits<8>(p, end, out);
  } else {
    ReadDigits<10>(p, end, out);
  }
  return true;
}

template <typename Signed, int kBase>
Signed ParseSigned(const char* text, size_t len, Signed default_value) {
  IntegerText number;
  if (!ReadInteger<kBase>(text, len, &number)) {
    return numbers_internal::CLibraryParseSigned<Signed>(text, len,
                                                         default_value, kBase);
  }
  if (!number.any_digit) return default_value;
  // strtoll saturates at 64 bits, and the result then at Signed's range: one
  // saturation at Signed's range does both.
  constexpr uint64_t kMax = std::numeric_limits<Signed>::max();
  if (number.negative) {
    if (number.overflow || number.magnitude > kMax + 1)
      return std::numeric_limits<Signed>::min();
    if (number.magnitude == 0) return 0;
    return static_cast<Signed>(-static_cast<Signed>(number.magnitude - 1) - 1);
  }
  if (number.overflow || number.magnitude > kMax)
    return std::numeric_limits<Signed>::max();
  return static_cast<Signed>(number.magnitude);
}

template <typename Unsigned, int kBase>
Unsigned ParseUnsigned(const char* text, size_t len, Unsigned default_value) {
  IntegerText number;
  if (!ReadInteger<kBase>(text, len, &number)) {
    return numbers_internal::CLibraryParseUnsigned<Unsigned>(
        text, len, default_value, kBase);
  }
  if (!number.any_digit) return default_value;
  constexpr Unsigned kMax = std::numeric_limits<Unsigned>::max();
  if (number.overflow || number.magnitude > kMax) return kMax;
  const Unsigned magnitude = static_cast<Unsigned>(number.magnitude);
  return number.negative ? static_cast<Unsigned>(0 - magnitude) : magnitude;
}

// ---------------------------------------------------------------------------
// Floating point. std::from_chars and std::to_chars convert exactly (correct
// rounding to nearest, ties to even), as glibc's strtod and printf do in the
// rounding mode to nearest; numbers_internal::FloatConversionsMatchCLibrary()
// says when that mode and a '.' decimal point are in force.

// numbers_internal::FloatConversionsMatchCLibrary(), inlined on the fast
// roads.
inline bool ConversionsMatch() {
  const char* const point = nl_langinfo(RADIXCHAR);
  if (point[0] != '.' || point[1] != '\0') return false;
#if defined(__x86_64__)
  // glibc's strtod and printf take the rounding mode from the x87 control
  // word (as fegetround does); std::from_chars computes with SSE, whose MXCSR
  // has a rounding mode of its own and flush-to-zero and denormals-are-zero
  // bits. All must be at their defaults. Two instructions, no call.
  uint16_t x87_control;
  uint32_t sse_control;
  __asm__ volatile("fnstcw %0" : "=m"(x87_control));
  __asm__ volatile("stmxcsr %0" : "=m"(sse_control));
  return (x87_control & 0x0C00) == 0 && (sse_control & 0xE040) == 0;
#else
  return std::fegetround() == FE_TONEAREST;
#endif
}

// Where strtod's decimal form (digits with an optional '.' and exponent)
// starts in the NUL-terminated `text`, after white space and a sign; null for
// any other text (hex, "inf", "nan" and their kin, garbage, and white space of
// the locale beyond ASCII): those are strtod's to read, and rare.
inline const char* DecimalStart(const char* text, bool* negative) {
  const char* p = text;
  while (IsSpace(*p)) ++p;
  *negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  if (IsDigit(*p)) {
    if (p[0] == '0' && (p[1] | 0x20) == 'x') return nullptr;
    return p;
  }
  return *p == '.' ? p : nullptr;
}

// Reads the decimal form at `start` (from DecimalStart), which ends before
// `text_end`, with std::from_chars. Returns false for a result out of range:
// strtod's to report, and rare.
inline bool ReadDecimal(const char* start, const char* text_end, bool negative,
                        double* value, const char** end) {
  double magnitude;
  const std::from_chars_result read =
      std::from_chars(start, text_end, magnitude);
  if (read.ec != std::errc()) return false;
  // Rounding to nearest is symmetric: the sign can come afterwards.
  *value = negative ? -magnitude : magnitude;
  *end = read.ptr;
  return true;
}

// Writes the special values; returns false for a finite value.
template <typename Float>
bool WriteNonFinite(Float value, char* buffer) {
  if (std::isnan(value)) {
    std::strcpy(buffer, "nan");
    return true;
  }
  if (std::isinf(value)) {
    std::strcpy(buffer, value > 0 ? "inf" : "-inf");
    return true;
  }
  return false;
}

// Writes printf's "%.<precision>g" of the value whose significant digits are
// `digits[0, count)` (no trailing zero, count <= precision) and whose decimal
// exponent is `exponent`.
char* WriteGeneral(bool negative, const char* digits, int count, int exponent,
                   int precision, char* buffer) {
  char* p = buffer;
  if (negative) *p++ = '-';
  if (exponent < -4 || exponent >= precision) {
    *p++ = digits[0];
    if (count > 1) {
      *p++ = '.';
      std::memcpy(p, digits + 1, static_cast<size_t>(count - 1));
      p += count - 1;
    }
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    unsigned e = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
    if (e >= 100) {
      *p++ = static_cast<char>('0' + e / 100);
      e %= 100;
    }
    *p++ = static_cast<char>('0' + e / 10);
    *p++ = static_cast<char>('0' + e % 10);
  } else if (exponent >= 0) {
    const int whole = exponent + 1;
    const int written = count < whole ? count : whole;
    std::memcpy(p, digits, static_cast<size_t>(written));
    p += written;
    if (count < whole) {
      std::memset(p, '0', static_cast<size_t>(whole - count));
      p += whole - count;
    } else if (count > whole) {
      *p++ = '.';
      std::memcpy(p, digits + whole, static_cast<size_t>(count - whole));
      p += count - whole;
    }
  } else {
    *p++ = '0';
    *p++ = '.';
    std::memset(p, '0', static_cast<size_t>(-exponent - 1));
    p += -exponent - 1;
    std::memcpy(p, digits, static_cast<size_t>(count));
    p += count;
  }
  *p = '\0';
  return buffer;
}

template <typename Float>
char* WriteWithPrecision(Float value, int precision, char* buffer) {
  *std::to_chars(buffer, buffer + kFastToBufferSize - 1, value,
                 std::chars_format::general, precision)
       .ptr = '\0';
  return buffer;
}

// The C library's road writes "%.<precision>g" when strtod (strtof) reads it
// back to the value, else "%.<full_precision>g". Writes the same text from
// the value's shortest digits.
template <typename Float>
char* FastFloatToBuffer(Float value, int precision, int full_precision,
                        char* buffer) {
  if (std::fpclassify(value) == FP_SUBNORMAL) {
    // A subnormal keeps fewer bits than its digits suggest, so the argument
    // below fails: do what the C library's road does. Rare.
    char* const end =
        std::to_chars(buffer, buffer + kFastToBufferSize - 1, value,
                      std::chars_format::general, precision)
            .ptr;
    Float back;
    const std::from_chars_result read = std::from_chars(buffer, end, back);
    if (read.ec == std::errc() && back == value) {
      *end = '\0';
      return buffer;
    }
    return WriteWithPrecision(value, full_precision, buffer);
  }
  char shortest[kFastToBufferSize];
  const char* const shortest_end =
      std::to_chars(shortest, shortest + sizeof(shortest), value,
                    std::chars_format::scientific)
          .ptr;
  // "[-]d[.ddd]e(+|-)dd[d]".
  const char* p = shortest;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[kFastToBufferSize];
  int count = 0;
  digits[count++] = *p++;
  if (*p == '.') {
    for (++p; *p != 'e'; ++p) digits[count++] = *p;
  }
  const bool negative_exponent = p[1] == '-';
  int exponent = 0;
  for (p += 2; p < shortest_end; ++p) exponent = exponent * 10 + (*p - '0');
  if (negative_exponent) exponent = -exponent;
  while (count > 1 && digits[count - 1] == '0') --count;
  // A normal value is finer than `precision` significant digits (a double's
  // spacing is below 10^-15 of it, a float's below 10^-6), so at most one
  // text of `precision` digits lies within half a spacing of it: when the
  // shortest text that reads back has at most `precision` digits, it is the
  // value rounded to `precision` digits, which therefore reads back. With
  // more digits, the rounded text does not read back and the C library's
  // road writes `full_precision` digits, which are the shortest digits
  // themselves when there are that many (of all texts of a length, the
  // shortest is the nearest, ties to even as printf).
  if (count <= precision) {
    return WriteGeneral(negative, digits, count, exponent, precision, buffer);
  }
  if (count == full_precision) {
    return WriteGeneral(negative, digits, count, exponent, full_precision,
                        buffer);
  }
  return WriteWithPrecision(value, full_precision, buffer);
}

}  // namespace

namespace numbers_internal {

bool FloatConversionsMatchCLibrary() { return ConversionsMatch(); }

double StrToD(const char* text, const char* text_end, const char** end) {
  double value;
  bool negative;
  const char* const start = DecimalStart(text, &negative);
  if (start != nullptr && ConversionsMatch() &&
      ReadDecimal(start, text_end, negative, &value, end)) {
    return value;
  }
  char* c_end = nullptr;
  value = std::strtod(text, &c_end);
  *end = c_end;
  return value;
}

template <typename Signed>
Signed CLibraryParseSigned(const char* text, size_t len, Signed default_value,
                           int base) {
  long long value;  // NOLINT(runtime/int): the C library's type.
  if (!ReadTerminated(
          text, len,
          [base](const char* s, char** end) {
            return std::strtoll(s, end, base);
          },
          &value)) {
    return default_value;
  }
  // strtoll saturates at 64 bits; the narrower type saturates at its own range.
  if (value > std::numeric_limits<Signed>::max())
    return std::numeric_limits<Signed>::max();
  if (value < std::numeric_limits<Signed>::min())
    return std::numeric_limits<Signed>::min();
  return static_cast<Signed>(value);
}

template <typename Unsigned>
Unsigned CLibraryParseUnsigned(const char* text, size_t len,
                               Unsigned default_value, int base) {
  constexpr Unsigned kMax = std::numeric_limits<Unsigned>::max();
  unsigned long long value;  // NOLINT(runtime/int)
  errno = 0;
  if (!ReadTerminated(
          text, len,
          [base](const char* s, char** end) {
            return std::strtoull(s, end, base);
          },
          &value)) {
    return default_value;
  }
  if (errno == ERANGE) return kMax;
  if (HasMinusSign(text, len)) {
    // The C library negates the magnitude in the result type; redo that in the
    // narrower type, saturating a magnitude it cannot hold.
    const unsigned long long magnitude = 0 - value;  // NOLINT(runtime/int)
    if (magnitude > kMax) return kMax;
    return static_cast<Unsigned>(0 - static_cast<Unsigned>(magnitude));
  }
  return value > kMax ? kMax : static_cast<Unsigned>(value);
}

template int32_t CLibraryParseSigned<int32_t>(const char*, size_t, int32_t,
                                              int);
template int64_t CLibraryParseSigned<int64_t>(const char*, size_t, int64_t,
                                              int);
template uint32_t CLibraryParseUnsigned<uint32_t>(const char*, size_t, uint32_t,
                                                  int);
template uint64_t CLibraryParseUnsigned<uint64_t>(const char*, size_t, uint64_t,
                                                  int);

double CLibraryParseDoubleOrDefault(const char* text, double default_value) {
  if (text == nullptr) return default_value;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text) return default_value;
  // glibc reports ERANGE for subnormal results too; those are exact enough to
  // keep. Only overflow (infinity) and underflow to zero fall back.
  if (errno == ERANGE && (value == 0 || std::isinf(value)))
    return default_value;
  return value;
}

char* CLibraryDoubleToBuffer(double value, char* buffer) {
  if (WriteNonFinite(value, buffer)) return buffer;
  // 15 digits read back exactly for most values; 17 always do.
  std::snprintf(buffer, kFastToBufferSize, "%.*g", 15, value);
  if (std::strtod(buffer, nullptr) != value) {
    std::snprintf(buffer, kFastToBufferSize, "%.*g", 17, value);
  }
  return buffer;
}

char* CLibraryFloatToBuffer(float value, char* buffer) {
  if (WriteNonFinite(value, buffer)) return buffer;
  std::snprintf(buffer, kFastToBufferSize, "%.*g", 6,
                static_cast<double>(value));
  if (std::strtof(buffer, nullptr) != value) {
    std::snprintf(buffer, kFastToBufferSize, "%.*g", 9,
                  static_cast<double>(value));
  }
  return buffer;
}

}  // namespace numbers_internal

int32_t ParseInt32OrDefault(const char* text, size_t len,
                            int32_t default_value) {
  return ParseSigned<int32_t, 0>(text, len, default_value);
}
uint32_t ParseUint32OrDefault(const char* text, size_t len,
                              uint32_t default_value) {
  return ParseUnsigned<uint32_t, 0>(text, len, default_value);
}
int32_t ParseDecInt32OrDefault(const char* text, size_t len,
                               int32_t default_value) {
  return ParseSigned<int32_t, 10>(text, len, default_value);
}
uint32_t ParseDecUint32OrDefault(const char* text, size_t len,
                                 uint32_t default_value) {
  return ParseUnsigned<uint32_t, 10>(text, len, default_value);
}
int64_t ParseInt64OrDefault(const char* text, size_t len,
                            int64_t default_value) {
  return ParseSigned<int64_t, 0>(text, len, default_value);
}
uint64_t ParseUint64OrDefault(const char* text, size_t len,
                              uint64_t default_value) {
  return ParseUnsigned<uint64_t, 0>(text, len, default_value);
}
int64_t ParseHexInt64OrDefault(const char* text, size_t len,
                               int64_t default_value) {
  return ParseSigned<int64_t, 16>(text, len, default_value);
}
uint64_t ParseDecUint64OrDefault(const char* text, size_t len,
                                 uint64_t default_value) {
  return ParseUnsigned<uint64_t, 10>(text, len, default_value);
}
int64_t ParseDecInt64OrDefault(const char* text, size_t len,
                               int64_t default_value) {
  return ParseSigned<int64_t, 10>(text, len, default_value);
}

double ParseDoubleOrDefault(const char* text, double default_value) {
  if (text == nullptr) return default_value;
  bool negative;
  const char* const start = DecimalStart(text, &negative);
  if (start != nullptr && ConversionsMatch()) {
    const size_t len = strnlen(start, kFastReadWindow);
    double value;
    const char* end;
    if (len < kFastReadWindow &&
        ReadDecimal(start, start + len, negative, &value, &end))
      return value;
  }
  return numbers_internal::CLibraryParseDoubleOrDefault(text, default_value);
}

bool ParseBoolOrDefault(absl::string_view text, bool default_value) {
  size_t i = 0;
  while (i < text.size() &&
         absl::ascii_isspace(static_cast<unsigned char>(text[i])))
    ++i;
  size_t j = i;
  while (j < text.size() &&
         absl::ascii_isalnum(static_cast<unsigned char>(text[j])))
    ++j;
  const absl::string_view word = text.substr(i, j - i);
  switch (word.size()) {
    case 1: {
      const char c = word[0];
      if (c == '1' || c == 'Y' || c == 'y') return true;
      if (c == '0' || c == 'N' || c == 'n') return false;
      break;
    }
    case 2:
      if (absl::EqualsIgnoreCase(word, "no")) return false;
      break;
    case 3:
      if (absl::EqualsIgnoreCase(word, "yes")) return true;
      break;
    case 4:
      if (absl::EqualsIgnoreCase(word, "true")) return true;
      break;
    case 5:
      if (absl::EqualsIgnoreCase(word, "false")) return false;
      break;
  }
  return default_value;
}

bool SafeStrToUint32Base(const char* text, size_t len, uint32_t* out,
                         int base) {
  *out = 0;
  if (text == nullptr) return false;
  const char* p = text;
  const char* end = text + len;
  while (p < end && absl::ascii_isspace(static_cast<unsigned char>(*p))) ++p;
  while (end > p && absl::ascii_isspace(static_cast<unsigned char>(end[-1])))
    --end;
  if (p == end) return false;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') {
    if (++p == end) return false;
  }
  if (base == 16) {
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
      p += 2;
      if (p == end) return false;
    }
  } else if (base == 0) {
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
      base = 16;
      p += 2;
      if (p == end) return false;
    } else if (p[0] == '0') {
      base = 8;
      ++p;  // A lone "0" leaves nothing to read: the value 0.
    } else {
      base = 10;
    }
  } else if (base < 2 || base > 36) {
    return false;
  }
  if (negative) return false;
  const uint32_t ubase = static_cast<uint32_t>(base);
  const uint32_t limit = 0xFFFFFFFFu / ubase;
  uint32_t value = 0;
  for (; p < end; ++p) {
    const uint32_t digit =
        static_cast<uint32_t>(DigitValue(static_cast<unsigned char>(*p)));
    if (digit >= ubase) {
      *out = value;
      return false;
    }
    if (value > limit || value * ubase > 0xFFFFFFFFu - digit) {
      *out = 0xFFFFFFFFu;
      return false;
    }
    value = value * ubase + digit;
  }
  *out = value;
  return true;
}

bool HexStringToDoubleBits(absl::string_view text, double* out) {
  if (text.size() != 16 || !AllHexDigits(text)) return false;
  uint64_t bits;
  if (!absl::numbers_internal::safe_strtou64_base(text, &bits, 16))
    return false;
  std::memcpy(out, &bits, sizeof(bits));
  return true;
}

bool HexToUint128(const char* text, size_t len, absl::uint128* out) {
  *out = 0;
  if (len < 1 || len > 32) return false;
  uint64_t high = 0;
  uint64_t low = 0;
  const size_t low_start = len > 16 ? len - 16 : 0;
  for (size_t i = 0; i < len; ++i) {
    const int digit = DigitValue(static_cast<unsigned char>(text[i]));
    if (digit >= 16) return false;
    uint64_t& half = i < low_start ? high : low;
    half = (half << 4) | static_cast<uint64_t>(digit);
  }
  *out = absl::MakeUint128(high, low);
  return true;
}

bool AllHexDigits(absl::string_view text) {
  for (char c : text) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

int64_t ParseByteSize(const char* text, bool* ok) {
  if (ok != nullptr) *ok = true;
  char* end = nullptr;
  const long long number = std::strtoll(text, &end, 10);  // NOLINT(runtime/int)
  uint64_t multiplier = 1;
  if (*end != '\0') {
    const char mnemonic = absl::ascii_toupper(static_cast<unsigned char>(*end));
    switch (mnemonic) {
      // clang-format off
      case 'K': multiplier = uint64_t{1} << 10; break;
      case 'M': multiplier = uint64_t{1} << 20; break;
      case 'G': multiplier = uint64_t{1} << 30; break;
      case 'T': multiplier = uint64_t{1} << 40; break;
      // clang-format on
      default:
        LOG(ERROR) << "Invalid mnemonic: '" << mnemonic
                   << "'; should be one of 'K', 'M', 'G', and 'T'.";
        if (ok != nullptr) *ok = false;
        return 0;
    }
  }
  return static_cast<int64_t>(static_cast<uint64_t>(number) * multiplier);
}

std::string ByteSizeToString(int64_t size) {
  std::string result;
  uint64_t m = static_cast<uint64_t>(size);
  if (size < 0) {
    result.push_back('-');
    m = 0 - m;
  }
  if (m < 2048) {
    absl::StrAppend(&result, m);
  } else if (m < (uint64_t{1} << 21)) {
    absl::StrAppend(&result, m >> 10, "K");
  } else if (m < (uint64_t{1} << 31)) {
    absl::StrAppend(&result, m >> 20, "M");
  } else if (m < (uint64_t{1} << 41)) {
    absl::StrAppend(&result, m >> 30, "G");
  } else {
    absl::StrAppend(&result, m >> 40, "T");
  }
  return result;
}

std::string ZeroPaddedHex64(uint64_t value) {
  return absl::StrCat(absl::Hex(value, absl::kZeroPad16));
}

std::string ZeroPaddedHex128(absl::uint128 value) {
  return absl::StrCat(absl::Hex(absl::Uint128High64(value), absl::kZeroPad16),
                      absl::Hex(absl::Uint128Low64(value), absl::kZeroPad16));
}

char* DoubleToBuffer(double value, char* buffer) {
  if (WriteNonFinite(value, buffer)) return buffer;
  if (!ConversionsMatch())
    return numbers_internal::CLibraryDoubleToBuffer(value, buffer);
  return FastFloatToBuffer(value, 15, 17, buffer);
}

char* FloatToBuffer(float value, char* buffer) {
  if (WriteNonFinite(value, buffer)) return buffer;
  if (!ConversionsMatch())
    return numbers_internal::CLibraryFloatToBuffer(value, buffer);
  return FastFloatToBuffer(value, 6, 9, buffer);
}

std::string DoubleToString(double value) {
  char buffer[kFastToBufferSize];
  return DoubleToBuffer(value, buffer);
}

std::string FloatToString(float value) {
  char buffer[kFastToBufferSize];
  return FloatToBuffer(value, buffer);
}

const char* BoolToString(bool value) { return value ? "true" : "false"; }

void RemoveLeadingZeros(std::string* text) {
  if (text->size() < 2 || (*text)[0] != '0') return;
  const size_t first = text->find_first_not_of('0');
  // Keep one byte of an all-zero text.
  text->erase(0, first == std::string::npos ? text->size() - 1 : first);
}

size_t Uint64ToBase36(uint64_t value, size_t buf_size, char* buffer) {
  ABSL_RAW_CHECK(buf_size > 0, "Buffer size must be positive.");
  ABSL_RAW_CHECK(buffer != nullptr, "Output buffer must not be nullptr.");
  char* const end = buffer + buf_size - 1;
  *end = '\0';
  char* p = end;
  do {
    if (p == buffer) {
      buffer[0] = '\0';  // Leave an empty text rather than a partial one.
      return 0;
    }
    *--p = kBase36Digits[value % 36];
    value /= 36;
  } while (value != 0);
  const size_t digits = static_cast<size_t>(end - p);
  std::memmove(buffer, p, digits + 1);
  return digits;
}

char* FormatRfc1123Date(int64_t seconds, char* buffer) {
  static constexpr char kWeekdays[7][4] = {"Sun", "Mon", "Tue", "Wed",
                                           "Thu", "Fri", "Sat"};
  static constexpr char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr",
                                          "May", "Jun", "Jul", "Aug",
                                          "Sep", "Oct", "Nov", "Dec"};
  const int64_t t =
      seconds == 0 ? static_cast<int64_t>(std::time(nullptr)) : seconds;
  const time_t as_time = static_cast<time_t>(t);
  struct tm tm;
  // Years before 0 would index the digit-pair table with negative values.
  const bool converted =
      static_cast<int64_t>(as_time) == t && gmtime_r(&as_time, &tm) != nullptr;
  const int64_t year = converted ? int64_t{tm.tm_year} + 1900 : -1;
  if (!converted || year < 0 || year > 9999) {
    std::snprintf(buffer, kRfc1123DateBufferSize, "Invalid:%lld",
                  static_cast<long long>(t));  // NOLINT
    return buffer;
  }
  auto name = [](const char(*table)[4], int size, int index) {
    return index >= 0 && index < size ? table[index] : "Xxx";
  };
  auto pair = [](char* out, int v) {
    out[0] = static_cast<char>('0' + v / 10);
    out[1] = static_cast<char>('0' + v % 10);
  };
  char* p = buffer;
  std::memcpy(p, name(kWeekdays, 7, tm.tm_wday), 3);
  p[3] = ',';
  p[4] = ' ';
  pair(p + 5, tm.tm_mday);
  p[7] = ' ';
  std::memcpy(p + 8, name(kMonths, 12, tm.tm_mon), 3);
  p[11] = ' ';
  pair(p + 12, static_cast<int>(year / 100));
  pair(p + 14, static_cast<int>(year % 100));
  p[16] = ' ';
  pair(p + 17, tm.tm_hour);
  p[19] = ':';
  pair(p + 20, tm.tm_min);
  p[22] = ':';
  pair(p + 23, tm.tm_sec);  // 0 to 60 (a leap second).
  std::memcpy(p + 25, " GMT", 5);
  return buffer;
}

int NaturalCompare(const char* a, size_t a_len, const char* b, size_t b_len,
                   bool zeros_decide) {
  size_t i = 0;
  size_t j = 0;
  while (i < a_len && j < b_len) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      size_t a_start = i;
      size_t b_start = j;
      while (i < a_len && a[i] == '0') ++i;
      while (j < b_len && b[j] == '0') ++j;
      const size_t a_zeros = i - a_start;
      const size_t b_zeros = j - b_start;
      a_start = i;
      b_start = j;
      while (i < a_len && IsDigit(a[i])) ++i;
      while (j < b_len && IsDigit(b[j])) ++j;
      const size_t a_digits = i - a_start;
      const size_t b_digits = j - b_start;
      if (a_digits != b_digits) return a_digits < b_digits ? -1 : 1;
      const int c =
          a_digits == 0 ? 0 : std::memcmp(a + a_start, b + b_start, a_digits);
      if (c != 0) return c < 0 ? -1 : 1;
      if (zeros_decide && a_zeros != b_zeros) return a_zeros > b_zeros ? -1 : 1;
      continue;
    }
    const unsigned char ca = static_cast<unsigned char>(a[i]);
    const unsigned char cb = static_cast<unsigned char>(b[j]);
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a_len) return 1;
  if (j < b_len) return -1;
  return 0;
}

int NaturalCompareCStr(const char* a, const char* b, bool zeros_decide) {
  return NaturalCompare(a, std::strlen(a), b, std::strlen(b), zeros_decide);
}

}  // namespace quarn
