/*
 * Checks the hashes of util/hash.h against fixed values and against the peer functions of
 * util/farmhash_peer.h. Each public function equals a peer function with 91 mixed in: XORed into
 * the unseeded 32- and 64-bit outputs, subtracted from the 32-bit seed and added to one 64-bit
 * seed. Hash128 is the peer with the fixed seed pair {555, 6}, and Hash128WithSeed passes its seed
 * on unchanged. The random test covers lengths 0 to 4096 at unaligned starts. The last test writes
 * out the seeded 64-bit function as a reduction of the unseeded peer hash.
 */
#include "util/hash.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "util/farmhash_peer.h"

namespace quarn {
namespace {

// Serves both as part of an expected value and as the amount the seeded reduction subtracts from
// the unseeded hash.
constexpr uint64_t kK2 = 0x9AE16A3B2F90404FULL;

TEST(Hash, KnownValues) {
  EXPECT_EQ(Hash32("", 0), 0xDC56D121u);
  EXPECT_EQ(Hash32("abc", 3), 0x2F635E9Cu);
  EXPECT_EQ(Hash64("", 0), kK2 ^ 91);
  EXPECT_EQ(Hash64("", 0), 0x9AE16A3B2F904014ULL);
  EXPECT_EQ(Hash64("abc", 3), 0x24A5B3A074E7F332ULL);
  Hash128Value h = Hash128("abc", 3);
  EXPECT_EQ(h.first, 0x961D5DC7C20E81D8ULL);
  EXPECT_EQ(h.second, 0x67D1DB84B773CD38ULL);
  // A null pointer with length 0 reads nothing.
  EXPECT_EQ(Hash32(nullptr, 0), 0xDC56D121u);
}

TEST(Hash, SeedTweaksWrapToThePublishedFunctions) {
  const std::string s = "the quick brown fox";
  // The 32-bit seed is lowered by 91 before the peer call, so seed 91 meets peer seed 0, and seed
  // 0 wraps to 2^32 - 91, written 0xFFFFFFFF - 90.
  EXPECT_EQ(Hash32WithSeed(s.data(), s.size(), 91),
            farmhashmk::Hash32WithSeed(s.data(), s.size(), 0));
  EXPECT_EQ(Hash32WithSeed(s.data(), s.size(), 0),
            farmhashmk::Hash32WithSeed(s.data(), s.size(), 0xFFFFFFFFu - 90));
  // The 64-bit seed is raised by 91: 2^64 - 1 - 90 plus 91 wraps to 0.
  EXPECT_EQ(Hash64WithSeed(s.data(), s.size(), ~uint64_t{0} - 90),
            farmhashna::Hash64WithSeed(s.data(), s.size(), 0));
}

// Every function against the published family with its tweak, over random
// bytes of every length class (the variants switch at 4, 12, 16, 24, 32, 64,
// 96, 128 and 256 bytes) and the seeds that sit at the wrap-around.
TEST(Hash, MatchesPublishedFamilyOverRandomLengthsAndSeeds) {
  // A fixed seed makes every failing length reproducible.
  std::mt19937_64 rng(20261214);
  // One byte more than the longest length, so even a 4096-byte input has two possible start
  // offsets.
  std::vector<char> buf(4096 + 1);
  for (char& c : buf) c = static_cast<char>(rng());
  const uint64_t kSeeds[] = {
      0, 1, 91, 90, 92, 0xFFFFFFFFull, ~uint64_t{0}, ~uint64_t{0} - 90, kK2};
  std::uniform_int_distribution<size_t> length(0, 4096);
  for (int i = 0; i < 3000; ++i) {
    // All short lengths first, then random ones; a random start offset keeps
    // the loads unaligned.
    size_t len = i <= 300 ? static_cast<size_t>(i) : length(rng);
    const char* s =
        buf.data() + (len < buf.size() ? rng() % (buf.size() - len) : 0);
    SCOPED_TRACE(len);
    ASSERT_EQ(Hash32(s, len), farmhashmk::Hash32(s, len) ^ 91);
    ASSERT_EQ(Hash64(s, len), farmhashxo::Hash64(s, len) ^ 91);
    ASSERT_EQ(Hash128(s, len),
              farmhashcc::CityHash128WithSeed(s, len, {555, 6}));
    for (uint64_t seed : kSeeds) {
      uint64_t other = rng();
      // Truncation gives the 32-bit function its own wrap cases: ~0 becomes 0xFFFFFFFF, and kK2
      // keeps only its low 32 bits.
      uint32_t seed32 = static_cast<uint32_t>(seed);
      ASSERT_EQ(Hash32WithSeed(s, len, seed32),
                farmhashmk::Hash32WithSeed(s, len, seed32 - 91));
      ASSERT_EQ(Hash64WithSeed(s, len, seed),
                farmhashna::Hash64WithSeed(s, len, seed + 91));
      // The 91 goes to the second seed only; the swapped call checks that the first seed reaches
      // the peer untouched.
      ASSERT_EQ(Hash64WithSeeds(s, len, seed, other),
                farmhashna::Hash64WithSeeds(s, len, seed, other + 91));
      ASSERT_EQ(Hash64WithSeeds(s, len, other, seed),
                farmhashna::Hash64WithSeeds(s, len, other, seed + 91));
      ASSERT_EQ(Hash128WithSeed(s, len, {seed, other}),
                farmhashcc::CityHash128WithSeed(s, len, {seed, other}));
    }
  }
}

// The "that is" forms of the seeded 64-bit functions.
TEST(Hash, SeededHash64IsAReductionOfTheUnseededOne) {
  // A local copy of a 128-to-64-bit reduction; the loop below expects the seeded hash to equal it
  // applied to the peer hash minus a first value and to the seed plus 91.
  auto hash_len16 = [](uint64_t u, uint64_t v) {
    const uint64_t mul = 0x9DDFEA08EB382D69ULL;
    uint64_t a = (u ^ v) * mul;
    a ^= a >> 47;
    uint64_t b = (v ^ a) * mul;
    b ^= b >> 47;
    return b * mul;
  };
  // Lengths 0, 1, 8 and 300 fall on both sides of several of the variant switches named above.
  for (const std::string& s :
       {std::string(), std::string("a"), std::string("abcdefgh"),
        std::string(300, 'x')}) {
    uint64_t na = farmhashna::Hash64(s.data(), s.size());
    EXPECT_EQ(Hash64WithSeed(s.data(), s.size(), 7),
              hash_len16(na - kK2, 7 + 91));
    // With two seeds, the first replaces kK2 in the subtraction and only the second gets the 91.
    EXPECT_EQ(Hash64WithSeeds(s.data(), s.size(), 3, 7),
              hash_len16(na - 3, 7 + 91));
  }
}

}  // namespace
}  // namespace quarn
