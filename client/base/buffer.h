// Byte buffers for HTTP bodies.
//
// `Buffer` is a move-only growable byte array; `ChunkedBuffer` is a move-only
// queue of `Buffer` chunks, filled at the back and consumed from the front. The
// host hands response data to the library's HTTP delegates as a
// `ChunkedBuffer`:
//
//   quarn::ChunkedBuffer received;
//   received.Append(quarn::Buffer(text.data(), text.size()));
//   for (const quarn::Buffer& chunk : received) {
//     Consume(chunk.data(), chunk.size());
//   }
//
// Thread-safety: none. Each object is used by one thread at a time.
#ifndef QUARN_CLIENT_BASE_BUFFER_H_
#define QUARN_CLIENT_BASE_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarn {

// Owns an array of exactly `capacity()` bytes, of which the first `size()` are
// valid (0 <= size <= capacity). Bytes beyond `size()` stay in the array when
// the size shrinks. A moved-from Buffer has size 0, capacity 0 and no array.
//
// Growth (Resize and Append past the capacity): the new capacity is
// max(2 * capacity, needed size); the new array is zero-filled and the old
// `size()` bytes are copied into it. Allocation failure raises std::bad_alloc.
class Buffer {
 public:
  // Size and capacity become `size`; the array holds a copy of the first `size`
  // bytes of `buffer`.
  // REQUIRES: `size` >= 0, and `buffer` is not null when `size` > 0. Outside
  // that contract the result is still well defined: a negative `size` gives an
  // empty Buffer (no array), and a null `buffer` gives `size` zero bytes.
  Buffer(const char* buffer, int64_t size);

  Buffer(Buffer&& other) noexcept;
  // Releases this Buffer's own array first. Moving a Buffer into itself changes
  // nothing.
  Buffer& operator=(Buffer&& other) noexcept;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer();

  // Grows when `size` exceeds the capacity, then sets the size to `size`; never
  // shrinks the capacity. Raising the size within the capacity exposes whatever
  // the array holds there (zero if never written). A negative `size` is treated
  // as 0.
  void Resize(int64_t size);

  // Sets the size to 0; capacity and array stay.
  void Clear();

  // Grows as Resize(size() + count) would and copies `count` bytes from `bytes`
  // to the old end. `bytes` may point into this Buffer's own array. Does
  // nothing when `count` <= 0. REQUIRES: `bytes` is not null when `count` > 0;
  // a null `bytes` appends `count` zero bytes instead.
  void Append(const char* bytes, int64_t count);

  int64_t size() const { return size_; }
  int64_t capacity() const { return capacity_; }
  // The array, or null when the capacity is 0.
  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }

 private:
  // Ensures capacity >= `needed` by the growth rule above. When the array is
  // replaced, the old one is returned so that a caller copying from it can
  // finish before it is released.
  std::unique_ptr<char[]> Grow(int64_t needed);

  int64_t size_ = 0;
  int64_t capacity_ = 0;
  std::unique_ptr<char[]> data_;
};

// An ordered queue of Buffer chunks; it owns them. Chunks may be empty, and a
// queue holding only empty chunks is not Empty().
//
// Moving never allocates and never throws: the chunks change owner and the
// moved-from ChunkedBuffer is left with no chunks, usable as a new one. A
// default-constructed queue allocates nothing until its first chunk arrives.
class ChunkedBuffer {
 public:
  using const_iterator = std::vector<Buffer>::const_iterator;

  ChunkedBuffer() noexcept;
  // `buffer` becomes the only chunk.
  explicit ChunkedBuffer(Buffer buffer);

  ChunkedBuffer(ChunkedBuffer&& other) noexcept;
  // Destroys this queue's own chunks first (last to first).
  ChunkedBuffer& operator=(ChunkedBuffer&& other) noexcept;
  ChunkedBuffer(const ChunkedBuffer&) = delete;
  ChunkedBuffer& operator=(const ChunkedBuffer&) = delete;
  // Destroys the chunks from the last to the first.
  ~ChunkedBuffer();

  // Moves every chunk of `other`, in order, to the back of this queue.
  void Append(ChunkedBuffer other);
  // Moves `buffer` to the back as one chunk.
  void Append(Buffer buffer);

  // The sum of the chunks' sizes; 0 when there are none.
  int64_t TotalSize() const;
  // True when there is no chunk at all.
  bool Empty() const;
  // Destroys the first chunk (its array is released at once). Invalidates
  // every iterator. REQUIRES: !Empty(); on an empty queue it does nothing.
  void PopFront();

  // The chunks, first to last. Appending invalidates them.
  const_iterator begin() const { return chunks_.begin() + front_; }
  const_iterator end() const { return chunks_.end(); }

  // Appends the bytes of every chunk, in order, to `*out` (Buffer::Append).
  // REQUIRES: `out` is not null; a null `out` is ignored.
  void Flatten(Buffer* out) const;

 private:
  void DestroyChunks();

  // The chunks are chunks_[front_..]; the slots before front_ hold popped,
  // empty Buffers until the next compaction.
  std::vector<Buffer> chunks_;
  size_t front_ = 0;
};

}  // namespace quarn

#endif  // QUARN_CLIENT_BASE_BUFFER_H_
