#include "invalidations/stream_body_reader.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

enum class ReadResult { kDone, kIncomplete, kInvalid };

// Reads the varint at data[*position, size), of at most `max_bytes` bytes.
// On kDone, `*value` holds its low 64 bits and `*position` is past it; a
// varint whose first `max_bytes` bytes all continue is invalid. These are the
// parser's own limits: 5 bytes for a tag or a length, 10 for a value.
ReadResult ReadVarint(const char* data, size_t size, size_t* position,
                      int max_bytes, uint64_t* value) {
  uint64_t result = 0;
  for (int i = 0; i < max_bytes; ++i) {
    const size_t at = *position + static_cast<size_t>(i);
    if (at >= size) return ReadResult::kIncomplete;
    const auto byte = static_cast<unsigned char>(data[at]);
    result |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if (byte < 0x80) {
      *position = at + 1;
      *value = result;
      return ReadResult::kDone;
    }
  }
  return ReadResult::kInvalid;
}

}  // namespace

void StreamBodyReader::Append(const ChunkedBuffer& chunks) {
  for (const Buffer& chunk : chunks) {
    if (chunk.size() > 0) {
      Append(chunk.data(), static_cast<size_t>(chunk.size()));
    }
  }
}

void StreamBodyReader::Append(const char* data, size_t size) {
  if (offset_ > 0) {
    pending_.erase(0, offset_);
    offset_ = 0;
  }
  if (size > 0) pending_.append(data, size);
}

void StreamBodyReader::StartRecord() {
  scan_position_ = 0;
  open_groups_.clear();
  record_size_ = 0;
  record_size_known_ = false;
  record_invalid_ = false;
}

void StreamBodyReader::ScanRecord() {
  const char* const data = pending_.data() + offset_;
  const size_t size = pending_.size() - offset_;
  while (!record_size_known_ && !record_invalid_) {
    size_t position = scan_position_;
    uint64_t value = 0;
    ReadResult read = ReadVarint(data, size, &position, 5, &value);
    if (read == ReadResult::kIncomplete) return;
    // A tag keeps the low 32 bits of its varint, as the parser reads it.
    const auto tag = static_cast<uint32_t>(value);
    if (read == ReadResult::kInvalid || (tag >> 3) == 0) {
      record_invalid_ = true;
      return;
    }
    const uint32_t field = tag >> 3;
    uint64_t end = position;  // where this field ends
    switch (tag & 7) {
      case 0:  // varint
        read = ReadVarint(data, size, &position, 10, &value);
        end = position;
        break;
      case 1:  // fixed64
        end = position + 8;
        break;
      case 2:  // length-delimited; a length too large for the limit never
               // completes, which is all the parser's own refusal changes
        read = ReadVarint(data, size, &position, 5, &value);
        end = position + value;
        break;
      case 3:  // start group: its fields follow up to the matching end
        open_groups_.push_back(field);
        scan_position_ = position;
        continue;
      case 4:  // end group: only of the innermost open group
        if (open_groups_.empty() || open_groups_.back() != field) {
          read = ReadResult::kInvalid;
        } else {
          open_groups_.pop_back();
        }
        break;
      case 5:  // fixed32
        end = position + 4;
        break;
      default:  // wire types 6 and 7 do not exist
        read = ReadResult::kInvalid;
        break;
    }
    if (read == ReadResult::kIncomplete) return;
    if (read == ReadResult::kInvalid) {
      record_invalid_ = true;
      return;
    }
    if (open_groups_.empty()) {
      record_size_ = end;
      record_size_known_ = true;
      return;
    }
    // Inside a group: go on once this field is all there; until then the
    // next call reads it again from its tag.
    if (end > size) return;
    scan_position_ = static_cast<size_t>(end);
  }
}

StreamBodyReader::Result StreamBodyReader::Next(
    corvane::rpc::StreamBody* record, std::string_view* bytes) {
  ScanRecord();
  const size_t held = pending_.size() - offset_;
  if (record_size_known_ && !record_invalid_ &&
      record_size_ <= static_cast<uint64_t>(kRecordLimitBytes) &&
      record_size_ <= held) {
    const char* const begin = pending_.data() + offset_;
    const auto size = static_cast<size_t>(record_size_);
    // The structure is sound; the parse also checks the content (a `status`
    // message, UTF-8 of its strings, the depth of nested groups).
    if (record->ParseFromArray(begin, static_cast<int>(size))) {
      if (bytes != nullptr) *bytes = std::string_view(begin, size);
      offset_ += size;
      StartRecord();
      return kRecord;
    }
    record_invalid_ = true;
  }
  return held >= static_cast<size_t>(kRecordLimitBytes) ? kRecordTooLarge
                                                        : kNeedMoreData;
}

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
