// Splits the connection transport's response body into records.
//
// The body is a sequence of binary StreamBody encodings with nothing between
// them. Because every complete top-level field of a StreamBody is on its own
// a valid encoding, the reader's unit is one top-level field: a record is the
// shortest run of bytes since the previous record that parses as a
// StreamBody, taken the moment its last byte arrives, however the bytes were
// split into chunks:
//
//   StreamBodyReader reader;
//   reader.Append(chunks);
//   corvane::rpc::StreamBody record;
//   StreamBodyReader::Result result;
//   while ((result = reader.Next(&record)) == StreamBodyReader::kRecord) {
//     for (const std::string& message : record.messages()) Handle(message);
//   }
//   if (result == StreamBodyReader::kRecordTooLarge) CancelTheRequest();
//
// The outcome is exactly that of appending the bytes one at a time and
// parsing everything held since the previous record after each byte, but each
// record is parsed once: the reader follows the wire format's tags and lengths
// to the end of the current top-level field and parses the field when all its
// bytes are there.
//
// Size limit: when kRecordLimitBytes bytes have been held since the previous
// record without completing one, Next answers kRecordTooLarge (and keeps
// answering it). A record of exactly kRecordLimitBytes bytes is still taken.
//
// Malformed input is never an error of its own: a field that cannot become a
// valid encoding (a field number 0, wire type 6 or 7, an end-group without
// its start, a varint of more than 10 bytes, a `status` whose content is not a
// valid status message, ...) holds the reader at that field until the size
// limit is reached, as no later byte can make the bytes held parse.
//
// Thread-safety: none.
#ifndef QUARN_INVALIDATIONS_STREAM_BODY_READER_H_
#define QUARN_INVALIDATIONS_STREAM_BODY_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/base/buffer.h"
#include "rpc/stream_body.pb.h"

namespace quarn {
namespace invalidations {
namespace internal {

class StreamBodyReader {
 public:
  // Bytes held without a record at which the stream cannot go on.
  static constexpr int64_t kRecordLimitBytes = 10001;

  enum Result {
    kRecord,          // `*record` holds the next record
    kNeedMoreData,    // no complete record is buffered
    kRecordTooLarge,  // the size limit is reached; the stream cannot go on
  };

  StreamBodyReader() = default;
  StreamBodyReader(const StreamBodyReader&) = delete;
  StreamBodyReader& operator=(const StreamBodyReader&) = delete;

  // Adds bytes at the end of the stream. Invalidates the bytes last returned
  // by Next.
  void Append(const ChunkedBuffer& chunks);
  void Append(const char* data, size_t size);

  // Reads the next record. On kRecord, `*record` is the StreamBody parsed
  // from the record's bytes alone (so it holds one top-level field) and, when
  // `bytes` is not null, `*bytes` views those bytes inside the reader, valid
  // until the next Append. The record is consumed before Next returns.
  // REQUIRES: `record` is not null.
  Result Next(corvane::rpc::StreamBody* record,
              std::string_view* bytes = nullptr);

  // Bytes held since the previous record.
  int64_t unconsumed_bytes() const {
    return static_cast<int64_t>(pending_.size() - offset_);
  }

 private:
  // Follows the wire format from where the previous call stopped until the
  // end of the current record is known, the bytes run out, or the record is
  // found unable to become valid.
  void ScanRecord();
  void StartRecord();

  // Received bytes; pending_[0, offset_) is consumed and dropped at the next
  // Append.
  std::string pending_;
  size_t offset_ = 0;
  // Where the next unscanned field of the current record starts, counted from
  // offset_.
  size_t scan_position_ = 0;
  // Field numbers of the groups opened and not yet closed in the record.
  std::vector<uint32_t> open_groups_;
  // The record's length once known (it may exceed what is buffered).
  uint64_t record_size_ = 0;
  bool record_size_known_ = false;
  // No byte can make the current record valid any more.
  bool record_invalid_ = false;
};

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn

#endif  // QUARN_INVALIDATIONS_STREAM_BODY_READER_H_
