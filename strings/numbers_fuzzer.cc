// Fuzz entry point of the number parsers and formatters. The first input byte
// picks the group (mod 6); the rest is the text, read in place (so that a
// read past its end shows under ASan) or, for the NUL-terminated forms, as a
// copy up to its first NUL:
//   0  the parsers with a default, against the C library they are defined by;
//   1  SafeStrToUint32Base, against the header's rule in bases without a
//      prefix;
//   2  ParseDoubleOrDefault (strtod) and ParseBoolOrDefault;
//   3  the hex forms and ParseByteSize;
//   4  the formatters: each text reads back to the value it came from;
//   5  NaturalCompare of the text's two halves (split at the first NUL).
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "absl/flags/flag.h"
#include "absl/numeric/int128.h"
#include "absl/strings/ascii.h"
#include "absl/strings/string_view.h"
#include "base/logging_flags.h"
#include "strings/numbers.h"
#include "testing/fuzz/fuzz_check.h"
#include "testing/fuzz/fuzz_input.h"

namespace {

// True for space and for bytes 9 to 13 (tab, newline, vertical tab, form feed, carriage return).
// This is fixed here, independent of the locale.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads with strtoll, then clamps to T. strtoll already saturates at the long long limits, so for
// int32_t "3000000000" gives 2147483647. The default is returned only when no character was
// consumed.
template <typename T>
T SignedReference(const std::string& text, int base, T default_value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(begin, &end, base);
  if (end == begin) return default_value;
  if (value > std::numeric_limits<T>::max()) {
    return std::numeric_limits<T>::max();
  }
  if (value < std::numeric_limits<T>::min()) {
    return std::numeric_limits<T>::min();
  }
  return static_cast<T>(value);
}

// Models the unsigned rule. Overflow of the 64-bit read gives all ones. Otherwise the sign decides
// the magnitude. For uint32_t, "-1" reads as 2^64 - 1 with magnitude 1 and casts to 0xFFFFFFFF.
// "-4294967296" has magnitude 2^32, which exceeds the type, so it also gives all ones.
template <typename T>
T UnsignedReference(const std::string& text, int base, T default_value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(begin, &end, base);
  if (end == begin) return default_value;
  const T all_ones = std::numeric_limits<T>::max();
  if (errno == ERANGE) return all_ones;
  // Finds the first byte after leading white space to see whether strtoull met a '-'.
  const char* sign = begin;
  while (IsCSpace(*sign)) ++sign;
  // strtoull has negated the magnitude modulo 2^64 already.
  const unsigned long long magnitude = *sign == '-' ? 0 - value : value;
  if (magnitude > all_ones) return all_ones;
  return static_cast<T>(value);
}

// The defaults -7 and 7 are nonzero, so a text with no digits cannot pass for one that reads "0".
void CheckParsersWithDefault(const char* text, size_t size) {
  const std::string copy(text, size);  // the C functions stop at a NUL too
  QUARN_FUZZ_CHECK(quarn::ParseInt32OrDefault(text, size, -7) ==
                       SignedReference<int32_t>(copy, 0, -7),
                   "ParseInt32OrDefault is strtol in base 0");
  QUARN_FUZZ_CHECK(quarn::ParseDecInt32OrDefault(text, size, -7) ==
                       SignedReference<int32_t>(copy, 10, -7),
                   "ParseDecInt32OrDefault is strtol in base 10");
  QUARN_FUZZ_CHECK(quarn::ParseInt64OrDefault(text, size, -7) ==
                       SignedReference<int64_t>(copy, 0, -7),
                   "ParseInt64OrDefault is strtoll in base 0");
  QUARN_FUZZ_CHECK(quarn::ParseDecInt64OrDefault(text, size, -7) ==
                       SignedReference<int64_t>(copy, 10, -7),
                   "ParseDecInt64OrDefault is strtoll in base 10");
  QUARN_FUZZ_CHECK(quarn::ParseHexInt64OrDefault(text, size, -7) ==
                       SignedReference<int64_t>(copy, 16, -7),
                   "ParseHexInt64OrDefault is strtoll in base 16");
  QUARN_FUZZ_CHECK(quarn::ParseUint32OrDefault(text, size, 7) ==
                       UnsignedReference<uint32_t>(copy, 0, 7),
                   "ParseUint32OrDefault is strtoul in base 0");
  QUARN_FUZZ_CHECK(quarn::ParseDecUint32OrDefault(text, size, 7) ==
                       UnsignedReference<uint32_t>(copy, 10, 7),
                   "ParseDecUint32OrDefault is strtoul in base 10");
  QUARN_FUZZ_CHECK(quarn::ParseUint64OrDefault(text, size, 7) ==
                       UnsignedReference<uint64_t>(copy, 0, 7),
                   "ParseUint64OrDefault is strtoull in base 0");
  QUARN_FUZZ_CHECK(quarn::ParseDecUint64OrDefault(text, size, 7) ==
                       UnsignedReference<uint64_t>(copy, 10, 7),
                   "ParseDecUint64OrDefault is strtoull in base 10");
}

// Any byte other than a letter or digit gets 99, above every base, so it never counts as a digit.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// These bases take no prefix. The model is: trim white space at both ends, allow one '+', then
// require only digits of the base whose value fits in 32 bits. In base 10, " +42 " gives true and
// 42. A blank text gives false.
void CheckSafeStrToUint32Base(const char* text, size_t size) {
  for (int base : {2, 8, 10, 36}) {
    uint32_t out = 12345;
    const bool ok = quarn::SafeStrToUint32Base(text, size, &out, base);
    // Trimmed, an optional '+', then only digits of the base that fit.
    size_t begin = 0;
    size_t end = size;
    while (begin < end && IsCSpace(text[begin])) ++begin;
    while (end > begin && IsCSpace(text[end - 1])) --end;
    if (begin < end && text[begin] == '+') ++begin;
    bool expected = begin < end;
    uint64_t value = 0;
    for (size_t i = begin; expected && i < end; ++i) {
      const int digit = DigitValue(text[i]);
      expected = digit < base;
      // A bad digit adds 0 and ends the loop. Its value matters only when ok, which the second
      // check requires.
      value = value * base + (expected ? digit : 0);
      // The value is at most 0xFFFFFFFF before each step, so value * 36 + 35 cannot overflow
      // uint64_t.
      if (value > 0xFFFFFFFFu) expected = false;
    }
    QUARN_FUZZ_CHECK(ok == expected, "SafeStrToUint32Base accepts a number");
    QUARN_FUZZ_CHECK(!ok || out == value, "SafeStrToUint32Base reads it");
  }
  // Base 0 and base 16 (which take prefixes) and the bases outside 2 to 36 are only exercised, not
  // checked, so ASan sees their reads.
  uint32_t out = 0;
  for (int base : {0, 1, 16, 37})
    quarn::SafeStrToUint32Base(text, size, &out, base);
}

void CheckDoubleAndBool(const char* text, size_t size) {
  const std::string copy(text, size);
  const double parsed = quarn::ParseDoubleOrDefault(copy.c_str(), -1234.5);
  char* end = nullptr;
  errno = 0;
  // Matches the header: no character read, or ERANGE with a result of zero or infinity, gives the
  // default. A subnormal result under ERANGE is kept.
  double expected = std::strtod(copy.c_str(), &end);
  if (end == copy.c_str() ||
      (errno == ERANGE && (expected == 0 || std::isinf(expected)))) {
    expected = -1234.5;
  }
  // Bits are compared so that 0.0 and -0.0 count as different. Any NaN matches any NaN.
  QUARN_FUZZ_CHECK(std::isnan(expected)
                       ? std::isnan(parsed)
                       : std::memcmp(&parsed, &expected, sizeof parsed) == 0,
                   "ParseDoubleOrDefault is strtod");

  // Both defaults are tried, so a run that decides nothing must return each one. The run is the
  // letters and digits after leading white space, lowercased. "1.0" gives the run "1".
  for (bool default_value : {false, true}) {
    const absl::string_view view(text, size);
    size_t begin = 0;
    while (begin < size && IsCSpace(text[begin])) ++begin;
    size_t end_of_run = begin;
    while (end_of_run < size &&
           absl::ascii_isalnum(static_cast<unsigned char>(text[end_of_run]))) {
      ++end_of_run;
    }
    const std::string run = absl::AsciiStrToLower(
        std::string(view.substr(begin, end_of_run - begin)));
    bool value = default_value;
    if (run == "1" || run == "y" || run == "yes" || run == "true") value = true;
    if (run == "0" || run == "n" || run == "no" || run == "false")
      value = false;
    QUARN_FUZZ_CHECK(quarn::ParseBoolOrDefault(view, default_value) == value,
                     "ParseBoolOrDefault reads the first run");
  }
}

void CheckHexAndByteSize(const char* text, size_t size) {
  const absl::string_view view(text, size);
  bool all_hex = true;
  for (char c : view) all_hex = all_hex && absl::ascii_isxdigit(c);
  QUARN_FUZZ_CHECK(quarn::AllHexDigits(view) == all_hex, "AllHexDigits");

  double bits = 1.5;
  const bool is_double = quarn::HexStringToDoubleBits(view, &bits);
  QUARN_FUZZ_CHECK(is_double == (all_hex && size == 16),
                   "HexStringToDoubleBits takes exactly 16 hex digits");
  // Sixteen hex digits are exactly 64 bits. They contain no 'x', so strtoull reads all of them
  // with no prefix and no overflow.
  const uint64_t expected_bits =
      is_double ? std::strtoull(std::string(view).c_str(), nullptr, 16) : 0;
  QUARN_FUZZ_CHECK(
      is_double ? std::memcmp(&bits, &expected_bits, 8) == 0 : bits == 1.5,
      "HexStringToDoubleBits gives the bits, or leaves *out");

  absl::uint128 wide = 5;
  const bool is_wide = quarn::HexToUint128(text, size, &wide);
  QUARN_FUZZ_CHECK(is_wide == (all_hex && size >= 1 && size <= 32),
                   "HexToUint128 takes 1 to 32 hex digits");
  absl::uint128 expected_wide = 0;
  // The loop runs only on success. On failure the expected value stays 0, as the header requires
  // of *out.
  for (size_t i = 0; is_wide && i < size; ++i) {
    expected_wide = expected_wide * 16 + DigitValue(text[i]);
  }
  QUARN_FUZZ_CHECK(wide == expected_wide, "HexToUint128 reads the value");

  const std::string copy(text, size);
  bool ok = false;
  const int64_t byte_size = quarn::ParseByteSize(copy.c_str(), &ok);
  // Checked for any text. The exact value is checked only below.
  QUARN_FUZZ_CHECK(ok || byte_size == 0, "a refused byte size is 0");
  // Up to 18 digits and a mnemonic: the value is certain.
  size_t digits = 0;
  uint64_t number = 0;
  // Eighteen digits stay below 10^18, so number cannot overflow. A text with more digits has a
  // digit in `after` and skips the exact check.
  while (digits < copy.size() && digits < 18 &&
         absl::ascii_isdigit(static_cast<unsigned char>(copy[digits]))) {
    number = number * 10 + static_cast<uint64_t>(copy[digits++] - '0');
  }
  // '\0' covers both the end of the text and an embedded NUL, because ParseByteSize reads c_str()
  // and stops at either.
  const char after = digits < copy.size() ? copy[digits] : '\0';
  const char* const kMnemonics = "KkMmGgTt";
  if (digits > 0 && !absl::ascii_isdigit(static_cast<unsigned char>(after)) &&
      (after == '\0' || std::strchr(kMnemonics, after) != nullptr)) {
    // The mnemonic's index in kMnemonics halved gives 0 to 3, so K, M, G and T shift by 10, 20, 30
    // and 40. "3m" has index 3, shift 20, giving 3145728. The uint64_t shift wraps modulo 2^64
    // just as the header says the product does.
    const int shift =
        after == '\0'
            ? 0
            : 10 * (1 + static_cast<int>(
                            (std::strchr(kMnemonics, after) - kMnemonics) / 2));
    QUARN_FUZZ_CHECK(ok && static_cast<uint64_t>(byte_size) == number << shift,
                     "ParseByteSize reads a number and a mnemonic");
  }
}

void CheckFormatters(const char* text, size_t size) {
  // Up to 8 input bytes, zero-padded. The same bytes serve as a double, as a float (first 4) and
  // as an integer.
  unsigned char bytes[8] = {};
  std::memcpy(bytes, text, size < 8 ? size : 8);
  double value;
  std::memcpy(&value, bytes, 8);
  const std::string double_text = quarn::DoubleToString(value);
  QUARN_FUZZ_CHECK(double_text.size() < quarn::kFastToBufferSize,
                   "a double's text fits kFastToBufferSize");
  const double read_back = std::strtod(double_text.c_str(), nullptr);
  // signbit tells -0.0 from 0.0. Infinities read back from "inf" and "-inf". A NaN of either sign
  // must print as "nan".
  QUARN_FUZZ_CHECK(std::isnan(value)
                       ? double_text == "nan"
                       : read_back == value &&
                             std::signbit(read_back) == std::signbit(value),
                   "a double's text reads back to it");
  float single;
  std::memcpy(&single, bytes, 4);
  const std::string float_text = quarn::FloatToString(single);
  QUARN_FUZZ_CHECK(float_text.size() < quarn::kFastToBufferSize,
                   "a float's text fits kFastToBufferSize");
  // The float check uses ==, which counts 0.0 and -0.0 as equal.
  QUARN_FUZZ_CHECK(std::isnan(single)
                       ? float_text == "nan"
                       : std::strtof(float_text.c_str(), nullptr) == single,
                   "a float's text reads back to it");

  uint64_t integer;
  std::memcpy(&integer, bytes, 8);
  const std::string hex = quarn::ZeroPaddedHex64(integer);
  QUARN_FUZZ_CHECK(
      hex.size() == 16 && std::strtoull(hex.c_str(), nullptr, 16) == integer,
      "ZeroPaddedHex64 gives 16 digits of the value");
  // The largest uint64_t has 13 base-36 digits, because 36^12 < 2^64 < 36^13. A 14-byte buffer
  // therefore fits any value with its NUL.
  char base36[14];
  // Sizes range from 1 to 14. They never reach 0, which would end the process.
  const size_t digits =
      quarn::Uint64ToBase36(integer, 1 + size % sizeof base36, base36);
  // A result of 0 means the digits did not fit, and the buffer must then hold an empty text.
  QUARN_FUZZ_CHECK(
      digits == std::strlen(base36) &&
          (digits == 0 || std::strtoull(base36, nullptr, 36) == integer),
      "Uint64ToBase36 gives the digits of the value");
  // Only the full 14-byte size must always succeed.
  QUARN_FUZZ_CHECK(1 + size % sizeof base36 < 14 || digits > 0,
                   "Uint64ToBase36 fits every value in 14 bytes");
}

void CheckNaturalCompare(const char* text, size_t size) {
  // The halves view the input in place.
  const auto [first, second] = quarn::fuzz::SplitAtFirstNul(
      reinterpret_cast<const uint8_t*>(text), size);
  // For both modes, the checks are: the result is -1, 0 or 1; swapping the arguments negates it;
  // and a text equals itself.
  for (bool zeros_decide : {false, true}) {
    const int ab = quarn::NaturalCompare(
        first.data(), first.size(), second.data(), second.size(), zeros_decide);
    const int ba = quarn::NaturalCompare(
        second.data(), second.size(), first.data(), first.size(), zeros_decide);
    QUARN_FUZZ_CHECK(ab >= -1 && ab <= 1 && ab == -ba,
                     "NaturalCompare is -1, 0 or 1 and antisymmetric");
    QUARN_FUZZ_CHECK(
        quarn::NaturalCompare(first.data(), first.size(), first.data(),
                              first.size(), zeros_decide) == 0,
        "a text equals itself");
    if (first == second) {
      QUARN_FUZZ_CHECK(ab == 0, "equal texts compare equal");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A refused byte size is an ERROR line each time; fuzzing makes millions.
  static const bool quiet = [] {
    absl::SetFlag(&FLAGS_minloglevel, 3);
    return true;
  }();
  (void)quiet;
  // An empty input has no byte to pick a group.
  if (size == 0) return 0;
  const char* text = reinterpret_cast<const char*>(data) + 1;
  const size_t text_size = size - 1;
  // A selector byte of 5 falls to the default branch. Each check receives the input without its
  // selector byte.
  switch (data[0] % 6) {
    case 0:
      CheckParsersWithDefault(text, text_size);
      break;
    case 1:
      CheckSafeStrToUint32Base(text, text_size);
      break;
    case 2:
      CheckDoubleAndBool(text, text_size);
      break;
    case 3:
      CheckHexAndByteSize(text, text_size);
      break;
    case 4:
      CheckFormatters(text, text_size);
      break;
    default:
      CheckNaturalCompare(text, text_size);
      break;
  }
  return 0;
}
