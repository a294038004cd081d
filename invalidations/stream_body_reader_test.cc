// The binary stream splitter against the rule it implements: a record ends at
// the first byte at which everything held since the previous record parses as
// a StreamBody, and 10001 bytes held without one stop the stream.
#include "invalidations/stream_body_reader.h"

#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "rpc/stream_body.pb.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

using corvane::rpc::StreamBody;

// The reader's cap: the rule cancels once this many bytes are held since the previous record
// without parsing, so every cancelled case below needs at least this much trailing data.
constexpr size_t kLimit = StreamBodyReader::kRecordLimitBytes;

// Base-128 encoding, low seven bits first, with the high bit set on every byte but the last; for
// example 300 gives 0xAC then 0x02.
std::string Varint(uint64_t value) {
  std::string out;
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
  return out;
}

// Field number shifted left by three with the wire type in the low three bits, so Tag(1, 2) is the
// single byte 0x0A that the literal cases spell out.
std::string Tag(uint32_t field, uint32_t wire_type) {
  return Varint((static_cast<uint64_t>(field) << 3) | wire_type);
}

std::string Delimited(uint32_t field, const std::string& content) {
  return Tag(field, 2) + Varint(content.size()) + content;
}

std::string Messages(const std::string& content) {
  return Delimited(1, content);
}

// A `messages` entry of exactly `size` bytes (tag, two-byte length, content).
std::string MessagesOfSize(size_t size) {
  // The length varint takes two bytes only when size - 3 is in [128, 16383]. For kLimit, 1 + 2 +
  // 9998 makes 10001; outside that range the total is not `size`.
  return Messages(std::string(size - 3, 'x'));
}

struct Outcome {
  std::vector<std::string> records;
  bool cancelled = false;
  // Index of the byte at which the stream was cancelled.
  size_t cancelled_at = 0;

  // Cancellation position is compared too, so a reader that refuses one byte early or late fails
  // even with the same records.
  bool operator==(const Outcome& other) const {
    return records == other.records && cancelled == other.cancelled &&
           cancelled_at == other.cancelled_at;
  }
};

// Prints only counts and sizes, because records can be thousands of binary bytes and this text
// goes into gtest failure messages.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << outcome.records.size() << " records:";
  for (const std::string& record : outcome.records) {
    out << " " << record.size() << "B";
  }
  if (outcome.cancelled) out << ", cancelled at byte " << outcome.cancelled_at;
  return out;
}

// The rule as written: one byte at a time, the whole buffer parsed after
// each.
Outcome SplitLiterally(const std::string& stream) {
  // Parses the whole pending buffer after every byte, quadratic but direct. The limit is checked
  // only after a failed parse, so a record completed by its 10001st byte is still taken.
  Outcome outcome;
  std::string pending;
  for (size_t i = 0; i < stream.size(); ++i) {
    pending += stream[i];
    StreamBody body;
    if (body.ParseFromString(pending)) {
      outcome.records.push_back(pending);
      pending.clear();
    } else if (pending.size() >= kLimit) {
      outcome.cancelled = true;
      outcome.cancelled_at = i;
      break;
    }
  }
  return outcome;
}

// The reader, fed `stream` cut at `cuts` (increasing offsets). Each record's
// parsed message must be the parse of its bytes.
Outcome SplitWithReader(const std::string& stream,
                        const std::vector<size_t>& cuts) {
  // The reader reports no byte position, so the refusal point is rebuilt: bytes in records taken
  // so far plus kLimit - 1. For example, after 20 bytes of records, a refusal means byte 10020.
  Outcome outcome;
  StreamBodyReader reader;
  size_t consumed = 0;
  size_t start = 0;
  for (size_t c = 0; c <= cuts.size(); ++c) {
    const size_t end = c < cuts.size() ? cuts[c] : stream.size();
    // A cut at 0 or at the stream's end gives an empty chunk here, which the reader must accept
    // like any other.
    reader.Append(stream.data() + start, end - start);
    StreamBody record;
    std::string_view bytes;
    StreamBodyReader::Result result;
    // All complete records are drained before the next Append, and each view is copied into
    // `records` at once rather than kept.
    while ((result = reader.Next(&record, &bytes)) ==
           StreamBodyReader::kRecord) {
      StreamBody expected;
      EXPECT_TRUE(expected.ParseFromArray(bytes.data(),
                                          static_cast<int>(bytes.size())));
      // Parsed messages are compared through their serializations, as StreamBody has no
      // operator==.
      EXPECT_EQ(record.SerializeAsString(), expected.SerializeAsString());
      outcome.records.emplace_back(bytes);
      consumed += bytes.size();
    }
    if (result == StreamBodyReader::kRecordTooLarge) {
      outcome.cancelled = true;
      outcome.cancelled_at = consumed + kLimit - 1;
      // Reported in the chunk that holds that byte, and for good.
      EXPECT_LT(outcome.cancelled_at, end);
      EXPECT_GE(outcome.cancelled_at, start);
      EXPECT_EQ(reader.Next(&record), StreamBodyReader::kRecordTooLarge);
      break;
    }
    // A chunk that ends without refusal leaves under kLimit bytes held, which bounds the reader's
    // memory.
    EXPECT_LT(reader.unconsumed_bytes(), static_cast<int64_t>(kLimit));
    start = end;
  }
  return outcome;
}

