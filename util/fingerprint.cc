#include "util/fingerprint.h"

namespace quarn {
namespace internal {
namespace {

// The 16 smallest primes above 2^16 and above 2^32. A unit n of a block is
// multiplied by entry n + 8, the running word by entry n; a block has at most
// six units, so only the first 14 entries are reached.
constexpr uint32_t kP[16] = {65537, 65539, 65543, 65551, 65557, 65563,
                             65579, 65581, 65587, 65599, 65609, 65617,
                             65629, 65633, 65647, 65651};
constexpr uint64_t kQ32 = uint64_t{1} << 32;
constexpr uint64_t kQ[16] = {kQ32 + 15,  kQ32 + 61,  kQ32 + 75,  kQ32 + 81,
                             kQ32 + 91,  kQ32 + 93,  kQ32 + 163, kQ32 + 181,
                             kQ32 + 201, kQ32 + 217, kQ32 + 243, kQ32 + 247,
                             kQ32 + 253, kQ32 + 265, kQ32 + 267, kQ32 + 273};

inline uint32_t Load16(const unsigned char* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8);
}

inline uint64_t Load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));  // Little-endian target.
  return v;
}

}  // namespace

uint32_t Fold32(const unsigned char* block, size_t len, uint32_t c) {
  uint32_t w = c;
  if (len == kHash32BlockSize) {
    // The common full block, unrolled.
    w = (Load16(block + 0) * kP[8]) ^ (w * kP[0]);
    w = (Load16(block + 2) * kP[9]) ^ (w * kP[1]);
    w = (Load16(block + 4) * kP[10]) ^ (w * kP[2]);
    w = (Load16(block + 6) * kP[11]) ^ (w * kP[3]);
    w = (Load16(block + 8) * kP[12]) ^ (w * kP[4]);
    w = (Load16(block + 10) * kP[13]) ^ (w * kP[5]);
    return w;
  }
  size_t n = 0;
  for (; 2 * n + 2 <= len; ++n) {
    w = (Load16(block + 2 * n) * kP[n + 8]) ^ (w * kP[n]);
  }
  if (2 * n < len) {  // An odd last byte is a unit of its own.
    w = (uint32_t{block[2 * n]} * kP[n + 8]) ^ (w * kP[n]);
  }
  return w;
}

uint64_t Fold64(const unsigned char* block, size_t len, uint64_t c) {
  uint64_t w = c;
  if (len == kHash64BlockSize) {
    w = (Load32(block + 0) * kQ[8]) ^ (w * kQ[0]);
    w = (Load32(block + 4) * kQ[9]) ^ (w * kQ[1]);
    w = (Load32(block + 8) * kQ[10]) ^ (w * kQ[2]);
    w = (Load32(block + 12) * kQ[11]) ^ (w * kQ[3]);
    w = (Load32(block + 16) * kQ[12]) ^ (w * kQ[4]);
    w = (Load32(block + 20) * kQ[13]) ^ (w * kQ[5]);
    return w;
  }
  size_t n = 0;
  for (; 4 * n + 4 <= len; ++n) {
    w = (Load32(block + 4 * n) * kQ[n + 8]) ^ (w * kQ[n]);
  }
  if (4 * n < len) {  // A short last unit, zero-filled above its last byte.
    uint64_t u = 0;
    for (size_t i = 4 * n; i < len; ++i)
      u |= uint64_t{block[i]} << (8 * (i - 4 * n));
    w = (u * kQ[n + 8]) ^ (w * kQ[n]);
  }
  return w;
}

}  // namespace internal

uint32_t Hash32StringWithSeed(const char* data, size_t len, uint32_t seed) {
  using internal::kHash32BlockSize;
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  uint32_t a;
  uint32_t b = internal::kHash32StringB;
  uint32_t c = seed;
  if (len == 0) return seed;
  // Full blocks while more than one block remains; the last block (1 to 12
  // bytes, a full one included) is mixed after the loop, exactly as the
  // streaming Hasher mixes a buffer the moment it fills.
  for (; len > kHash32BlockSize;
       p += kHash32BlockSize, len -= kHash32BlockSize) {
    a = internal::Fold32(p, kHash32BlockSize, c);
    internal::Mix32(a, b, c);
  }
  a = internal::Fold32(p, len, c);
  internal::Mix32(a, b, c);
  return c;
}

uint64_t Hash64StringWithSeed(const char* data, size_t len, uint64_t seed) {
  using internal::kHash64BlockSize;
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  uint64_t a;
  uint64_t b = internal::kHash64StringB;
  uint64_t c = seed;
  if (len == 0) return seed;
  for (; len > kHash64BlockSize;
       p += kHash64BlockSize, len -= kHash64BlockSize) {
    a = internal::Fold64(p, kHash64BlockSize, c);
    internal::Mix64(a, b, c);
  }
  a = internal::Fold64(p, len, c);
  internal::Mix64(a, b, c);
  return c;
}

uint64_t Fingerprint(const char* data, size_t len) {
  return internal::CombineFingerprintHalves(
      Hash32StringWithSeed(data, len, internal::kFingerprintSeedHigh),
      Hash32StringWithSeed(data, len, internal::kFingerprintSeedLow));
}

}  // namespace quarn
