// Fuzz entry point of StreamFrameReader. The first input byte picks the mode
// (low bit) and seeds the chunk sizes; the rest is either the stream itself
// (mode 0) or a list of frame values separated by 0xFF bytes that is framed
// here into a well-formed stream (mode 1, with leading zeros and line feeds
// in some length lines).
//
// For any stream: every frame is non-empty, and the reader holds at most the
// size limit plus the chunk just added. For a well-formed stream (see the
// header), the frames are exactly the stream's values, read once in one chunk
// and once in many.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "invalidations/stream_frame_reader.h"
#include "testing/fuzz/fuzz_check.h"
#include "testing/fuzz/fuzz_input.h"
#include "testing/recording_instrumentation.h"
#include "testing/recording_metrics_delegate.h"

namespace {

using quarn::invalidations::internal::StreamFrameReader;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The values of `stream` when it is well-formed: complete frames only, each
// length line (line feeds, then digits, then a line feed) a number above 0,
// each value starting with neither a digit nor a line feed, each frame below
// the size limit.
bool WellFormedValues(std::string_view stream,
                      std::vector<std::string>* values) {
  size_t at = 0;
  while (at < stream.size()) {
    const size_t line_start = at;
    while (at < stream.size() && stream[at] == '\n') ++at;
    int64_t length = 0;
    const size_t digits = at;
    while (at < stream.size() && IsDigit(stream[at])) {
      length = length * 10 + (stream[at] - '0');
      if (length >= StreamFrameReader::kFrameLimitBytes) return false;
      ++at;
    }
    if (at == digits || at == stream.size() || stream[at] != '\n') {
      return false;
    }
    ++at;
    const size_t line_size = at - line_start;
    if (length == 0 || stream.size() - at < static_cast<size_t>(length) ||
        IsDigit(stream[at]) || stream[at] == '\n' ||
        static_cast<int64_t>(line_size) + length >=
            StreamFrameReader::kFrameLimitBytes) {
      return false;
    }
    values->emplace_back(stream.substr(at, static_cast<size_t>(length)));
    at += static_cast<size_t>(length);
  }
  return true;
}

// Frames `values` (each non-empty, not starting with a digit or line feed),
// varying the length lines with `random`.
std::string Frame(const std::vector<std::string>& values,
                  std::minstd_rand* random) {
  std::string stream;
  for (const std::string& value : values) {
    const unsigned shape = (*random)() % 4;
    if (shape == 1) stream += "\n";
    if (shape == 2) stream += "00";
    stream += std::to_string(value.size()) + "\n" + value;
  }
  return stream;
}

// Reads `stream` cut into chunks of the sizes `random` gives (all of it at
// once when `whole`); every frame read, copied.
std::vector<std::string> ReadFrames(std::string_view stream, bool whole,
                                    std::minstd_rand* random) {
  quarn::testing::RecordingMetricsDelegate metrics;
  StreamFrameReader reader(&metrics);
  std::vector<std::string> frames;
  size_t at = 0;
  while (at < stream.size()) {
    size_t size = stream.size() - at;
    if (!whole) {
      const size_t pick = (*random)() % 8 == 0 ? 4096 : 1 + (*random)() % 16;
      size = std::min(size, pick);
    }
    reader.Append(stream.data() + at, size);
    at += size;
    std::string_view frame;
    StreamFrameReader::Result result;
    while ((result = reader.Next(&frame)) == StreamFrameReader::kFrame) {
      QUARN_FUZZ_CHECK(!frame.empty(), "a frame is never empty");
      frames.emplace_back(frame);
    }
    QUARN_FUZZ_CHECK(
        reader.unconsumed_bytes() <
            StreamFrameReader::kFrameLimitBytes + static_cast<int64_t>(size),
        "the reader holds at most the limit plus one chunk");
    if (result == StreamFrameReader::kFrameTooLarge) break;
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A length of 0 is a failed check with a log line each time; kept off
  // standard error.
  static quarn::testing::ScopedRecordingInstrumentation* const log =
      new quarn::testing::ScopedRecordingInstrumentation;
  log->provider().Clear();
  if (size == 0) return 0;
  std::minstd_rand random(data[0] + 1u);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1,
                              size - 1);
  std::string stream;
  if ((data[0] & 1) == 0) {
    stream = std::string(rest);
  } else {
    std::vector<std::string> values;
    for (std::string_view value : quarn::fuzz::SplitAll(rest, '\xff')) {
      if (value.empty() || IsDigit(value[0]) || value[0] == '\n') continue;
      values.emplace_back(value);
    }
    stream = Frame(values, &random);
  }

  std::vector<std::string> expected;
  const bool well_formed = WellFormedValues(stream, &expected);
  const std::vector<std::string> whole = ReadFrames(stream, true, &random);
  const std::vector<std::string> split = ReadFrames(stream, false, &random);
  if (well_formed) {
    QUARN_FUZZ_CHECK(whole == expected,
                     "a well-formed stream in one chunk gives its values");
    QUARN_FUZZ_CHECK(split == expected,
                     "a well-formed stream in many chunks gives its values");
  }
  return 0;
}