// `records` and `cancelled` are checked against SplitLiterally first, so the table pins the rule
// itself before the reader is compared with it.
struct SplitCase {
  const char* name;
  std::string stream;
  size_t records;  // how many the rule yields
  bool cancelled;
};

std::vector<SplitCase> SplitCases() {
  const std::string status =
      Delimited(2, Tag(1, 0) + Varint(13) + Delimited(2, "unavailable"));
  // An unknown group 5 holding a varint and a nested group 6, closed in reverse order, so the
  // whole nest is one field and one record.
  const std::string group = Tag(5, 3) + Tag(1, 0) + Varint(300) + Tag(6, 3) +
                            Delimited(2, "in") + Tag(6, 4) + Tag(5, 4);
  // Enough bytes after any prefix that never parses for the pending buffer to reach the limit.
  const std::string garbage(kLimit, 'z');
  // In the five-byte tag, 0x70 sets only bits 32 to 34, so the low 32 bits are 10, the same tag as
  // 0x0A, length 1, 'z'. A sixth tag byte makes the varint too long instead.
  return {
      {"one message", Messages("hello"), 1, false},
      {"several records in one StreamBody",
       Messages("a") + Messages("bc") + Delimited(15, "") + status +
           Messages(""),
       5, false},
      {"empty messages entry", std::string("\x0A\x00", 2), 1, false},
      {"status record", status, 1, false},
      {"noop record", Delimited(15, "keepalive"), 1, false},
      {"unknown varint, fixed64, fixed32 and delimited fields",
       Tag(3, 0) + Varint(UINT64_MAX) + Tag(4, 1) + std::string(8, '\xFF') +
           Tag(7, 5) + std::string(4, '\0') + Delimited(99999, "u"),
       4, false},
      {"messages with the varint wire type is an unknown field",
       Tag(1, 0) + Varint(1) + Messages("after"), 2, false},
      {"unknown group with a nested group", group + Messages("after"), 2,
       false},
      {"non-canonical tag", std::string("\x8A\x00\x01z", 4), 1, false},
      {"five-byte tag keeps its low 32 bits",
       std::string("\x8A\x80\x80\x80\x70\x01z", 7), 1, false},
      {"tag 0 never completes", std::string(1, '\0') + garbage, 0, true},
      {"field number 0 never completes", std::string("\x02\x01z") + garbage, 0,
       true},
      {"wire type 7 never completes", std::string("\x0F") + garbage, 0, true},
      {"end group without start never completes", Tag(5, 4) + garbage, 0, true},
      {"mismatched end group never completes", Tag(5, 3) + Tag(6, 4) + garbage,
       0, true},
      {"eleven-byte varint never completes",
       Tag(3, 0) + std::string(10, '\x80') + "\x01" + garbage, 0, true},
      {"six-byte tag never completes",
       std::string("\x8A\x80\x80\x80\x80\x01\x01z") + garbage, 0, true},
      {"status that is not a status never completes",
       Delimited(2, Tag(1, 0)) + Messages("lost") + garbage, 0, true},
      {"status with invalid UTF-8 never completes",
       Delimited(2, Delimited(2, "\xFF")) + garbage, 0, true},
      {"records before garbage are taken",
       Messages("a") + Messages("b") + std::string("\x0F") + garbage, 2, true},
      {"a record of exactly 10001 bytes is taken",
       MessagesOfSize(kLimit) + Messages("next"), 2, false},
      {"a record of 10002 bytes is cancelled at its 10001st byte",
       MessagesOfSize(kLimit + 1), 0, true},
      {"earlier records do not count towards the limit",
       MessagesOfSize(6000) + MessagesOfSize(6000) + MessagesOfSize(kLimit), 3,
       false},
      {"a length beyond the limit is cancelled at the limit",
       Tag(1, 2) + Varint(uint64_t{1} << 31) + garbage, 0, true},
  };
}

