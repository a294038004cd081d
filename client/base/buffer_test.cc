/*
 * Tests for Buffer and ChunkedBuffer: construction, growth, shrinking, appending from its own
 * array, moves, queue order under appends and pops, flattening and destruction order. The replaced
 * global operators let tests watch the heap. Scalar new is counted, so a test can show that queue
 * moves allocate nothing. Array delete records the pointers it frees, so a test can show that
 * chunk arrays are released last to first. Small helpers turn buffers and queues into strings for
 * comparison.
 */
#include "client/base/buffer.h"

#include <cstddef>
#include <cstdlib>
#include <deque>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

// Array new/delete go through these so that a test can see which arrays are
// released, in which order. Recording uses a fixed array: no allocation inside
// delete[].
namespace {

// Recording stops silently after this many releases; the destruction test expects three.
constexpr int kMaxReleased = 16;
// Off by default, so releases from gtest or earlier tests are never recorded; a test turns it on
// only around the scope it checks.
bool g_recording = false;
const void* g_released[kMaxReleased];
int g_released_count = 0;

// Runs inside delete[], so it writes into the fixed array and never allocates; null pointers and
// entries beyond the cap are dropped.
void RecordRelease(const void* p) {
  if (g_recording && p != nullptr && g_released_count < kMaxReleased) {
    g_released[g_released_count++] = p;
  }
}

}  // namespace

// Scalar new is counted so that a test can see which operations allocate.
// The deletes stay out of line: inlined, g++ pairs their free() with the
// operator new of the same object and warns of a mismatch.
int g_allocations = 0;

// Every scalar new is counted, including the storage of std::vector and std::string. Size 0 asks
// malloc for one byte, because a null result from malloc(0) would otherwise be taken as failure
// and throw.
void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }

