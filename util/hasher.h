// Streaming forms of the seeded string hashes of util/fingerprint.h.
//
// A `Hasher` fed the pieces of a text in order returns from Result() exactly
// what Hash32StringWithSeed() returns for the whole text and the same seed,
// however the text is divided:
//
//   quarn::Hasher hasher(314159265);
//   for (const auto& chunk : chunks) {
//     hasher.AddString(chunk.data(), chunk.size());
//   }
//   uint32_t h = hasher.HashTableResult();
//
// Thread-safety: a hasher is a plain value; use one from one thread at a time.
#ifndef QUARN_UTIL_HASHER_H_
#define QUARN_UTIL_HASHER_H_

#include <cstddef>
#include <cstdint>

#include "util/fingerprint.h"

namespace quarn {

class Hasher {
 public:
  explicit Hasher(uint32_t seed)
      : a_(internal::kHash32StringB), b_(internal::kHash32StringB), c_(seed) {}

  // Appends `len` bytes at `data` to the hashed text. REQUIRES: Result() and
  // HashTableResult() have not been called yet; calling AddString() after
  // them (even with `len` 0) is a programming error that aborts the process.
  void AddString(const char* data, size_t len);

  // The hash of everything added so far. The hasher is finished afterwards;
  // further calls of Result() return the same value.
  uint32_t Result();

  // As Result(), but never 0xFFFFFFFF (it becomes 0xFFFFFFFE), so that hash
  // tables may use that value as a marker.
  uint32_t HashTableResult() {
    uint32_t h = Result();
    return h == 0xFFFFFFFF ? 0xFFFFFFFE : h;
  }

 private:
  uint32_t a_;
  uint32_t b_;
  uint32_t c_;
  unsigned char buffer_[internal::kHash32BlockSize];
  uint32_t count_ = 0;  // Bytes in buffer_, 0 to 11 between calls.
  uint32_t total_ = 0;  // Bytes added so far (wraps; informational only).
  bool done_ = false;
};

// The streaming form of Hash64StringWithSeed(). It has no operation that adds
// bytes, so Result() returns the seed.
class Hasher64 {
 public:
  explicit Hasher64(uint64_t seed)
      : a_(internal::kHash64StringB), b_(internal::kHash64StringB), c_(seed) {}

  // The hash of the (empty) text; the hasher is finished afterwards.
  uint64_t Result();

 private:
  uint64_t a_;
  uint64_t b_;
  uint64_t c_;
  unsigned char buffer_[internal::kHash64BlockSize];
  uint32_t count_ = 0;
  uint64_t total_ = 0;
  bool done_ = false;
};

}  // namespace quarn

#endif  // QUARN_UTIL_HASHER_H_
