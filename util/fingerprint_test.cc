#include "util/fingerprint.h"

#include <cstdint>
#include <random>
#include <string>

#include "gtest/gtest.h"
#include "util/hasher.h"

namespace quarn {
namespace {

TEST(Fingerprint, KnownValues) {
  EXPECT_EQ(Hash32StringWithSeed("abc", 3, 0), 0x8225ABBDu);
  EXPECT_EQ(Hash64StringWithSeed("abc", 3, 0), 0x878943F33B5731EAULL);
  EXPECT_EQ(Fingerprint("abc", 3), 0x01BDCAF41A9DBE85ULL);
}

TEST(Fingerprint, EmptyInputGivesTheSeed) {
  EXPECT_EQ(Hash32StringWithSeed("", 0, 0), 0u);
  EXPECT_EQ(Hash32StringWithSeed(nullptr, 0, 12345), 12345u);
  EXPECT_EQ(Hash64StringWithSeed(nullptr, 0, 0xFEDCBA9876543210ULL),
            0xFEDCBA9876543210ULL);
  EXPECT_EQ(Fingerprint(nullptr, 0), (uint64_t{2748} << 32) | 3567);
}

// 0 and 1 are reserved; only they are moved.
TEST(Fingerprint, NeverZeroOrOne) {
  EXPECT_EQ(internal::CombineFingerprintHalves(0, 0), 0x130F9BEF94A0A928ULL);
  EXPECT_EQ(internal::CombineFingerprintHalves(0, 1), 0x130F9BEF94A0A929ULL);
  EXPECT_EQ(internal::CombineFingerprintHalves(0, 2), 2u);
  EXPECT_EQ(internal::CombineFingerprintHalves(1, 0), uint64_t{1} << 32);
}

// A last block of exactly one block size is mixed like any other, so the
// 12- and 13-byte inputs differ in one extra mix, and changing any byte of a
// multi-block input changes the hash.
TEST(Fingerprint, EveryByteCounts) {
  std::string s(49, 'q');
  const uint32_t h32 = Hash32StringWithSeed(s.data(), s.size(), 1);
  const uint64_t h64 = Hash64StringWithSeed(s.data(), s.size(), 1);
  for (size_t i = 0; i < s.size(); ++i) {
    std::string t = s;
    t[i] ^= 0x80;
    EXPECT_NE(Hash32StringWithSeed(t.data(), t.size(), 1), h32) << i;
    EXPECT_NE(Hash64StringWithSeed(t.data(), t.size(), 1), h64) << i;
  }
}

TEST(Hasher, PiecesGiveTheOneShotHash) {
  std::mt19937 rng(7);
  std::string text(40, '\0');
  for (char& c : text) c = static_cast<char>(rng());
  // Every split into three pieces, for every length up to 40.
  for (size_t len = 0; len <= text.size(); ++len) {
    const uint32_t seed = static_cast<uint32_t>(len * 2654435761u);
    const uint32_t expected = Hash32StringWithSeed(text.data(), len, seed);
    for (size_t i = 0; i <= len; ++i) {
      for (size_t j = i; j <= len; ++j) {
        Hasher h(seed);
        h.AddString(text.data(), i);
        h.AddString(text.data() + i, j - i);
        h.AddString(text.data() + j, len - j);
        ASSERT_EQ(h.Result(), expected) << len << " " << i << " " << j;
      }
    }
  }
  // Block-boundary lengths 12, 24 and 13 in pieces of 1, 5 or 12.
  for (size_t len : {12, 24, 13}) {
    for (size_t piece : {1, 5, 12}) {
      Hasher h(99);
      for (size_t at = 0; at < len; at += piece) {
        h.AddString(text.data() + at, std::min(piece, len - at));
      }
      EXPECT_EQ(h.Result(), Hash32StringWithSeed(text.data(), len, 99));
    }
  }
  // Long input in uneven pieces.
  std::string big(5000, '\0');
  for (char& c : big) c = static_cast<char>(rng());
  Hasher h(314159265);
  for (size_t at = 0; at < big.size();) {
    size_t n = std::min<size_t>(rng() % 40, big.size() - at);
    h.AddString(big.data() + at, n);
    at += n;
  }
  EXPECT_EQ(h.Result(),
            Hash32StringWithSeed(big.data(), big.size(), 314159265));
}

TEST(Hasher, ResultIsStableAndEmptyGivesTheSeed) {
  Hasher empty(42);
  EXPECT_EQ(empty.Result(), 42u);
  Hasher h(0);
  h.AddString("abc", 3);
  EXPECT_EQ(h.Result(), 0x8225ABBDu);
  EXPECT_EQ(h.Result(), 0x8225ABBDu);
  EXPECT_EQ(Hasher64(77).Result(), 77u);
}

TEST(Hasher, HashTableResultAvoidsAllOnes) {
  Hasher all_ones(0xFFFFFFFF);  // Nothing added: the result is the seed.
  EXPECT_EQ(all_ones.HashTableResult(), 0xFFFFFFFEu);
  Hasher other(5);
  other.AddString("x", 1);
  EXPECT_EQ(other.HashTableResult(), Hash32StringWithSeed("x", 1, 5));
}

// The chunked-text fingerprint: two hashers fed the chunks give Fingerprint().
TEST(Hasher, ChunkedFingerprintMatchesOneShot) {
  const std::string text = "hello, chunked world: 0123456789";
  Hasher hi(internal::kFingerprintSeedHigh), lo(internal::kFingerprintSeedLow);
  for (size_t at = 0; at < text.size(); at += 7) {
    size_t n = std::min<size_t>(7, text.size() - at);
    hi.AddString(text.data() + at, n);
    lo.AddString(text.data() + at, n);
  }
  EXPECT_EQ(internal::CombineFingerprintHalves(hi.Result(), lo.Result()),
            Fingerprint(text.data(), text.size()));
}

TEST(HasherDeathTest, AddStringAfterResultAborts) {
  Hasher h(1);
  h.Result();
  EXPECT_DEATH(h.AddString("", 0),
               "Check !done_ failed: Can not call AddString after Result\\.");
}

}  // namespace
}  // namespace quarn
