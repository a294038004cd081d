// Byte helpers shared by the UTF-8 files of util/. Internal.
#ifndef QUARN_UTIL_UTF8_INTERNAL_H_
#define QUARN_UTIL_UTF8_INTERNAL_H_

#include <cstdint>
#include <cstring>

namespace quarn {
namespace internal {

inline bool IsContinuationByte(uint8_t c) { return (c & 0xC0) == 0x80; }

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
