// The FarmHash variants behind util/hash.h (mk, na, uo, xo and cc), bit for
// bit as published, for a little-endian target.
#include "util/hash.h"

#include <cstring>

namespace quarn {
namespace {

using Pair = std::pair<uint64_t, uint64_t>;

// Every stored value from these functions depends on these multipliers staying as they are;
// changing any one changes the output of every variant below.
constexpr uint64_t k0 = 0xC3A5C85C97CB3127ULL;
constexpr uint64_t k1 = 0xB492B66FBE98F273ULL;
constexpr uint64_t k2 = 0x9AE16A3B2F90404FULL;
constexpr uint32_t c1 = 0xCC9E2D51;
constexpr uint32_t c2 = 0x1B873593;

// The fixed tweak of this library's functions.
constexpr uint32_t kTweak = 91;

// The memcpy allows unaligned reads without breaking aliasing rules, and the word comes out in
// host byte order, so the published values are reproduced only on a little-endian host.
inline uint64_t Fetch64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

inline uint32_t Fetch32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

// Callers never pass 0 for the 64-bit form; the 32-bit one guards it so that
// the shift stays defined.
inline uint32_t Rotate32(uint32_t v, int shift) {
  // A shift must be 0 to 31; at 0 the other branch would shift by 32, which C++ leaves undefined.
  return shift == 0 ? v : ((v >> shift) | (v << (32 - shift)));
}

inline uint64_t Rotate64(uint64_t v, int shift) {
  return (v >> shift) | (v << (64 - shift));
}

// ---------------------------------------------------------------------------
// 32-bit helpers (Murmur3).

inline uint32_t Fmix(uint32_t h) {
  // Each xor-shift and each multiply by an odd constant can be undone, so distinct inputs always
  // give distinct outputs.
  h ^= h >> 16;
  h *= 0x85EBCA6B;
  h ^= h >> 13;
  h *= 0xC2B2AE35;
  h ^= h >> 16;
  return h;
}

// Scrambles the word `a` on its own, then folds it into the running state `h`.
inline uint32_t Mur(uint32_t a, uint32_t h) {
  a *= c1;
  a = Rotate32(a, 17);
  a *= c2;
  h ^= a;
  h = Rotate32(h, 19);
  return h * 5 + 0xE6546B64;
}

// ---------------------------------------------------------------------------
// farmhashmk

namespace mk {

// Reads six 4-byte words that may overlap and together cover the input. For len 13 they start at
// offsets 2, 4, 5, 6, 0 and 9, so `len` must be at least 8. Hash32WithSeed also calls it with len
// 24 on longer inputs, so only their first 24 bytes are read here.
inline uint32_t Hash32Len13to24(const char* s, size_t len, uint32_t seed) {
  uint32_t a = Fetch32(s - 4 + (len >> 1));
  uint32_t b = Fetch32(s + 4);
  uint32_t c = Fetch32(s + len - 8);
  uint32_t d = Fetch32(s + (len >> 1));
  uint32_t e = Fetch32(s);
  uint32_t f = Fetch32(s + len - 4);
  uint32_t h = d * c1 + static_cast<uint32_t>(len) + seed;
  a = Rotate32(a, 12) + f;
  h = Mur(c, h) + a;
  a = Rotate32(a, 3) + c;
  h = Mur(e, h) + a;
  a = Rotate32(a + f, 12) + d;
  h = Mur(b ^ seed, h) + a;
  return Fmix(h);
}

// `len` is folded in only after the loop, so an empty input still gives a seed-dependent value:
// Fmix(Mur(seed, Mur(0, 9))).
inline uint32_t Hash32Len0to4(const char* s, size_t len, uint32_t seed) {
  uint32_t b = seed;
  uint32_t c = 9;
  for (size_t i = 0; i < len; i++) {
    // The published function reads these bytes as signed.
    signed char v = static_cast<signed char>(s[i]);
    // A byte of 0x80 sign-extends and adds 0xFFFFFF80, not 0x80.
    b = b * c1 + static_cast<uint32_t>(static_cast<int32_t>(v));
    c ^= b;
  }
  return Fmix(Mur(b, Mur(static_cast<uint32_t>(len), c)));
}

inline uint32_t Hash32Len5to12(const char* s, size_t len, uint32_t seed) {
  uint32_t a = static_cast<uint32_t>(len), b = a * 5, c = 9, d = b + seed;
  a += Fetch32(s);
  b += Fetch32(s + len - 4);
  // The middle word starts at offset 0 for len 5 to 7 ((len >> 1) & 4 is 0) and at offset 4 for
  // len 8 to 12, so every read stays inside the input.
  c += Fetch32(s + ((len >> 1) & 4));
  return Fmix(seed ^ Mur(c, Mur(b, Mur(a, d))));
}

// Short inputs go to the helpers with seed 0. Longer ones mix the last 20 bytes first and then
// walk 20-byte blocks from the start.
uint32_t Hash32(const char* s, size_t len) {
  if (len <= 24) {
    return len <= 12 ? (len <= 4 ? Hash32Len0to4(s, len, 0)
                                 : Hash32Len5to12(s, len, 0))
                     : Hash32Len13to24(s, len, 0);
  }
  uint32_t h = static_cast<uint32_t>(len), g = c1 * h, f = g;
  uint32_t a0 = Rotate32(Fetch32(s + len - 4) * c1, 17) * c2;
  uint32_t a1 = Rotate32(Fetch32(s + len - 8) * c1, 17) * c2;
  uint32_t a2 = Rotate32(Fetch32(s + len - 16) * c1, 17) * c2;
  uint32_t a3 = Rotate32(Fetch32(s + len - 12) * c1, 17) * c2;
  uint32_t a4 = Rotate32(Fetch32(s + len - 20) * c1, 17) * c2;
  h ^= a0;
  h = Rotate32(h, 19);
  h = h * 5 + 0xE6546B64;
  h ^= a2;
  h = Rotate32(h, 19);
  h = h * 5 + 0xE6546B64;
  g ^= a1;
  g = Rotate32(g, 19);
  g = g * 5 + 0xE6546B64;
  g ^= a3;
  g = Rotate32(g, 19);
  g = g * 5 + 0xE6546B64;
  f += a4;
  f = Rotate32(f, 19) + 113;
  // When len is at least 25, `iters` is at least 1, which the do-while below relies on. The blocks
  // cover at least the first len - 20 bytes, so together with the five tail words every byte is
  // read. For len 41 there are 2 blocks (bytes 0 to 39), and the tail words cover bytes 21 to 40.
  size_t iters = (len - 1) / 20;
  do {
    uint32_t a = Fetch32(s);
    uint32_t b = Fetch32(s + 4);
    uint32_t c = Fetch32(s + 8);
    uint32_t d = Fetch32(s + 12);
    uint32_t e = Fetch32(s + 16);
    h += a;
    g += b;
    f += c;
    h = Mur(d, h) + e;
    g = Mur(c, g) + a;
    f = Mur(b + e * c1, f) + d;
    f += g;
    g += f;
    s += 20;
  } while (--iters != 0);
  g = Rotate32(g, 11) * c1;
  g = Rotate32(g, 17) * c1;
  f = Rotate32(f, 11) * c1;
  f = Rotate32(f, 17) * c1;
  h = Rotate32(h + g, 19);
  h = h * 5 + 0xE6546B64;
  h = Rotate32(h, 17) * c1;
  h = Rotate32(h + f, 19);
  h = h * 5 + 0xE6546B64;
  h = Rotate32(h, 17) * c1;
  return h;
}

// At 13 to 24 bytes the seed is scaled by c1 first. Beyond 24 bytes only the first 24 are seeded
// (with seed ^ len). The rest goes through the unseeded Hash32, which takes any remaining length
// from 1 upward, and the seed is added to that result before the last Mur.
uint32_t Hash32WithSeed(const char* s, size_t len, uint32_t seed) {
  if (len <= 24) {
    if (len >= 13) return Hash32Len13to24(s, len, seed * c1);
    if (len >= 5) return Hash32Len5to12(s, len, seed);
    return Hash32Len0to4(s, len, seed);
  }
  uint32_t h = Hash32Len13to24(s, 24, seed ^ static_cast<uint32_t>(len));
  return Mur(Hash32(s + 24, len - 24) + seed, h);
}

}  // namespace mk

// ---------------------------------------------------------------------------
// farmhashna

namespace na {

// Folds the high bits into the low ones so that the next multiply spreads them back up.
inline uint64_t ShiftMix(uint64_t v) { return v ^ (v >> 47); }

// The 128-to-64-bit reduction with a given multiplier.
inline uint64_t HashLen16(uint64_t u, uint64_t v, uint64_t mul) {
  // Reduces the pair (u, v) to one word in two multiply/shift rounds. The variants below use a
  // length-dependent `mul` so that inputs differing only in length separate.
  uint64_t a = (u ^ v) * mul;
  a ^= (a >> 47);
  uint64_t b = (v ^ a) * mul;
  b ^= (b >> 47);
  b *= mul;
  return b;
}

inline uint64_t HashLen16(uint64_t u, uint64_t v) {
  return HashLen16(u, v, 0x9DDFEA08EB382D69ULL);
}

// Reads the first and last 8 bytes for len 8 to 16, and the first and last 4 for len 4 to 7; these
// may overlap. For len 1 to 3 it reads the first, middle and last byte, so for len 1 all three are
// the same byte. An empty input always gives k2.
inline uint64_t HashLen0to16(const char* s, size_t len) {
  if (len >= 8) {
    uint64_t mul = k2 + len * 2;
    uint64_t a = Fetch64(s) + k2;
    uint64_t b = Fetch64(s + len - 8);
    uint64_t c = Rotate64(b, 37) * mul + a;
    uint64_t d = (Rotate64(a, 25) + b) * mul;
    return HashLen16(c, d, mul);
  }
  if (len >= 4) {
    uint64_t mul = k2 + len * 2;
    uint64_t a = Fetch32(s);
    return HashLen16(len + (a << 3), Fetch32(s + len - 4), mul);
  }
  if (len > 0) {
    uint8_t a = static_cast<uint8_t>(s[0]);
    uint8_t b = static_cast<uint8_t>(s[len >> 1]);
    uint8_t c = static_cast<uint8_t>(s[len - 1]);
    uint32_t y = uint32_t{a} + (uint32_t{b} << 8);
    uint32_t z = static_cast<uint32_t>(len) + (uint32_t{c} << 2);
    return ShiftMix(y * k2 ^ z * k0) * k2;
  }
  return k2;
}

// Covers 17 to 32 bytes with the first 16 and last 16, which overlap when len is under 32.
inline uint64_t HashLen17to32(const char* s, size_t len) {
  uint64_t mul = k2 + len * 2;
  uint64_t a = Fetch64(s) * k1;
  uint64_t b = Fetch64(s + 8);
  uint64_t c = Fetch64(s + len - 8) * mul;
  uint64_t d = Fetch64(s + len - 16) * k2;
  return HashLen16(Rotate64(a + b, 43) + Rotate64(c, 30) + d,
                   a + Rotate64(b + k2, 18) + c, mul);
}

// Mixes four words and two seeds into a pair. It is cheaper than HashLen16 and is used only inside
// the long-input loops.
inline Pair WeakHashLen32WithSeeds(uint64_t w, uint64_t x, uint64_t y,
                                   uint64_t z, uint64_t a, uint64_t b) {
  a += w;
  b = Rotate64(b + a + z, 21);
  uint64_t c = a;
  a += x;
  a += y;
  b += Rotate64(a, 44);
  return Pair(a + z, b + c);
}

inline Pair WeakHashLen32WithSeeds(const char* s, uint64_t a, uint64_t b) {
  return WeakHashLen32WithSeeds(Fetch64(s), Fetch64(s + 8), Fetch64(s + 16),
                                Fetch64(s + 24), a, b);
}

// One 64-byte step of the long-input loop (shared with farmhashcc).
inline void Step64(const char* s, uint64_t& x, uint64_t& y, uint64_t& z,
                   Pair& v, Pair& w) {
  // Reads 64 bytes at `s`: words at 8, 16, 40 and 48, plus two 32-byte groups through
  // WeakHashLen32WithSeeds. Every state word feeds the next, so the order of these steps is fixed.
  x = Rotate64(x + y + v.first + Fetch64(s + 8), 37) * k1;
  y = Rotate64(y + v.second + Fetch64(s + 48), 42) * k1;
  x ^= w.second;
  y += v.first + Fetch64(s + 40);
  z = Rotate64(z + w.first, 33) * k1;
  v = WeakHashLen32WithSeeds(s, v.second * k1, x + w.first);
  w = WeakHashLen32WithSeeds(s + 32, z + w.second, y + Fetch64(s + 16));
  std::swap(z, x);
}

// Hashes the first 32 and last 32 bytes, which overlap for len under 64. `z` chains the first half
// into the second.
inline uint64_t HashLen33to64(const char* s, size_t len) {
  uint64_t mul = k2 + len * 2;
  uint64_t a = Fetch64(s) * k2;
  uint64_t b = Fetch64(s + 8);
  uint64_t c = Fetch64(s + len - 8) * mul;
  uint64_t d = Fetch64(s + len - 16) * k2;
  uint64_t y = Rotate64(a + b, 43) + Rotate64(c, 30) + d;
  uint64_t z = HashLen16(y, a + Rotate64(b + k2, 18) + c, mul);
  uint64_t e = Fetch64(s + 16) * mul;
  uint64_t f = Fetch64(s + 24);
  uint64_t g = (y + Fetch64(s + len - 32)) * mul;
  uint64_t h = (z + Fetch64(s + len - 24)) * mul;
  return HashLen16(Rotate64(e + f, 43) + Rotate64(g, 30) + h,
                   e + Rotate64(f + a, 18) + g, mul);
}

// Inputs of 64 bytes or fewer are served by the closed forms above. The fixed seed 81 applies only
// to the loop path.
uint64_t Hash64(const char* s, size_t len) {
  const uint64_t seed = 81;
  if (len <= 32) {
    return len <= 16 ? HashLen0to16(s, len) : HashLen17to32(s, len);
  }
  if (len <= 64) return HashLen33to64(s, len);

  // Over 64 bytes: loop over 64-byte blocks with 56 bytes of state.
  uint64_t x = seed;
  uint64_t y = seed * k1 + 113;
  uint64_t z = ShiftMix(y * k2 + 113) * k2;
  Pair v(0, 0);
  Pair w(0, 0);
  x = x * k2 + Fetch64(s);

  // After the loop 1 to 64 bytes are left; the tail step reads the last 64.
  const char* end = s + ((len - 1) / 64) * 64;
  const char* last64 = s + len - 64;
  do {
    Step64(s, x, y, z, v, w);
    s += 64;
  } while (s != end);
  // The final step uses a multiplier taken from the state, not k1. Together with the added `(len -
  // 1) & 63`, this makes inputs that share the same last 64 bytes differ by length.
  uint64_t mul = k1 + ((z & 0xff) << 1);
  s = last64;
  w.first += ((len - 1) & 63);
  v.first += w.first;
  w.first += v.first;
  x = Rotate64(x + y + v.first + Fetch64(s + 8), 37) * mul;
  y = Rotate64(y + v.second + Fetch64(s + 48), 42) * mul;
  x ^= w.second * 9;
  y += v.first * 9 + Fetch64(s + 40);
  z = Rotate64(z + w.first, 33) * mul;
  v = WeakHashLen32WithSeeds(s, v.second * mul, x + w.first);
  w = WeakHashLen32WithSeeds(s + 32, z + w.second, y + Fetch64(s + 16));
  std::swap(z, x);
  return HashLen16(HashLen16(v.first, w.first, mul) + ShiftMix(y) * k0 + z,
                   HashLen16(v.second, w.second, mul) + x, mul);
}

uint64_t Hash64WithSeeds(const char* s, size_t len, uint64_t seed0,
                         uint64_t seed1) {
  // `seed0` is subtracted from the unseeded hash before `seed1` is mixed in. The public
  // Hash64WithSeed therefore passes k2 as `seed0`.
  return HashLen16(Hash64(s, len) - seed0, seed1);
}

}  // namespace na

// ---------------------------------------------------------------------------
// farmhashuo

namespace uo {

// Like HashLen16, but it rotates by `r` before the last multiply and does no final shift-mix.
inline uint64_t H(uint64_t x, uint64_t y, uint64_t mul, int r) {
  uint64_t a = (x ^ y) * mul;
  a ^= (a >> 47);
  uint64_t b = (y ^ a) * mul;
  return Rotate64(b, r) * mul;
}

// Only reached for inputs longer than 64 bytes.
uint64_t Hash64WithSeeds(const char* s, size_t len, uint64_t seed0,
                         uint64_t seed1) {
  uint64_t x = seed0;
  uint64_t y = seed1 * k2 + 113;
  uint64_t z = na::ShiftMix(y * k2) * k2;
  Pair v(seed0, seed1);
  Pair w(0, 0);
  uint64_t u = x - z;
  x *= k2;
  // `u & 0x82` is 0, 2, 0x80 or 0x82, so `mul` is one of four values chosen by the seeds.
  uint64_t mul = k2 + (u & 0x82);

  const char* end = s + ((len - 1) / 64) * 64;
  const char* last64 = s + len - 64;
  do {
    uint64_t a0 = Fetch64(s);
    uint64_t a1 = Fetch64(s + 8);
    uint64_t a2 = Fetch64(s + 16);
    uint64_t a3 = Fetch64(s + 24);
    uint64_t a4 = Fetch64(s + 32);
    uint64_t a5 = Fetch64(s + 40);
    uint64_t a6 = Fetch64(s + 48);
    uint64_t a7 = Fetch64(s + 56);
    x += a0 + a1;
    y += a2;
    z += a3;
    v.first += a4;
    v.second += a5 + a1;
    w.first += a6;
    w.second += a7;

    x = Rotate64(x, 26);
    x *= 9;
    y = Rotate64(y, 29);
    z *= mul;
    v.first = Rotate64(v.first, 33);
    v.second = Rotate64(v.second, 30);
    w.first ^= x;
    w.first *= 9;
    z = Rotate64(z, 32);
    z += w.second;
    w.second += z;
    z *= 9;
    // This swap and the one at the end of the block rotate `u`, `y` and `z` through each other's
    // roles, one position per block.
    std::swap(u, y);

    z += a0 + a6;
    v.first += a2;
    v.second += a3;
    w.first += a4;
    w.second += a5 + a6;
    x += a1;
    y += a7;

    y += v.first;
    v.first += x - y;
    v.second += w.first;
    w.first += v.second;
    w.second += x - y;
    x += w.second;
    w.second = Rotate64(w.second, 34);
    std::swap(u, z);
    s += 64;
  } while (s != end);
  // The tail rereads the last 64 bytes, the same way na::Hash64 does.
  s = last64;
  u *= 9;
  v.second = Rotate64(v.second, 28);
  v.first = Rotate64(v.first, 20);
  w.first += ((len - 1) & 63);
  u += y;
  y += u;
  x = Rotate64(y - x + v.first + Fetch64(s + 8), 37) * mul;
  y = Rotate64(y ^ v.second ^ Fetch64(s + 48), 42) * mul;
  x ^= w.second * 9;
  y += v.first + Fetch64(s + 40);
  z = Rotate64(z + w.first, 33) * mul;
  v = na::WeakHashLen32WithSeeds(s, v.second * mul, x + w.first);
  w = na::WeakHashLen32WithSeeds(s + 32, z + w.second, y + Fetch64(s + 16));
  return H(na::HashLen16(v.first + x, w.first ^ y, mul) + z - u,
           H(v.second + y, w.second + z, k2, 30) ^ x, k2, 31);
}

}  // namespace uo

// ---------------------------------------------------------------------------
// farmhashxo

namespace xo {

// `len` is always 32 here, so this reads the first and last 16 bytes of a 32-byte window. `seed0`
// and `seed1` let a later window depend on earlier ones.
inline uint64_t H32(const char* s, size_t len, uint64_t mul, uint64_t seed0,
                    uint64_t seed1) {
  uint64_t a = Fetch64(s) * k1;
  uint64_t b = Fetch64(s + 8);
  uint64_t c = Fetch64(s + len - 8) * mul;
  uint64_t d = Fetch64(s + len - 16) * k2;
  uint64_t u = Rotate64(a + b, 43) + Rotate64(c, 30) + d + seed0;
  uint64_t v = a + Rotate64(b + k2, 18) + c + seed1;
  a = na::ShiftMix((u ^ v) * mul);
  b = na::ShiftMix((v ^ a) * mul);
  return b;
}

inline uint64_t HashLen33to64(const char* s, size_t len) {
  uint64_t mul0 = k2 - 30;
  // `mul1` carries the length, so two inputs whose first and last 32 bytes match but whose lengths
  // differ get different values.
  uint64_t mul1 = k2 - 30 + 2 * len;
  uint64_t h0 = H32(s, 32, mul0, 0, 0);
  uint64_t h1 = H32(s + len - 32, 32, mul1, 0, 0);
  return ((h1 * mul1) + h0) * mul1;
}

inline uint64_t HashLen65to96(const char* s, size_t len) {
  uint64_t mul0 = k2 - 114;
  uint64_t mul1 = k2 - 114 + 2 * len;
  uint64_t h0 = H32(s, 32, mul0, 0, 0);
  uint64_t h1 = H32(s + 32, 32, mul1, 0, 0);
  // For len 65 the last window starts at offset 33 and overlaps the second window. Seeding it with
  // `h0` and `h1` chains all three windows.
  uint64_t h2 = H32(s + len - 32, 32, mul1, h0, h1);
  return (h2 * 9 + (h0 >> 17) + (h1 >> 21)) * mul1;
}

// Dispatches by length: up to 16, 17 to 32, 33 to 64, 65 to 96, 97 to 256 (farmhashna's loop), and
// over 256 (farmhashuo with seeds 81 and 0).
uint64_t Hash64(const char* s, size_t len) {
  if (len <= 32) {
    return len <= 16 ? na::HashLen0to16(s, len) : na::HashLen17to32(s, len);
  }
  if (len <= 64) return HashLen33to64(s, len);
  if (len <= 96) return HashLen65to96(s, len);
  if (len <= 256) return na::Hash64(s, len);
  return uo::Hash64WithSeeds(s, len, 81, 0);
}

}  // namespace xo

// ---------------------------------------------------------------------------
// farmhashcc

namespace cc {

// Handles every length under 128, including 0, which goes through HashLen0to16.
inline Pair CityMurmur(const char* s, size_t len, Pair seed) {
  uint64_t a = seed.first;
  uint64_t b = seed.second;
  uint64_t c = 0;
  uint64_t d = 0;
  if (len <= 16) {
    a = na::ShiftMix(a * k1) * k1;
    c = b * k1 + na::HashLen0to16(s, len);
    d = na::ShiftMix(a + (len >= 8 ? Fetch64(s) : c));
  } else {
    c = na::HashLen16(Fetch64(s + len - 8) + k1, a);
    d = na::HashLen16(b + len, c + Fetch64(s + len - 16));
    a += d;
    // 16-byte steps while bytes remain beyond the first 16 (the last step
    // may read bytes already covered by the tail fetches).
    ptrdiff_t l = static_cast<ptrdiff_t>(len) - 16;
    do {
      a ^= na::ShiftMix(Fetch64(s) * k1) * k1;
      a *= k1;
      b ^= a;
      c ^= na::ShiftMix(Fetch64(s + 8) * k1) * k1;
      c *= k1;
      d ^= c;
      s += 16;
      l -= 16;
    } while (l > 0);
  }
  a = na::HashLen16(a, c);
  b = na::HashLen16(d, b);
  return Pair(a ^ b, na::HashLen16(b, a));
}

Pair CityHash128WithSeed(const char* s, size_t len, Pair seed) {
  if (len < 128) return CityMurmur(s, len, seed);

  Pair v, w;
  uint64_t x = seed.first;
  uint64_t y = seed.second;
  uint64_t z = len * k1;
  v.first = Rotate64(y ^ k1, 49) * k1 + Fetch64(s);
  v.second = Rotate64(v.first, 42) * k1 + Fetch64(s + 8);
  w.first = Rotate64(y + z, 35) * k1 + x;
  // This first read at offset 88 depends on `len` being at least 128, as checked above.
  w.second = Rotate64(x + Fetch64(s + 88), 53) * k1;

  // farmhashna's loop step, twice per 128 bytes.
  do {
    na::Step64(s, x, y, z, v, w);
    na::Step64(s + 64, x, y, z, v, w);
    s += 128;
    // After the loop, `len` is the 0 to 127 bytes not yet consumed and `s` points at them.
    len -= 128;
  } while (len >= 128);
  x += Rotate64(v.first + z, 49) * k0;
  y = y * k0 + Rotate64(w.second, 37);
  z = z * k0 + Rotate64(w.first, 27);
  w.first *= 9;
  v.first *= k0;
  // Up to four 32-byte chunks from the end of the input (these may reread
  // bytes the loop already consumed).
  for (size_t tail_done = 0; tail_done < len;) {
    tail_done += 32;
    y = Rotate64(x + y, 42) * k0 + v.second;
    w.first += Fetch64(s + len - tail_done + 16);
    x = x * k0 + w.first;
    z += w.second + Fetch64(s + len - tail_done);
    w.second += v.first;
    v = na::WeakHashLen32WithSeeds(s + len - tail_done, v.first + z, v.second);
    v.first *= k0;
  }
  x = na::HashLen16(x, v.first);
  y = na::HashLen16(y + z, w.first);
  return Pair(na::HashLen16(x + v.second, w.second) + y,
              na::HashLen16(x + w.second, y + v.second));
}

}  // namespace cc

}  // namespace

uint32_t Hash32(const char* data, size_t len) {
  // Only the output is tweaked, so for equal inputs this is always the published value XOR 91.
  return mk::Hash32(data, len) ^ kTweak;
}

uint32_t Hash32WithSeed(const char* data, size_t len, uint32_t seed) {
  // The subtraction wraps: seed 0 reaches farmhashmk as 0xFFFFFFA5.
  return mk::Hash32WithSeed(data, len, seed - kTweak);
}

uint64_t Hash64(const char* data, size_t len) {
  return xo::Hash64(data, len) ^ kTweak;
}

uint64_t Hash64WithSeed(const char* data, size_t len, uint64_t seed) {
  // Only `seed1` carries the tweak; `seed0` is fixed at k2.
  return na::Hash64WithSeeds(data, len, k2, seed + kTweak);
}

uint64_t Hash64WithSeeds(const char* data, size_t len, uint64_t seed0,
                         uint64_t seed1) {
  return na::Hash64WithSeeds(data, len, seed0, seed1 + kTweak);
}

Hash128Value Hash128(const char* data, size_t len) {
  // The result's `first` is the low 64 bits.
  return cc::CityHash128WithSeed(data, len, Hash128Value(555, 6));
}

Hash128Value Hash128WithSeed(const char* data, size_t len, Hash128Value seed) {
  // Passes `seed` through untweaked, so equal seeds give the published farmhashcc value.
  return cc::CityHash128WithSeed(data, len, seed);
}

}  // namespace quarn
