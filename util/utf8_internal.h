// Helpers shared by the UTF-8 files of util/. Internal.
#ifndef QUARN_UTIL_UTF8_INTERNAL_H_
#define QUARN_UTIL_UTF8_INTERNAL_H_

#include <cstdint>
#include <cstring>
#include <string_view>

namespace quarn {
namespace internal {

inline bool IsContinuationByte(uint8_t c) { return (c & 0xC0) == 0x80; }

// A view's length as the int byte count of the UTF-8 functions.
inline int Length(std::string_view text) {
  return static_cast<int>(text.size());
}

// Logs "Invalid UTF-8: " and the C-hex-escaped text at ERROR: the log line of
// every conversion handed invalid input (defined in unilib.cc).
void LogInvalidUtf8(const char* text, int length);

// Unaligned load in host order. The range tests work per byte lane, so the
// order only changes which groups take the slower flag look-ups.
inline uint32_t Load32(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, sizeof(w));
  return w;
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof(w));
  return w;
}

// The first byte at or after `p` that is 0x80 or above, or `limit`.
inline const uint8_t* SkipAscii(const uint8_t* p, const uint8_t* limit) {
  // 32 bytes a round while they last: long ASCII runs are the common case.
  while (limit - p >= 32) {
    if (((Load64(p) | Load64(p + 8) | Load64(p + 16) | Load64(p + 24)) &
         0x8080808080808080ull) != 0) {
      break;
    }
    p += 32;
  }
  while (limit - p >= 8) {
    if (((Load32(p) | Load32(p + 4)) & 0x80808080u) != 0) break;
    p += 8;
  }
  while (p < limit && *p < 0x80) ++p;
  return p;
}

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_UTIL_UTF8_INTERNAL_H_