// Lets gtest name a failing case by its label instead of dumping the stream's bytes.
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, MatchesTheRuleWhereverTheStreamIsCut) {
  // A parse of a string field with invalid UTF-8 writes the parser's own
  // error line, once per byte in the literal split.
  google::protobuf::LogSilencer silence_parser;
  const SplitCase& c = GetParam();
  const Outcome expected = SplitLiterally(c.stream);
  ASSERT_EQ(expected.records.size(), c.records) << expected;
  ASSERT_EQ(expected.cancelled, c.cancelled) << expected;

  // No cuts at all means the whole stream arrives as one chunk.
  EXPECT_EQ(SplitWithReader(c.stream, {}), expected) << "one chunk";
  // Every single split point, then one byte per chunk.
  const size_t max_cut = std::min<size_t>(c.stream.size(), 300);
  for (size_t cut = 0; cut <= max_cut; ++cut) {
    ASSERT_EQ(SplitWithReader(c.stream, {cut}), expected) << "cut at " << cut;
  }
  std::vector<size_t> every_byte;
  // Cuts at 1 through size - 1 give one chunk per byte.
  for (size_t i = 1; i < c.stream.size(); ++i) every_byte.push_back(i);
  EXPECT_EQ(SplitWithReader(c.stream, every_byte), expected) << "byte by byte";
}

// Keeps letters and digits and turns each run of other characters into one underscore, never a
// leading one; for example "tag 0 never completes" becomes tag_0_never_completes.
INSTANTIATE_TEST_SUITE_P(Cases, SplitTest, ::testing::ValuesIn(SplitCases()),
                         [](const ::testing::TestParamInfo<SplitCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0';
                                ++p) {
                             if ((*p >= 'a' && *p <= 'z') ||
                                 (*p >= 'A' && *p <= 'Z') ||
                                 (*p >= '0' && *p <= '9')) {
                               name += *p;
                             } else if (!name.empty() && name.back() != '_') {
                               name += '_';
                             }
                           }
                           return name;
                         });

TEST(StreamBodyReaderTest, TakesEachRecordWhenItsLastByteArrives) {
  const std::string first = Messages("first");
  const std::string second = Messages("second");
  StreamBodyReader reader;
  StreamBody record;
  reader.Append(first.data(), first.size() - 1);
  EXPECT_EQ(reader.Next(&record), StreamBodyReader::kNeedMoreData);
  // An incomplete record is held whole as unconsumed, not partly consumed.
  EXPECT_EQ(reader.unconsumed_bytes(), static_cast<int64_t>(first.size() - 1));

  // The last byte of the first record and the first of the second.
  const std::string chunk =
      first.substr(first.size() - 1) + second.substr(0, 1);
  reader.Append(chunk.data(), chunk.size());
  ASSERT_EQ(reader.Next(&record), StreamBodyReader::kRecord);
  ASSERT_EQ(record.messages_size(), 1);
  EXPECT_EQ(record.messages(0), "first");
  EXPECT_EQ(reader.Next(&record), StreamBodyReader::kNeedMoreData);
  EXPECT_EQ(reader.unconsumed_bytes(), 1);

  reader.Append(second.data() + 1, second.size() - 1);
  ASSERT_EQ(reader.Next(&record), StreamBodyReader::kRecord);
  EXPECT_EQ(record.messages(0), "second");
  EXPECT_EQ(reader.Next(&record), StreamBodyReader::kNeedMoreData);
  // Once the last record is taken nothing stays held, so an idle stream costs no buffer.
  EXPECT_EQ(reader.unconsumed_bytes(), 0);
}

// One serialized StreamBody with several top-level fields yields one record per field, in the
// order they were serialized.
TEST(StreamBodyReaderTest, ARecordHoldsOneTopLevelField) {
  StreamBody server_body;
  server_body.add_messages("one");
  server_body.add_messages("two");
  server_body.mutable_status()->set_code(7);
  server_body.add_noop("");
  const std::string bytes = server_body.SerializeAsString();

  StreamBodyReader reader;
  reader.Append(bytes.data(), bytes.size());
  std::vector<std::string> seen;
  StreamBody record;
  while (reader.Next(&record) == StreamBodyReader::kRecord) {
    seen.push_back(record.ShortDebugString());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      R"(messages: "one")", R"(messages: "two")",
                      "status { code: 7 }", R"(noop: "")"}));
}

}  // namespace
}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
