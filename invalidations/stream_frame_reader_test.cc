/*
 * Checks StreamFrameReader, and the ParseFrameLength it exposes, by driving it the way the
 * streaming delegate does: append a chunk, then call Next until it stops returning a frame. A
 * table of chunk sequences fixes the frames read, the last result, the bytes left unconsumed and
 * the count of failed checks recorded by the metrics delegate. Further tests cut well-formed
 * streams at every byte, and at every pair of cut points in one ChunkedBuffer. A last table pins
 * down which length lines parse.
 */
#include "invalidations/stream_frame_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/recording_instrumentation.h"
#include "testing/recording_metrics_delegate.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

using ::testing::ElementsAreArray;

// What a reader made of a sequence of chunks.
struct Outcome {
  std::vector<std::string> frames;
  // Result of the final Next call; it stays kNeedMoreData when no chunk was given at all.
  StreamFrameReader::Result last = StreamFrameReader::kNeedMoreData;
  // Bytes the reader still holds after the last chunk, such as a partial frame or a line it could
  // not parse.
  int64_t unconsumed = 0;
  // Checks the reader reported through the metrics delegate; in the table below, one per Next call
  // that meets a zero length.
  size_t failed_checks = 0;
};

// Feeds each chunk, reading every frame after each one, as the streaming
// delegate does; stops at the size limit.
Outcome Feed(const std::vector<std::string>& chunks) {
  testing::RecordingMetricsDelegate metrics;
  StreamFrameReader reader(&metrics);
  Outcome outcome;
  // Chunks after a kFrameTooLarge are never appended, so unconsumed counts the refused frame
  // alone.
  for (const std::string& chunk : chunks) {
    reader.Append(chunk.data(), chunk.size());
    std::string_view frame;
    // Draining after every chunk is what lets one large chunk of many small frames stay within the
    // limit.
    while ((outcome.last = reader.Next(&frame)) == StreamFrameReader::kFrame) {
      outcome.frames.emplace_back(frame);
    }
    if (outcome.last == StreamFrameReader::kFrameTooLarge) break;
  }
  outcome.unconsumed = reader.unconsumed_bytes();
  outcome.failed_checks = metrics.Assertions().size();
  return outcome;
}

// Shortest framing: decimal length, a line feed, then the value, with no leading zeros; for [1,2]
// that is 7 bytes.
std::string Frame(const std::string& value) {
  return std::to_string(value.size()) + "\n" + value;
}

// One table row: the chunks fed in order, and what Feed must report for them.
struct ReaderCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> frames;
  StreamFrameReader::Result last;
  int64_t unconsumed;
  size_t failed_checks;
};

// Lets gtest print a failing row by its name rather than its bytes, some of which run to 10000.
void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

