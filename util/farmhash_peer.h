// Declarations of Debian libfarmhash's per-variant functions, the published
// FarmHash that util/hash.h tweaks. For tests and benchmarks only: the
// library's header declares just its un-namespaced util::Hash* functions,
// which are different functions.
#ifndef QUARN_UTIL_FARMHASH_PEER_H_
#define QUARN_UTIL_FARMHASH_PEER_H_

#include <cstddef>
#include <cstdint>
#include <utility>

namespace farmhashmk {
uint32_t Hash32(const char* s, size_t len);
uint32_t Hash32WithSeed(const char* s, size_t len, uint32_t seed);
}  // namespace farmhashmk

namespace farmhashna {
uint64_t Hash64(const char* s, size_t len);
uint64_t Hash64WithSeed(const char* s, size_t len, uint64_t seed);
uint64_t Hash64WithSeeds(const char* s, size_t len, uint64_t seed0,
                         uint64_t seed1);
}  // namespace farmhashna

namespace farmhashxo {
uint64_t Hash64(const char* s, size_t len);
}  // namespace farmhashxo

namespace farmhashcc {
std::pair<uint64_t, uint64_t> CityHash128WithSeed(
    const char* s, size_t len, std::pair<uint64_t, uint64_t> seed);
}  // namespace farmhashcc

#endif  // QUARN_UTIL_FARMHASH_PEER_H_
