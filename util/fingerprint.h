// Seeded 32- and 64-bit string hashes and the 64-bit fingerprint built from
// them. Each block of input is folded into one word with a table of prime
// multipliers, then the state is stirred with the mixing steps of Bob
// Jenkins' lookup2 (32-bit) and lookup8 (64-bit) hashes.
//
// The values are stable: they may be stored and compared across processes and
// builds. The hashes are not cryptographic.
//
//   uint64_t f = quarn::Fingerprint(key.data(), key.size());   // never 0 or 1
//   uint32_t h = quarn::Hash32StringWithSeed(s.data(), s.size(), 314159265);
//
// Text that arrives in pieces hashes to the same values through `Hasher`
// (util/hasher.h).
#ifndef QUARN_UTIL_FINGERPRINT_H_
#define QUARN_UTIL_FINGERPRINT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quarn {

// The seeded 32-bit hash of `len` bytes at `data`. An empty input gives
// `seed`. REQUIRES: `data` points to `len` readable bytes (may be null when
// `len` is 0).
uint32_t Hash32StringWithSeed(const char* data, size_t len, uint32_t seed);

// The seeded 64-bit hash of `len` bytes at `data`, with 24-byte blocks. An
// empty input gives `seed`.
uint64_t Hash64StringWithSeed(const char* data, size_t len, uint64_t seed);

// The 64-bit fingerprint of `len` bytes at `data`: the 32-bit hashes with
// seeds 2748 (high half) and 3567 (low half). Never returns 0 or 1, so that
// callers may use those as "no fingerprint" markers.
uint64_t Fingerprint(const char* data, size_t len);

namespace internal {

// Seeds of the two halves of Fingerprint().
inline constexpr uint32_t kFingerprintSeedHigh = 2748;
inline constexpr uint32_t kFingerprintSeedLow = 3567;

// Initial `b` (and `a`) of the 32- and 64-bit mixing state.
inline constexpr uint32_t kHash32StringB = 0x12F905FF;
inline constexpr uint64_t kHash64StringB = 0x2C2CA38CD0CC731BULL;

// Block sizes: six units of two (32-bit) or four (64-bit) bytes.
inline constexpr size_t kHash32BlockSize = 12;
inline constexpr size_t kHash64BlockSize = 24;

// Combines the two 32-bit halves of a fingerprint, moving the reserved values
// 0 and 1 out of the way.
inline uint64_t CombineFingerprintHalves(uint32_t hi, uint32_t lo) {
  if (hi == 0 && lo <= 1) {
    hi ^= 0x130F9BEF;
    lo ^= 0x94A0A928;
  }
  return (uint64_t{hi} << 32) | lo;
}

// Folds a block of 1 to 12 bytes into one word, starting from `c`.
uint32_t Fold32(const unsigned char* block, size_t len, uint32_t c);
// Folds a block of 1 to 24 bytes into one word, starting from `c`.
uint64_t Fold64(const unsigned char* block, size_t len, uint64_t c);

// lookup2's mix.
// clang-format off
inline void Mix32(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}

// lookup8's mix64.
inline void Mix64(uint64_t& a, uint64_t& b, uint64_t& c) {
  a -= b; a -= c; a ^= (c >> 43);
  b -= c; b -= a; b ^= (a << 9);
  c -= a; c -= b; c ^= (b >> 8);
  a -= b; a -= c; a ^= (c >> 38);
  b -= c; b -= a; b ^= (a << 23);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 35);
  b -= c; b -= a; b ^= (a << 49);
  c -= a; c -= b; c ^= (b >> 11);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 18);
  c -= a; c -= b; c ^= (b >> 22);
}
// clang-format on

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_UTIL_FINGERPRINT_H_
