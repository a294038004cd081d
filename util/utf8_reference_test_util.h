// A plain UTF-8 decoder written from the definition of well-formed UTF-8
// (lead byte, continuation bytes, shortest form, no surrogates, at most
// 0x10FFFF), independent of the library's state tables: the oracle of the
// UTF-8 tests.
#ifndef QUARN_UTIL_UTF8_REFERENCE_TEST_UTIL_H_
#define QUARN_UTIL_UTF8_REFERENCE_TEST_UTIL_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {
namespace testing_utf8 {

// True in the sanitizer build, where the exhaustive loops are cut down to
// stay within seconds (the plain build runs them in full).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Decodes the character at `s[0, n)`: its length (1 to 4) with `*cp` set, or
// 0 when the bytes are not a whole well-formed character.
inline int ReferenceDecode(const uint8_t* s, int n, uint32_t* cp) {
  if (n <= 0) return 0;
  const uint8_t c0 = s[0];
  int length;
  uint32_t value;
  uint32_t minimum;
  if (c0 < 0x80) {
    *cp = c0;
    return 1;
  } else if ((c0 & 0xE0) == 0xC0) {
    length = 2, value = c0 & 0x1F, minimum = 0x80;
  } else if ((c0 & 0xF0) == 0xE0) {
    length = 3, value = c0 & 0x0F, minimum = 0x800;
  } else if ((c0 & 0xF8) == 0xF0) {
    length = 4, value = c0 & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (n < length) return 0;
  for (int i = 1; i < length; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (s[i] & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF) return 0;
  if (value >= 0xD800 && value <= 0xDFFF) return 0;
  *cp = value;
  return length;
}

// The code points that interchange-valid text may hold.
inline bool ReferenceInterchangeCodepoint(uint32_t cp) {
  if (cp == 0x09 || cp == 0x0A || cp == 0x0C || cp == 0x0D) return true;
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return false;
  if ((cp & 0xFFFF) == 0xFFFE || (cp & 0xFFFF) == 0xFFFF) return false;
  return cp <= 0x10FFFF;
}

// Length of the longest prefix of whole well-formed characters (that are
// interchange-valid, when `interchange`).
inline int ReferenceSpan(std::string_view text, bool interchange) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text.data());
  const int n = static_cast<int>(text.size());
  int i = 0;
  while (i < n) {
    uint32_t cp;
    const int length = ReferenceDecode(s + i, n - i, &cp);
    if (length == 0) break;
    if (interchange && !ReferenceInterchangeCodepoint(cp)) break;
    i += length;
  }
  return i;
}

// The UTF-8 encoding of a valid code point.
inline std::string Encode(uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace testing_utf8
}  // namespace quarn

#endif  // QUARN_UTIL_UTF8_REFERENCE_TEST_UTIL_H_