// Limit rows: 9995 bytes of x with their 5-byte line make 10000 and are read. One byte more is
// refused with 9996 held, since the length line is already consumed. An incomplete frame counts
// the same way: 6 line bytes plus 9994 waits, and the next byte refuses it with 9995 held.
std::vector<ReaderCase> ReaderCases() {
  const std::string big_value(9995, 'x');  // with "9995\n": 10000 bytes
  const std::string small = Frame("[1,2]");
  std::string many_small;
  // 3000 frames of 7 bytes make 21000 bytes in one chunk: the limit bounds a frame, not a chunk.
  for (int i = 0; i < 3000; ++i) many_small += small;  // 21000 bytes
  // Unconsumed counts in the failing rows: CR LF keeps all 6 plus 5 bytes; a lost line leaves the
  // 3 bytes of [1]. A zero length consumes its line, leaving 3 plus the next chunk's 5, with one
  // check per chunk read.
  return {
      {"OneFrame",
       {"5\n[1,2]"},
       {"[1,2]"},
       StreamFrameReader::kNeedMoreData,
       0,
       0},
      {"SeveralFramesInOneChunk",
       {"3\n[1]4\n[12]5\n[123]"},
       {"[1]", "[12]", "[123]"},
       StreamFrameReader::kNeedMoreData,
       0,
       0},
      {"LeadingLineFeedsAreSkipped",
       {"\n\n5\n[1,2]"},
       {"[1,2]"},
       StreamFrameReader::kNeedMoreData,
       0,
       0},
      {"LeadingZeros",
       {"007\n[12345]"},
       {"[12345]"},
       StreamFrameReader::kNeedMoreData,
       0,
       0},
      {"ValueCountsItsLineFeeds",
       {"5\n[\n1\n]"},
       {"[\n1\n]"},
       StreamFrameReader::kNeedMoreData,
       0,
       0},
      {"ValueWaitsForItsLastByte",
       {"5\n[1,", "2", "]"},
       {"[1,2]"},
       StreamFrameReader::kNeedMoreData,
       0,
       0},
      {"LengthLineWaitsForItsLineFeed",
       {"1", "2", "\n[1234567890]"},
       {"[1234567890]"},
       StreamFrameReader::kNeedMoreData,
       0,
       0},
      {"LoneLineFeedBetweenFramesIsDropped",
       {"3\n[1]\n3\n[2]"},
       {"[1]", "[2]"},
       StreamFrameReader::kNeedMoreData,
       0,
       0},
      // The scan stops at the CR, which never completes a line.
      {"CarriageReturnLineFeedNeverCompletes",
       {"3\r\n[1]", "3\n[2]"},
       {},
       StreamFrameReader::kNeedMoreData,
       11,
       0},
      // Digits after the line feed belong to the same line, which then
      // gives no number and is lost; the reader is left before "[1]".
      {"DigitsAfterTheLineFeedSpoilTheLine",
       {"12\n34\n[1]"},
       {},
       StreamFrameReader::kNeedMoreData,
       3,
       0},
      {"InvalidLineIsConsumedAndTheNextLineRead",
       {"\n", "3\n[1]"},
       {"[1]"},
       StreamFrameReader::kNeedMoreData,
       0,
       0},
      {"Int64MaxIsNoLength",
       {"9223372036854775807\n[1]"},
       {},
       StreamFrameReader::kNeedMoreData,
       3,
       0},
      {"OverflowIsNoLength",
       {"99999999999999999999\n[1]"},
       {},
       StreamFrameReader::kNeedMoreData,
       3,
       0},
      // A value that starts with a digit extends the length line: the line
      // never ends in a line feed before the data runs out.
      {"DigitValueExtendsTheLengthLine",
       {"3\n123"},
       {},
       StreamFrameReader::kNeedMoreData,
       5,
       0},
      {"SignIsNeverPartOfALine",
       {"-3\n[1]"},
       {},
       StreamFrameReader::kNeedMoreData,
       6,
       0},
      // A length of 0 never completes; every read reports the check.
      {"LengthZeroStaysStuck",
       {"0\n[1]", "3\n[2]"},
       {},
       StreamFrameReader::kNeedMoreData,
       8,
       2},
      {"FrameOfExactlyTheLimitMinusOneIsRead",
       {"9995\n" + big_value},
       {big_value},
       StreamFrameReader::kNeedMoreData,
       0,
       0},
      {"FrameReachingTheLimitIsRefused",
       {"9996\n" + big_value + "x"},
       {},
       StreamFrameReader::kFrameTooLarge,
       9996,
       0},
      // The refusal comes with the byte that reaches the limit, even though
      // the frame is not complete before it.
      {"IncompleteFrameIsRefusedAtTheLimit",
       {"20000\n" + std::string(9994, 'x'), "y"},
       {},
       StreamFrameReader::kFrameTooLarge,
       9995,
       0},
      {"IncompleteFrameBelowTheLimitWaits",
       {"20000\n" + std::string(9994, 'x')},
       {},
       StreamFrameReader::kNeedMoreData,
       9994,
       0},
      {"FramesBeforeAnOversizedOneAreRead",
       {small + "9996\n" + big_value + "x"},
       {"[1,2]"},
       StreamFrameReader::kFrameTooLarge,
       9996,
       0},
      {"ManySmallFramesInOneLargeChunkAreAllRead",
       {many_small},
       std::vector<std::string>(3000, "[1,2]"),
       StreamFrameReader::kNeedMoreData,
       0,
       0},
      {"UnframedDataBelowTheLimitWaits",
       {std::string(10000, 'z')},
       {},
       StreamFrameReader::kNeedMoreData,
       10000,
       0},
      {"UnframedDataReachingTheLimitIsRefused",
       {std::string(10000, 'z'), "z"},
       {},
       StreamFrameReader::kFrameTooLarge,
       10001,
       0},
      {"EndlessLengthLineIsRefusedAtTheLimit",
       {std::string(10001, '7')},
       {},
       StreamFrameReader::kFrameTooLarge,
       10001,
       0},
  };
}

class StreamFrameReaderTableTest : public ::testing::TestWithParam<ReaderCase> {
};