[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

// Not counted: Buffer's arrays come from here, so g_allocations sees only the other allocations,
// such as a ChunkedBuffer's vector storage.
void* operator new[](std::size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Both delete[] forms record, because the compiler may call either one for a char array.
void operator delete[](void* p) noexcept {
  RecordRelease(p);
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  RecordRelease(p);
  std::free(p);
}

namespace quarn {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Only the valid prefix is compared; bytes kept beyond size() are checked through ArrayBytes.
std::string Bytes(const Buffer& buffer) {
  return std::string(buffer.data(), static_cast<size_t>(buffer.size()));
}

// The bytes of the whole array, valid or not.
std::string ArrayBytes(const Buffer& buffer) {
  return std::string(buffer.data(), static_cast<size_t>(buffer.capacity()));
}

Buffer FromText(const std::string& text) {
  return Buffer(text.data(), static_cast<int64_t>(text.size()));
}

std::vector<std::string> ChunkTexts(const ChunkedBuffer& chunks) {
  std::vector<std::string> texts;
  for (const Buffer& chunk : chunks) texts.push_back(Bytes(chunk));
  return texts;
}

struct ConstructCase {
  const char* name;
  const char* bytes;
  int64_t size;
  std::string want_bytes;
  int64_t want_capacity;
};

// Each case checks the size and the capacity. When the capacity is 0 the array must be null;
// otherwise its bytes must equal want_bytes.
TEST(BufferTest, ConstructorCopiesBytesAndToleratesBadArguments) {
  const ConstructCase kCases[] = {
      {"five bytes", "abcde", 5, "abcde", 5},
      {"prefix only", "abcdef", 2, "ab", 2},
      {"zero bytes", "abc", 0, "", 0},
      {"null and zero", nullptr, 0, "", 0},
      // Outside the contract, still well defined:
      {"null with a size", nullptr, 3, std::string(3, '\0'), 3},
      {"negative size", "abc", -1, "", 0},
  };
  for (const ConstructCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Buffer buffer(c.bytes, c.size);
    EXPECT_EQ(buffer.size(), static_cast<int64_t>(c.want_bytes.size()));
    EXPECT_EQ(buffer.capacity(), c.want_capacity);
    if (c.want_capacity == 0) {
      EXPECT_EQ(buffer.data(), nullptr);
    } else {
      EXPECT_EQ(Bytes(buffer), c.want_bytes);
    }
  }
}

TEST(BufferTest, GrowthDoublesOrTakesTheNeededSize) {
  enum Op { kAppend, kResize, kClear };
  struct Step {
    Op op;
    int64_t arg;
    int64_t want_size;
    int64_t want_capacity;
  };
  // Traced from capacity 5, size 5: Append 1 needs 6 and doubling gives 10; Append 20 needs 26
  // against a doubled 20, so the capacity is 26; Resize 27 doubles to 52.
  const Step kSteps[] = {
      {kAppend, 1, 6, 10},    // doubles
      {kAppend, 20, 26, 26},  // doubling is not enough: exactly the needed size
      {kAppend, 0, 26, 26},  {kResize, 3, 3, 26},  // never shrinks the capacity
      {kResize, 26, 26, 26}, {kClear, 0, 0, 26},
      {kResize, 27, 27, 52}, {kResize, -4, 0, 52},  // treated as 0
      {kAppend, -4, 0, 52},                         // ignored
  };
  Buffer buffer("abcde", 5);
  ASSERT_EQ(buffer.capacity(), 5);
  const std::string filler(32, 'x');
  int index = 0;
  for (const Step& step : kSteps) {
    // Names the failing step by its index, because the steps look alike in the output.
    SCOPED_TRACE(testing::Message() << "step " << index++);
    switch (step.op) {
      case kAppend:
        buffer.Append(filler.data(), step.arg);
        break;
      case kResize:
        buffer.Resize(step.arg);
        break;
      case kClear:
        buffer.Clear();
        break;
    }
    EXPECT_EQ(buffer.size(), step.want_size);
    EXPECT_EQ(buffer.capacity(), step.want_capacity);
  }
}

TEST(BufferTest, ShrinkingKeepsBytesAndRegrowingShowsThem) {
  Buffer buffer = FromText("abcde");
  buffer.Append("f", 1);
  // Appending to the exact-fit array of 5 doubles the capacity to 10.
  ASSERT_EQ(buffer.capacity(), 10);
  buffer.Resize(3);
  EXPECT_EQ(Bytes(buffer), "abc");
  buffer.Resize(6);
  EXPECT_EQ(Bytes(buffer), "abcdef");
  // Never written: still the zeros of the growth.
  buffer.Resize(10);
  EXPECT_EQ(Bytes(buffer), std::string("abcdef\0\0\0\0", 10));
}

TEST(BufferTest, GrowthZeroFillsAndClearKeepsTheArray) {
  Buffer buffer = FromText("abc");
  buffer.Resize(5);
  EXPECT_EQ(Bytes(buffer), std::string("abc\0\0", 5));
  buffer.Append("xy", 2);
  buffer.Clear();
  EXPECT_EQ(buffer.size(), 0);
  buffer.Resize(7);  // within the capacity: the old content shows again
  EXPECT_EQ(Bytes(buffer), std::string("abc\0\0xy", 7));
  // From capacity 3, Resize 5 gives max(6, 5) = 6, then Append 2 needs 7 and gives max(12, 7) =
  // 12. Resize 13 below gives max(24, 13) = 24.
  ASSERT_EQ(buffer.capacity(), 12);
  buffer.Resize(3);
  buffer.Resize(13);  // grows: the new array holds only the old size's bytes
  EXPECT_EQ(buffer.capacity(), 24);
  EXPECT_EQ(ArrayBytes(buffer), "abc" + std::string(21, '\0'));
}

TEST(BufferTest, AppendCopiesFromAnywhereIncludingItself) {
  Buffer buffer = FromText("abcd");
  buffer.Append(nullptr, 0);
  EXPECT_EQ(Bytes(buffer), "abcd");
  // The source is the array that the growth replaces.
  buffer.Append(buffer.data(), buffer.size());
  EXPECT_EQ(Bytes(buffer), "abcdabcd");
  EXPECT_EQ(buffer.capacity(), 8);
  // Source and destination overlap within the same array.
  buffer.Resize(2);
  // The array holds "abcdabcd" at size 2. Copying "bcda" from index 1 to index 2 overlaps, and
  // memmove yields "ab" + "bcda". The capacity of 8 covers the 6 bytes, so there is no growth.
  buffer.Append(buffer.data() + 1, 4);
  EXPECT_EQ(Bytes(buffer), "abbcda");
  // A null source appends zeros, also over old content.
  buffer.Append(nullptr, 2);
  // Size 8 fits the capacity of 8, so the zeros come from memset and not from a new array.
  EXPECT_EQ(Bytes(buffer), std::string("abbcda\0\0", 8));
}

TEST(BufferTest, MovingLeavesTheSourceEmpty) {
  Buffer source = FromText("abc");
  const char* array = source.data();
  Buffer moved(std::move(source));
  EXPECT_EQ(source.size(), 0);
  EXPECT_EQ(source.capacity(), 0);
  EXPECT_EQ(source.data(), nullptr);
  // The move hands over the same array without copying it.
  EXPECT_EQ(moved.data(), array);
  EXPECT_EQ(Bytes(moved), "abc");

  Buffer target = FromText("old target");
  target = std::move(moved);
  EXPECT_EQ(Bytes(target), "abc");
  EXPECT_EQ(target.capacity(), 3);
  EXPECT_EQ(moved.size(), 0);
  EXPECT_EQ(moved.capacity(), 0);
  EXPECT_EQ(moved.data(), nullptr);

  Buffer& alias = target;
  // A self-move takes the early return of the this == &other check.
  target = std::move(alias);
  EXPECT_EQ(Bytes(target), "abc");

  // A moved-from Buffer is usable again.
  source.Append("z", 1);
  EXPECT_EQ(Bytes(source), "z");
  // The capacity of a moved-from Buffer is 0, so growth gives max(0, 1) = 1.
  EXPECT_EQ(source.capacity(), 1);
}

TEST(ChunkedBufferTest, MeasuresAndPopsChunks) {
  ChunkedBuffer chunks;
  EXPECT_TRUE(chunks.Empty());
  EXPECT_EQ(chunks.TotalSize(), 0);
  chunks.Append(FromText("abc"));
  chunks.Append(FromText(""));
  chunks.Append(FromText("defg"));
  EXPECT_EQ(chunks.TotalSize(), 7);
  EXPECT_FALSE(chunks.Empty());

  // With three chunks, the first pop leaves front_ at 1, and 2 * 1 < 3 keeps the slot. The second
  // pop reaches 2 * 2 >= 3 and compacts.
  chunks.PopFront();
  EXPECT_THAT(ChunkTexts(chunks), ElementsAre("", "defg"));
  chunks.PopFront();
  EXPECT_FALSE(chunks.Empty());  // an empty chunk still counts
  EXPECT_EQ(chunks.TotalSize(), 4);
  chunks.PopFront();
  EXPECT_TRUE(chunks.Empty());
  EXPECT_EQ(chunks.TotalSize(), 0);
  chunks.PopFront();  // on an empty queue: nothing happens
  EXPECT_TRUE(chunks.Empty());
}

TEST(ChunkedBufferTest, AppendMovesChunksInOrder) {
  Buffer w = FromText("w");
  ChunkedBuffer chunks(std::move(w));
  // The Buffer was moved into the queue, so the local variable is left empty.
  EXPECT_EQ(w.data(), nullptr);
  EXPECT_EQ(w.size(), 0);

  ChunkedBuffer other(FromText("x"));
  other.Append(FromText("yy"));
  chunks.Append(std::move(other));
  EXPECT_THAT(ChunkTexts(chunks), ElementsAre("w", "x", "yy"));
  EXPECT_TRUE(other.Empty());
  EXPECT_EQ(chunks.TotalSize(), 4);
}

TEST(ChunkedBufferTest, FlattenAppendsChunksInOrder) {
  ChunkedBuffer chunks(FromText("ab"));
  chunks.Append(FromText("cd"));
  Buffer out(nullptr, 0);
  chunks.Flatten(&out);
  EXPECT_EQ(Bytes(out), "abcd");
  // The first append grows 0 to max(0, 2) = 2 and the second grows it to max(4, 4) = 4. This shows
  // chunk by chunk growth, not one reservation.
  EXPECT_EQ(out.capacity(), 4);
  chunks.Flatten(&out);
  EXPECT_EQ(Bytes(out), "abcdabcd");
  EXPECT_THAT(ChunkTexts(chunks), ElementsAre("ab", "cd"));  // left as it was
  chunks.Flatten(nullptr);                                   // ignored
}

TEST(ChunkedBufferTest, MovingTransfersTheChunks) {
  ChunkedBuffer source(FromText("a"));
  source.Append(FromText("b"));
  ChunkedBuffer moved(std::move(source));
  EXPECT_TRUE(source.Empty());
  EXPECT_THAT(ChunkTexts(moved), ElementsAre("a", "b"));

  ChunkedBuffer target(FromText("old"));
  target = std::move(moved);
  EXPECT_TRUE(moved.Empty());
  EXPECT_THAT(ChunkTexts(target), ElementsAre("a", "b"));
  EXPECT_THAT(ChunkTexts(source), IsEmpty());
}

TEST(ChunkedBufferTest, MovesAllocateNothingAndLeaveAUsableSource) {
  static_assert(std::is_nothrow_move_constructible<ChunkedBuffer>::value, "");
  static_assert(std::is_nothrow_move_assignable<ChunkedBuffer>::value, "");
  ChunkedBuffer source(FromText("a"));
  source.Append(FromText("b"));
  source.PopFront();

  // Counting starts after setup. There, the PopFront of one of two chunks already compacted the
  // vector (2 * 1 >= 2), so no erase is pending.
  const int before = g_allocations;
  ChunkedBuffer moved(std::move(source));
  ChunkedBuffer target;
  target = std::move(moved);
  ChunkedBuffer forwarded;
  forwarded.Append(std::move(target));  // into an empty queue: taken whole
  EXPECT_EQ(g_allocations, before);

  EXPECT_THAT(ChunkTexts(forwarded), ElementsAre("b"));
  // Each moved-from queue must take a new chunk like a new queue would.
  for (ChunkedBuffer* emptied : {&source, &moved, &target}) {
    EXPECT_TRUE(emptied->Empty());
    EXPECT_EQ(emptied->TotalSize(), 0);
    emptied->Append(FromText("again"));
    EXPECT_THAT(ChunkTexts(*emptied), ElementsAre("again"));
  }
}

// Fed and drained in turns, the queue keeps the order of a plain deque.
TEST(ChunkedBufferTest, InterleavedAppendsAndPopsKeepOrder) {
  ChunkedBuffer chunks;
  std::deque<std::string> expected;
  int next = 0;
  for (int round = 0; round < 40; ++round) {
    for (int i = 0; i < round % 5 + 1; ++i) {
      // Lengths cycle through 0 to 6, so some chunks are empty, and the letter changes with each
      // chunk to make order errors visible.
      const std::string text(static_cast<size_t>(next % 7), 'a' + next % 26);
      ++next;
      if (i % 2 == 0) {
        chunks.Append(FromText(text));
      } else {
        // Odd positions go through Append(ChunkedBuffer). Into a non-empty queue this moves the
        // chunks one by one; after the pops have emptied the queue it takes the storage whole.
        chunks.Append(ChunkedBuffer(FromText(text)));
      }
      expected.push_back(text);
    }
    // Each round pushes 1 to 5 chunks and pops 1 to 3, so the queue sometimes empties and passes
    // through both the full reset and the half compaction.
    for (int i = 0; i < round % 3 + 1 && !expected.empty(); ++i) {
      chunks.PopFront();
      expected.pop_front();
    }
    ASSERT_THAT(ChunkTexts(chunks),
                ::testing::ElementsAreArray(expected.begin(), expected.end()))
        << "round " << round;
    ASSERT_EQ(chunks.Empty(), expected.empty());
  }
}

TEST(ChunkedBufferTest, DestroysChunksFromLastToFirst) {
  std::vector<const void*> arrays;
  {
    ChunkedBuffer chunks(FromText("first"));
    chunks.Append(FromText("second"));
    chunks.Append(FromText("third"));
    for (const Buffer& chunk : chunks) arrays.push_back(chunk.data());
    // Reset just before the scope closes, so only the queue's destruction is recorded.
    g_released_count = 0;
    g_recording = true;
  }
  g_recording = false;
  // Exactly three: one array per chunk. The vector's own storage is freed by scalar delete and is
  // not recorded.
  ASSERT_EQ(g_released_count, 3);
  EXPECT_EQ(g_released[0], arrays[2]);
  EXPECT_EQ(g_released[1], arrays[1]);
  EXPECT_EQ(g_released[2], arrays[0]);
}

}  // namespace
}  // namespace quarn
