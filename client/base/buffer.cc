#include "client/base/buffer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace quarn {
namespace {

constexpr int64_t kMaxSize = std::numeric_limits<int64_t>::max();

}  // namespace

Buffer::Buffer(const char* buffer, int64_t size) {
  if (size <= 0) return;
  Grow(size);
  // A null `buffer` leaves the zero-filled array as it is.
  if (buffer != nullptr) std::memcpy(data_.get(), buffer, size);
  size_ = size;
}

Buffer::Buffer(Buffer&& other) noexcept
    : size_(other.size_),
      capacity_(other.capacity_),
      data_(std::move(other.data_)) {
  other.size_ = 0;
  other.capacity_ = 0;
}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this == &other) return *this;
  data_.reset();
  data_ = std::move(other.data_);
  size_ = other.size_;
  capacity_ = other.capacity_;
  other.size_ = 0;
  other.capacity_ = 0;
  return *this;
}

Buffer::~Buffer() = default;

std::unique_ptr<char[]> Buffer::Grow(int64_t needed) {
  if (needed <= capacity_) return nullptr;
  // Doubling saturates instead of overflowing; such a capacity fails to
  // allocate.
  const int64_t doubled = capacity_ > kMaxSize / 2 ? kMaxSize : capacity_ * 2;
  const int64_t new_capacity = std::max(doubled, needed);
  if (static_cast<uint64_t>(new_capacity) >
      std::numeric_limits<std::size_t>::max()) {
    throw std::bad_alloc();  // not addressable here: the allocation cannot
                             // succeed
  }
  std::unique_ptr<char[]> grown(
      new char[static_cast<std::size_t>(new_capacity)]());
  if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
  capacity_ = new_capacity;
  data_.swap(grown);
  return grown;
}

void Buffer::Resize(int64_t size) {
  if (size < 0) size = 0;
  Grow(size);
  size_ = size;
}

void Buffer::Clear() { size_ = 0; }

void Buffer::Append(const char* bytes, int64_t count) {
  if (count <= 0) return;
  if (count > kMaxSize - size_) throw std::bad_alloc();
  const int64_t new_size = size_ + count;
  // `bytes` may lie in the old array: keep it alive until the copy is done.
  const std::unique_ptr<char[]> old = Grow(new_size);
  char* end = data_.get() + size_;
  if (bytes != nullptr) {
    // memmove: `bytes` may also overlap the destination within the same array.
    std::memmove(end, bytes, count);
  } else {
    std::memset(end, 0, count);
  }
  size_ = new_size;
}

ChunkedBuffer::ChunkedBuffer() noexcept = default;

ChunkedBuffer::ChunkedBuffer(Buffer buffer) {
  chunks_.push_back(std::move(buffer));
}

// A moved-from vector is empty: the source keeps no chunk and no array.
ChunkedBuffer::ChunkedBuffer(ChunkedBuffer&& other) noexcept
    : chunks_(std::move(other.chunks_)), front_(other.front_) {
  other.chunks_.clear();
  other.front_ = 0;
}

ChunkedBuffer& ChunkedBuffer::operator=(ChunkedBuffer&& other) noexcept {
  if (this == &other) return *this;
  DestroyChunks();
  // The source takes this queue's emptied storage.
  chunks_.swap(other.chunks_);
  std::swap(front_, other.front_);
  return *this;
}

ChunkedBuffer::~ChunkedBuffer() { DestroyChunks(); }

void ChunkedBuffer::DestroyChunks() {
  // The last chunk goes first; the slots before front_ hold no array.
  while (!chunks_.empty()) chunks_.pop_back();
  front_ = 0;
}

void ChunkedBuffer::Append(ChunkedBuffer other) {
  if (Empty()) {
    // Take the source's storage whole rather than copying its chunks over.
    DestroyChunks();
    chunks_.swap(other.chunks_);
    std::swap(front_, other.front_);
    return;
  }
  for (size_t i = other.front_; i < other.chunks_.size(); ++i) {
    chunks_.push_back(std::move(other.chunks_[i]));
  }
  other.DestroyChunks();
}

void ChunkedBuffer::Append(Buffer buffer) {
  chunks_.push_back(std::move(buffer));
}

int64_t ChunkedBuffer::TotalSize() const {
  int64_t total = 0;
  for (const Buffer& chunk : *this) total += chunk.size();
  return total;
}

bool ChunkedBuffer::Empty() const { return front_ == chunks_.size(); }

void ChunkedBuffer::PopFront() {
  if (Empty()) return;
  chunks_[front_] = Buffer(nullptr, 0);  // releases the array now
  ++front_;
  if (front_ == chunks_.size()) {
    chunks_.clear();
    front_ = 0;
  } else if (2 * front_ >= chunks_.size()) {
    // Drop the popped slots once they are half the vector, so that a queue
    // fed and drained for long stays as large as its live chunks.
    chunks_.erase(chunks_.begin(), chunks_.begin() + front_);
    front_ = 0;
  }
}

void ChunkedBuffer::Flatten(Buffer* out) const {
  if (out == nullptr) return;
  for (const Buffer& chunk : *this) out->Append(chunk.data(), chunk.size());
}

}  // namespace quarn