TEST_P(StreamFrameReaderTableTest, ReadsTheFramesOfTheChunks) {
  const ReaderCase& c = GetParam();
  // Captures the log lines that failed checks write, so the zero-length rows can match the message
  // below.
  testing::ScopedRecordingInstrumentation instrumentation;
  const Outcome outcome = Feed(c.chunks);
  EXPECT_THAT(outcome.frames, ElementsAreArray(c.frames));
  EXPECT_EQ(outcome.last, c.last);
  EXPECT_EQ(outcome.unconsumed, c.unconsumed);
  EXPECT_EQ(outcome.failed_checks, c.failed_checks);
  // Only rows that expect failed checks look at the log, where the reader's value_length_ > 0
  // check must appear.
  if (c.failed_checks > 0) {
    EXPECT_THAT(instrumentation.provider().Messages(),
                ::testing::Contains("Assertion failed: value_length_ > 0"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamFrameReaderTableTest,
                         ::testing::ValuesIn(ReaderCases()),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) {
                           return std::string(info.param.name);
                         });

// A zero length parses as a line (ParseFrameLength gives 0 below); the check fires only when the
// value is read, with no value byte yet present.
TEST(StreamFrameReaderTest, ZeroLengthCheckIsReportedFromReadValue) {
  testing::RecordingMetricsDelegate metrics;
  StreamFrameReader reader(&metrics);
  reader.Append("0\n", 2);
  std::string_view frame;
  EXPECT_EQ(reader.Next(&frame), StreamFrameReader::kNeedMoreData);
  ASSERT_EQ(metrics.Assertions().size(), 1u);
  EXPECT_STREQ(metrics.Assertions()[0].function, "ReadValue");
}

// A stream of varied frames gives the same frames however it is cut.
TEST(StreamFrameReaderTest, SplitAtEveryByteGivesTheSameFrames) {
  const std::vector<std::string> values = {"[[0,[{\"message_id\":\"1\"}]]]",
                                           "[\n]", "x", std::string(12, 'y')};
  // Two leading line feeds, then values holding a line feed or a single byte, then a zero-padded
  // length.
  std::string stream = "\n\n";
  for (const std::string& value : values) stream += Frame(value);
  stream += "007\n[12345]";
  std::vector<std::string> expected = values;
  expected.push_back("[12345]");

  // Split runs from 0 to the full size, so an empty first or second chunk is covered too; nothing
  // may be left over.
  for (size_t split = 0; split <= stream.size(); ++split) {
    const Outcome outcome =
        Feed({stream.substr(0, split), stream.substr(split)});
    EXPECT_THAT(outcome.frames, ElementsAreArray(expected))
        << "split at " << split;
    EXPECT_EQ(outcome.unconsumed, 0);
  }
  std::vector<std::string> bytes;
  for (char c : stream) bytes.emplace_back(1, c);
  EXPECT_THAT(Feed(bytes).frames, ElementsAreArray(expected));
}

// The same, with the pieces as the chunks of one ChunkedBuffer.
TEST(StreamFrameReaderTest, ChunkedBufferPiecesAreReadInOrder) {
  const std::string stream = Frame("[1]") + Frame("[22]") + Frame("[333]");
  // Every pair of cut points i <= j gives three pieces, any of them possibly empty; the 18-byte
  // stream gives 190 pairs.
  for (size_t i = 0; i <= stream.size(); ++i) {
    for (size_t j = i; j <= stream.size(); ++j) {
      ChunkedBuffer chunks;
      for (const std::string& piece :
           {stream.substr(0, i), stream.substr(i, j - i), stream.substr(j)}) {
        chunks.Append(Buffer(piece.data(), static_cast<int64_t>(piece.size())));
      }
      testing::RecordingMetricsDelegate metrics;
      StreamFrameReader reader(&metrics);
      reader.Append(chunks);
      std::vector<std::string> frames;
      std::string_view frame;
      while (reader.Next(&frame) == StreamFrameReader::kFrame) {
        frames.emplace_back(frame);
      }
      EXPECT_THAT(frames, ::testing::ElementsAre("[1]", "[22]", "[333]"))
          << i << "," << j;
    }
  }
}

TEST(ParseFrameLengthTest, ReadsTheNumberOfACompleteLine) {
  // Leading line feeds and zeros are accepted, and 0 parses, being refused later by the reader. -1
  // marks an incomplete line, a second line feed or a second number. 9223372036854775806 is the
  // largest length accepted.
  struct Case {
    std::string line;
    int64_t length;
  } cases[] = {
      {"5\n", 5},
      {"007\n", 7},
      {"\n\n5\n", 5},
      {"0\n", 0},
      {"\n", -1},
      {"\n\n", -1},
      {"5", -1},
      {"", -1},
      {"5\n\n", -1},
      {"12\n34\n", -1},
      {"9223372036854775806\n", 9223372036854775806},
      {"9223372036854775807\n", -1},
      {"9223372036854775808\n", -1},
      {"00000000000000000000000000012\n", 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseFrameLength(c.line), c.length) << c.line;
  }
}

}  // namespace
}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
