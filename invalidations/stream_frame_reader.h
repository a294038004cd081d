// Splits the stream transport's response body into frames.
//
// The body is a sequence of frames, each a length line (ASCII decimal digits
// and one line feed; leading zeros allowed, line feeds before the digits
// skipped) followed by exactly that many bytes of value:
//
//   StreamFrameReader reader(metrics_delegate);
//   reader.Append(std::move(chunks));
//   std::string_view frame;
//   StreamFrameReader::Result result;
//   while ((result = reader.Next(&frame)) == StreamFrameReader::kFrame) {
//     Handle(frame);   // valid until the next Append
//   }
//   if (result == StreamFrameReader::kFrameTooLarge) CancelTheRequest();
//
// Every complete frame buffered is returned, one per Next call. For a
// well-formed stream (every length a number above 0, every value starting
// with a byte that is neither a digit nor a line feed, as a JSON array does)
// the frames do not depend on how the bytes were split into chunks. Otherwise
// they may: a length line is the longest run of digits and line feeds at the
// read position that ends in a line feed, so "0\n\n1\n" read at once is one
// malformed line, dropped, while "0\n" then "\n1\n" is a length of 0 that
// holds the reader; and "3\n123" waits for a line feed in one chunk but gives
// the frame "123" when "3\n" comes alone.
//
// Size limit: a frame whose buffered bytes (its length line included) reach
// kFrameLimitBytes makes Next answer kFrameTooLarge, and so does unframed data
// of that size that holds no complete length line. Only the bytes of the
// frame being read count: many small frames in one large chunk are all read.
// The limit bounds the memory of one stream to about one frame plus one
// chunk.
//
// Malformed input never stops the reader with an error of its own:
//   - a complete length line that gives no number (empty, a line feed between
//     digits, too large for int64, or exactly INT64_MAX) is consumed without a
//     log line, and the reader looks for a length line at the next byte;
//   - a line that ends in something other than a line feed (CR LF, a sign, a
//     letter) is never complete: nothing is consumed and the data waits until
//     the size limit answers kFrameTooLarge;
//   - a length of 0 never yields a frame: each Next reports the failed check
//     "value_length_ > 0" and answers kNeedMoreData until the size limit is
//     reached.
//
// Thread-safety: none.
#ifndef QUARN_INVALIDATIONS_STREAM_FRAME_READER_H_
#define QUARN_INVALIDATIONS_STREAM_FRAME_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/base/buffer.h"
#include "client/common/metrics_delegate.h"

namespace quarn {
namespace invalidations {
namespace internal {

class StreamFrameReader {
 public:
  // A frame of this many bytes or more, its length line included, is refused.
  static constexpr int64_t kFrameLimitBytes = 10001;

  enum Result {
    kFrame,          // `*frame` holds the next frame's value
    kNeedMoreData,   // no complete frame is buffered
    kFrameTooLarge,  // the size limit is reached; the stream cannot go on
  };

  // `metrics_delegate` (borrowed) receives the failed checks; it must outlive
  // the reader.
  explicit StreamFrameReader(MetricsDelegate* metrics_delegate);
  StreamFrameReader(const StreamFrameReader&) = delete;
  StreamFrameReader& operator=(const StreamFrameReader&) = delete;

  // Adds bytes at the end of the stream. Invalidates the frame last returned.
  void Append(const ChunkedBuffer& chunks);
  void Append(const char* data, size_t size);

  // Reads the next frame. On kFrame, `*frame` views its value inside the
  // reader, valid until the next Append. REQUIRES: `frame` is not null.
  Result Next(std::string_view* frame);

  // Bytes buffered and not yet consumed (the length line of a frame whose
  // value is incomplete has been consumed).
  int64_t unconsumed_bytes() const {
    return static_cast<int64_t>(pending_.size() - offset_);
  }

 private:
  // The value of the frame whose length is known, once it is all buffered.
  Result ReadValue(std::string_view* frame);

  MetricsDelegate* const metrics_delegate_;
  // Received bytes; pending_[0, offset_) is consumed and dropped at the next
  // Append.
  std::string pending_;
  size_t offset_ = 0;
  // The length of the value being read; -1 while its length line is.
  int64_t value_length_ = -1;
  // The bytes of the current frame's length line, consumed already.
  int64_t length_line_bytes_ = 0;
};

// The value of a complete length line `line` (its final line feed
// included): the decimal number after any leading line feeds, or -1 when
// there is none, something follows it, it overflows int64 or it is INT64_MAX.
int64_t ParseFrameLength(std::string_view line);

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn

#endif  // QUARN_INVALIDATIONS_STREAM_FRAME_READER_H_
