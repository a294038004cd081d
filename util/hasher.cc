/*
 * Feeds text through a block hash. AddString gathers bytes in buffer_, and for each full block of
 * kHash32BlockSize bytes it folds the block with c_ into a_ and then mixes a_, b_ and c_. Result
 * folds the partial last block the same way and returns c_. done_ closes the stream, so AddString
 * after Result aborts.
 */
#include "util/hasher.h"

#include <cstring>

#include "absl/base/internal/raw_logging.h"

namespace quarn {

void Hasher::AddString(const char* data, size_t len) {
  using internal::kHash32BlockSize;
  ABSL_RAW_CHECK(!done_, "Can not call AddString after Result.");
  total_ += static_cast<uint32_t>(len);
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  if (count_ > 0) {
    size_t take = kHash32BlockSize - count_;
    if (take > len) take = len;
    std::memcpy(buffer_ + count_, p, take);
    count_ += static_cast<uint32_t>(take);
    p += take;
    len -= take;
    // The buffer is still short, so all input was taken and len is 0.
    if (count_ < kHash32BlockSize) return;
    a_ = internal::Fold32(buffer_, kHash32BlockSize, c_);
    internal::Mix32(a_, b_, c_);
    count_ = 0;
  }
  // Whole blocks straight from the input: the same as filling the buffer.
  for (; len >= kHash32BlockSize;
       p += kHash32BlockSize, len -= kHash32BlockSize) {
    a_ = internal::Fold32(p, kHash32BlockSize, c_);
    internal::Mix32(a_, b_, c_);
  }
  if (len > 0) {
    std::memcpy(buffer_, p, len);
    count_ = static_cast<uint32_t>(len);
  }
}

uint32_t Hasher::Result() {
  if (count_ > 0) {
    a_ = internal::Fold32(buffer_, count_, c_);
    internal::Mix32(a_, b_, c_);
    count_ = 0;
  }
  done_ = true;
  return c_;
}

// Nothing in Hasher64 changes count_, so the fold is skipped and c_, the seed, is returned.
uint64_t Hasher64::Result() {
  if (count_ > 0) {
    a_ = internal::Fold64(buffer_, count_, c_);
    internal::Mix64(a_, b_, c_);
    count_ = 0;
  }
  done_ = true;
  return c_;
}

}  // namespace quarn
