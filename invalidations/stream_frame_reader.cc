#include "invalidations/stream_frame_reader.h"

#include <algorithm>
#include <limits>

#include "absl/strings/ascii.h"
#include "client/common/check.h"
#include "invalidations/reply_text.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

bool IsDigit(char c) {
  return absl::ascii_isdigit(static_cast<unsigned char>(c));
}

}  // namespace

int64_t ParseFrameLength(std::string_view line) {
  if (line.empty() || line.back() != '\n') return -1;
  line.remove_suffix(1);
  // White space may lead, as strtoll allows, but no sign.
  size_t i = 0;
  while (i < line.size() &&
         absl::ascii_isspace(static_cast<unsigned char>(line[i])))
    ++i;
  if (i == line.size() || !IsDigit(line[i])) return -1;
  int64_t value = 0;
  if (!ParseDecimal(line, &value)) return -1;
  // INT64_MAX is also what an overflowing conversion gives; neither is a
  // length.
  if (value == std::numeric_limits<int64_t>::max()) return -1;
  return value;
}

StreamFrameReader::StreamFrameReader(MetricsDelegate* metrics_delegate)
    : metrics_delegate_(metrics_delegate) {}

void StreamFrameReader::Append(const ChunkedBuffer& chunks) {
  for (const Buffer& chunk : chunks) {
    if (chunk.size() > 0) {
      Append(chunk.data(), static_cast<size_t>(chunk.size()));
    }
  }
}

void StreamFrameReader::Append(const char* data, size_t size) {
  if (offset_ > 0) {
    pending_.erase(0, offset_);
    offset_ = 0;
  }
  if (size > 0) pending_.append(data, size);
}

StreamFrameReader::Result StreamFrameReader::Next(std::string_view* frame) {
  while (value_length_ < 0) {
    // A length line is the longest run of digits and line feeds at the
    // read position, complete once it ends in a line feed.
    size_t end = offset_;
    while (end < pending_.size() &&
           (IsDigit(pending_[end]) || pending_[end] == '\n')) {
      ++end;
    }
    if (end == offset_ || pending_[end - 1] != '\n') {
      // Everything buffered waits on this line, so all of it counts.
      return unconsumed_bytes() >= kFrameLimitBytes ? kFrameTooLarge
                                                    : kNeedMoreData;
    }
    const std::string_view line(pending_.data() + offset_, end - offset_);
    value_length_ = ParseFrameLength(line);
    // An invalid line is dropped; the next frame starts after it.
    length_line_bytes_ =
        value_length_ < 0 ? 0 : static_cast<int64_t>(line.size());
    offset_ = end;
  }
  return ReadValue(frame);
}

StreamFrameReader::Result StreamFrameReader::ReadValue(
    std::string_view* frame) {
  const int64_t available = unconsumed_bytes();
  const int64_t buffered =
      length_line_bytes_ +
      (value_length_ > 0 ? std::min(available, value_length_) : available);
  if (buffered >= kFrameLimitBytes) return kFrameTooLarge;
  // A length of 0 never completes: it stays until the limit is reached.
  QUARN_CHECK(metrics_delegate_, value_length_ > 0);
  if (value_length_ <= 0 || available < value_length_) return kNeedMoreData;
  *frame = std::string_view(pending_.data() + offset_,
                            static_cast<size_t>(value_length_));
  offset_ += static_cast<size_t>(value_length_);
  value_length_ = -1;
  length_line_bytes_ = 0;
  return kFrame;
}

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
