// Throughput of the hash family against Debian's libfarmhash (the published
// variants our functions tweak), on long inputs (64 KB) and short keys (8 to
// 64 bytes). Compare each "ours" row with the "farmhash" row beside it.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "util/farmhash_peer.h"
#include "util/fingerprint.h"
#include "util/hash.h"

namespace quarn {
namespace {

const std::string& RandomBytes() {
  static const std::string* bytes = [] {
    std::mt19937_64 rng(1);
    auto* s = new std::string(64 * 1024 + 64, '\0');
    for (char& c : *s) c = static_cast<char>(rng());
    return s;
  }();
  return *bytes;
}

// Hashes a 64 KB input (range 0) or 1024 keys of the given length, stepping
// the start so that the keys are not all alike.
template <typename F>
void Run(benchmark::State& state, F hash) {
  const std::string& bytes = RandomBytes();
  const size_t len = static_cast<size_t>(state.range(0));
  const size_t keys = len >= 4096 ? 1 : 1024;
  for (auto _ : state) {
    for (size_t i = 0; i < keys; ++i) {
      benchmark::DoNotOptimize(hash(bytes.data() + (i * 61) % 64, len));
    }
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * keys * len));
}

#define QUARN_HASH_BENCH(name, expr)                          \
  void name(benchmark::State& state) {                        \
    Run(state, [](const char* s, size_t n) { return expr; }); \
  }                                                           \
  BENCHMARK(name)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Arg(64 * 1024)

QUARN_HASH_BENCH(BM_Hash32_ours, Hash32(s, n));
QUARN_HASH_BENCH(BM_Hash32_farmhash, farmhashmk::Hash32(s, n) ^ 91);
QUARN_HASH_BENCH(BM_Hash32WithSeed_ours, Hash32WithSeed(s, n, 7));
QUARN_HASH_BENCH(BM_Hash32WithSeed_farmhash,
                 farmhashmk::Hash32WithSeed(s, n, 7 - 91));
QUARN_HASH_BENCH(BM_Hash64_ours, Hash64(s, n));
QUARN_HASH_BENCH(BM_Hash64_farmhash, farmhashxo::Hash64(s, n) ^ 91);
QUARN_HASH_BENCH(BM_Hash64WithSeed_ours, Hash64WithSeed(s, n, 7));
QUARN_HASH_BENCH(BM_Hash64WithSeed_farmhash,
                 farmhashna::Hash64WithSeed(s, n, 7 + 91));
QUARN_HASH_BENCH(BM_Hash64WithSeeds_ours, Hash64WithSeeds(s, n, 3, 7));
QUARN_HASH_BENCH(BM_Hash64WithSeeds_farmhash,
                 farmhashna::Hash64WithSeeds(s, n, 3, 7 + 91));
QUARN_HASH_BENCH(BM_Hash128_ours, Hash128(s, n).first);
QUARN_HASH_BENCH(BM_Hash128_farmhash,
                 farmhashcc::CityHash128WithSeed(s, n, {555, 6}).first);
// The fingerprint family has no peer; its throughput for reference.
QUARN_HASH_BENCH(BM_Hash32StringWithSeed, Hash32StringWithSeed(s, n, 7));
QUARN_HASH_BENCH(BM_Hash64StringWithSeed, Hash64StringWithSeed(s, n, 7));
QUARN_HASH_BENCH(BM_Fingerprint, Fingerprint(s, n));

}  // namespace
}  // namespace quarn
