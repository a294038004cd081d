// General-purpose non-cryptographic hashes of byte strings: the published
// FarmHash functions, each with a fixed tweak of this library, so values
// differ from plain FarmHash's (see each function).
//
// Values are stable across processes and builds and may be stored. No
// function keeps state; all may be called from any thread.
//
//   uint32_t bucket = quarn::Hash32(key.data(), key.size()) % n;
//   quarn::Hash128Value h = quarn::Hash128(s.data(), s.size());
//   uint64_t low = h.first, high = h.second;
#ifndef QUARN_UTIL_HASH_H_
#define QUARN_UTIL_HASH_H_

#include <cstddef>
#include <cstdint>
#include <utility>

namespace quarn {

// A 128-bit hash value or seed: `first` is the low half, `second` the high.
using Hash128Value = std::pair<uint64_t, uint64_t>;

// Every function reads `len` bytes at `data` (which may be null when `len`
// is 0) and accepts every length.

// FarmHash's farmhashmk Hash32, XOR 91.
uint32_t Hash32(const char* data, size_t len);
// farmhashmk Hash32WithSeed with `seed` - 91 (modulo 2^32).
uint32_t Hash32WithSeed(const char* data, size_t len, uint32_t seed);
// farmhashxo Hash64, XOR 91.
uint64_t Hash64(const char* data, size_t len);
// farmhashna Hash64WithSeed with `seed` + 91 (modulo 2^64).
uint64_t Hash64WithSeed(const char* data, size_t len, uint64_t seed);
// farmhashna Hash64WithSeeds with `seed0` and `seed1` + 91.
uint64_t Hash64WithSeeds(const char* data, size_t len, uint64_t seed0,
                         uint64_t seed1);
// farmhashcc CityHash128WithSeed with the fixed seed {low 555, high 6}.
Hash128Value Hash128(const char* data, size_t len);
// farmhashcc CityHash128WithSeed with `seed` unchanged.
Hash128Value Hash128WithSeed(const char* data, size_t len, Hash128Value seed);

}  // namespace quarn

#endif  // QUARN_UTIL_HASH_H_
