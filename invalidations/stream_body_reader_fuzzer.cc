// Fuzz entry point of StreamBodyReader. The first input byte seeds the chunk
// sizes; the rest is the stream. The records (their bytes and the parsed
// StreamBody) and the point of a refusal must be exactly those of the
// header's rule, applied as written: append one byte at a time and parse
// everything held since the previous record after each.
#include <google/protobuf/stubs/logging.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "invalidations/stream_body_reader.h"
#include "rpc/stream_body.pb.h"
#include "testing/fuzz/fuzz_check.h"

namespace {

using corvane::rpc::StreamBody;
using quarn::invalidations::internal::StreamBodyReader;

constexpr size_t kLimit = StreamBodyReader::kRecordLimitBytes;

struct Outcome {
  std::vector<std::string> records;
  bool refused = false;
  // The stream's byte at which kRecordLimitBytes were held without a record.
  size_t refused_at = 0;
};

Outcome SplitLiterally(std::string_view stream) {
  Outcome outcome;
  std::string held;
  for (size_t i = 0; i < stream.size(); ++i) {
    held += stream[i];
    StreamBody body;
    if (body.ParseFromString(held)) {
      outcome.records.push_back(held);
      held.clear();
    } else if (held.size() >= kLimit) {
      outcome.refused = true;
      outcome.refused_at = i;
      break;
    }
  }
  return outcome;
}

Outcome SplitWithReader(std::string_view stream, std::minstd_rand* random) {
  Outcome outcome;
  StreamBodyReader reader;
  size_t consumed = 0;
  for (size_t at = 0; at < stream.size() && !outcome.refused;) {
    const size_t pick = (*random)() % 8 == 0 ? 2048 : 1 + (*random)() % 24;
    const size_t size = std::min(stream.size() - at, pick);
    reader.Append(stream.data() + at, size);
    at += size;
    StreamBody record;
    std::string_view bytes;
    StreamBodyReader::Result result;
    while ((result = reader.Next(&record, &bytes)) ==
           StreamBodyReader::kRecord) {
      StreamBody parsed;
      QUARN_FUZZ_CHECK(
          parsed.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())) &&
              parsed.SerializeAsString() == record.SerializeAsString(),
          "the record is the StreamBody of its bytes");
      outcome.records.emplace_back(bytes);
      consumed += bytes.size();
    }
    if (result == StreamBodyReader::kRecordTooLarge) {
      outcome.refused = true;
      outcome.refused_at = consumed + kLimit - 1;
      QUARN_FUZZ_CHECK(outcome.refused_at < at,
                       "refused only once the limit is held");
      QUARN_FUZZ_CHECK(
          reader.Next(&record) == StreamBodyReader::kRecordTooLarge,
          "a refusal stays");
    }
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Invalid UTF-8 in a string field is the parser's own error line; fuzzed
  // streams hold plenty.
  static google::protobuf::LogSilencer* const silence =
      new google::protobuf::LogSilencer;
  (void)silence;
  if (size == 0) return 0;
  std::minstd_rand random(data[0] + 1u);
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1,
                                size - 1);
  const Outcome expected = SplitLiterally(stream);
  const Outcome actual = SplitWithReader(stream, &random);
  QUARN_FUZZ_CHECK(actual.records == expected.records,
                   "the records are those of the byte-by-byte rule");
  QUARN_FUZZ_CHECK(
      actual.refused == expected.refused &&
          (!actual.refused || actual.refused_at == expected.refused_at),
      "the refusal is that of the byte-by-byte rule");
  return 0;
}
