// Randomized input from the server for the connection transport: the binary
// stream splitter finds exactly the records of the byte-by-byte rule on
// arbitrary bytes cut anywhere, and the downstream delegate takes arbitrary
// streams without crashing, throwing or reading out of bounds (meaningful
// under ASan/UBSan). Fixed seeds keep every run the same; the sizes keep it
// fast.
#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/base/logging.h"
#include "connection/v1alpha1/connection_api.pb.h"
#include "invalidations/stream_body_reader.h"
#include "invalidations/vpm_connection.h"
#include "rpc/stream_body.pb.h"
#include "testing/fake_clock.h"
#include "testing/push/recording_network_delegate.h"
#include "testing/recording_instrumentation.h"
#include "testing/recording_metrics_delegate.h"
#include "testing/scripted_http_client.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

using corvane::hollyrun::vpm::connection::v1alpha1::ConnectDownstreamResponse;
using corvane::rpc::StreamBody;
using zelto::ds::Status;

constexpr size_t kLimit = StreamBodyReader::kRecordLimitBytes;

// Wire-format pieces that lean towards what matters to the splitter: every
// wire type, group nesting (matched and not), over-long varints and tags,
// field number 0, lengths that overrun, valid and invalid nested messages,
// and plain arbitrary bytes.
class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  size_t Below(size_t n) { return n == 0 ? 0 : random_() % n; }

  std::string Bytes(size_t max_size) {
    std::string out(Below(max_size + 1), '\0');
    for (char& c : out) c = static_cast<char>(Below(256));
    return out;
  }

  static std::string Varint(uint64_t value) {
    std::string out;
    while (value >= 0x80) {
      out += static_cast<char>((value & 0x7F) | 0x80);
      value >>= 7;
    }
    out += static_cast<char>(value);
    return out;
  }

  std::string Tag(uint32_t field, uint32_t wire_type) {
    std::string tag = Varint((static_cast<uint64_t>(field) << 3) | wire_type);
    // Now and then a non-canonical or over-long encoding of it.
    if (Below(16) == 0 && tag.size() < 6) {
      tag.back() = static_cast<char>(tag.back() | 0x80);
      const size_t padding = Below(5 - tag.size() + 1);
      tag += std::string(padding, '\x80');
      tag += Below(2) == 0 ? '\0' : static_cast<char>(Below(128));
    }
    return tag;
  }

  uint32_t FieldNumber() {
    static const uint32_t kNumbers[] = {1, 2, 15, 3, 0, 7, 536870911};
    return kNumbers[Below(sizeof(kNumbers) / sizeof(kNumbers[0]))];
  }

  std::string Delimited(uint32_t field, const std::string& content) {
    std::string length =
        Varint(content.size() + (Below(10) == 0 ? Below(3) : 0));
    return Tag(field, 2) + length + content;
  }

  // A ConnectDownstreamResponse encoding, now and then broken.
  std::string Response() {
    ConnectDownstreamResponse response;
    if (Below(10) != 0) {
      auto* message = response.mutable_message();
      message->set_message_id(Below(5) == 0 ? ""
                                            : "m" + std::to_string(Below(99)));
      message->set_topic("/topics/t");
      const size_t entries = Below(4);
      for (size_t i = 0; i < entries; ++i) {
        (*message->mutable_data())["k" + std::to_string(Below(5))] =
            std::to_string(Below(1000));
      }
    }
    std::string bytes = response.SerializeAsString();
    if (Below(8) == 0 && !bytes.empty()) {
      bytes[Below(bytes.size())] = static_cast<char>(Below(256));
    }
    return bytes;
  }

  // One top-level field: mostly well formed, one in eight a hazard.
  std::string Field(int depth) {
    const size_t pick = Below(16);
    if (pick < 6) return Delimited(1, Below(4) == 0 ? Bytes(12) : Response());
    switch (pick) {
      case 6: {
        StreamBody status;
        status.mutable_status()->set_code(static_cast<int32_t>(Below(20)));
        if (Below(2) == 0) status.mutable_status()->set_message(Bytes(4));
        return status.SerializeAsString();  // invalid UTF-8 at times
      }
      case 7:
        return Delimited(15, Bytes(6));
      case 8: {  // a varint, up to 11 bytes long
        std::string value(Below(Below(4) == 0 ? 11 : 9), '\xFF');
        return Tag(FieldNumber(), 0) + value + static_cast<char>(Below(128));
      }
      case 9:
        return Tag(FieldNumber(), 1) + Bytes(8);
      case 10:
        return Tag(FieldNumber(), 5) + Bytes(4);
      case 11:
      case 12: {  // a group, its end at times missing or mismatched
        if (depth > 3) return Delimited(1, "");
        const uint32_t number = 1 + static_cast<uint32_t>(Below(20));
        std::string group = Tag(number, 3);
        const size_t fields = Below(3);
        for (size_t i = 0; i < fields; ++i) group += Field(depth + 1);
        if (Below(8) != 0) {
          group += Tag(Below(8) == 0 ? number + 1 : number, 4);
        }
        return group;
      }
      case 13:
        return Tag(FieldNumber(), static_cast<uint32_t>(Below(8)));
      case 14: {  // a tag whose varint runs on
        std::string tag(1 + Below(6), '\0');
        for (char& c : tag) c = static_cast<char>(0x80 | Below(128));
        return tag + static_cast<char>(Below(128)) + Bytes(3);
      }
      default:
        return Bytes(4);
    }
  }

  std::string Stream() {
    std::string stream;
    const size_t fields = Below(12);
    for (size_t i = 0; i < fields; ++i) stream += Field(0);
    return stream;
  }

  // Increasing cut points inside [0, size].
  std::vector<size_t> Cuts(size_t size) {
    std::vector<size_t> cuts;
    size_t at = 0;
    while (at < size && Below(3) != 0) {
      at += 1 + Below(size - at);
      if (at < size) cuts.push_back(at);
    }
    return cuts;
  }

 private:
  std::mt19937 random_;
};

struct Outcome {
  std::vector<std::string> records;
  bool cancelled = false;
  size_t cancelled_at = 0;  // index of the byte at which it was cancelled
};

// The rule as written: one byte at a time, the whole buffer parsed after
// each.
Outcome SplitLiterally(const std::string& stream) {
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

Outcome SplitWithReader(const std::string& stream,
                        const std::vector<size_t>& cuts) {
  Outcome outcome;
  StreamBodyReader reader;
  size_t consumed = 0;
  size_t start = 0;
  for (size_t c = 0; c <= cuts.size() && !outcome.cancelled; ++c) {
    const size_t end = c < cuts.size() ? cuts[c] : stream.size();
    reader.Append(stream.data() + start, end - start);
    StreamBody record;
    std::string_view bytes;
    StreamBodyReader::Result result;
    while ((result = reader.Next(&record, &bytes)) ==
           StreamBodyReader::kRecord) {
      outcome.records.emplace_back(bytes);
      consumed += bytes.size();
    }
    if (result == StreamBodyReader::kRecordTooLarge) {
      outcome.cancelled = true;
      outcome.cancelled_at = consumed + kLimit - 1;
      EXPECT_GE(outcome.cancelled_at, start);
      EXPECT_LT(outcome.cancelled_at, end);
    }
    start = end;
  }
  return outcome;
}

void ExpectSameOutcome(const std::string& stream,
                       const std::vector<size_t>& cuts, int round) {
  const Outcome expected = SplitLiterally(stream);
  const Outcome actual = SplitWithReader(stream, cuts);
  ASSERT_EQ(actual.records, expected.records) << "round " << round;
  ASSERT_EQ(actual.cancelled, expected.cancelled) << "round " << round;
  ASSERT_EQ(actual.cancelled_at, expected.cancelled_at) << "round " << round;
}

class StreamBodyFuzzTest : public ::testing::Test {
 protected:
  // Invalid UTF-8 in parsed strings is the parser's own error line; the
  // randomized streams hold plenty.
  google::protobuf::LogSilencer silence_parser_;
};

TEST_F(StreamBodyFuzzTest, SplitterFindsTheRulesRecordsInArbitraryBytes) {
  Generator generator(20240611);
  size_t records = 0;
  size_t stalled = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string stream =
        generator.Below(8) == 0 ? generator.Bytes(64) : generator.Stream();
    const std::vector<size_t> cuts = generator.Cuts(stream.size());
    ExpectSameOutcome(stream, cuts, round);
    const Outcome outcome = SplitLiterally(stream);
    records += outcome.records.size();
    size_t taken = 0;
    for (const std::string& record : outcome.records) taken += record.size();
    if (taken < stream.size()) ++stalled;
  }
  // The generator reaches both records and streams that stop on bad input.
  EXPECT_GT(records, 5000u);
  EXPECT_GT(stalled, 500u);
  std::printf("%zu records, %zu streams left incomplete\n", records, stalled);
}

TEST_F(StreamBodyFuzzTest, SplitterMeetsTheLimitWhereTheRuleDoes) {
  Generator generator(77);
  for (int round = 0; round < 24; ++round) {
    // Records, then one that is near the limit (complete or not), then more.
    std::string stream = generator.Stream();
    const size_t size = kLimit - 8 + generator.Below(16);
    const std::string content(size - 4, 'x');
    std::string big =
        std::string("\x0A") + Generator::Varint(content.size()) + content;
    if (generator.Below(3) == 0) big = generator.Field(0) + big;
    stream += big.substr(0, big.size() - generator.Below(3));
    stream += generator.Stream();
    ExpectSameOutcome(stream, generator.Cuts(stream.size()), round);
  }
}

TEST_F(StreamBodyFuzzTest, DownstreamDelegateTakesArbitraryStreams) {
  testing::ScopedRecordingInstrumentation instrumentation;
  SetLogLevel(kFine);  // fine lines too: their formatting must cope
  testing::FakeClock clock;
  testing::RecordingNetworkDelegate network;
  testing::RecordingMetricsDelegate metrics;
  testing::ScriptedHttpClient http;
  std::unique_ptr<KpmImplementation> transport = CreateVpmConnection(
      "key", "app", "entity", "https://conn.example", "https://checkin.example",
      "https://register.example", 3600, &network, &metrics, &http);
  KpmAuthData auth_data;
  auth_data.credentials.set_client_id("c");
  auth_data.credentials.set_security_token("s");
  auth_data.credentials.set_version_info("v");
  auth_data.token.set_value("t");
  auth_data.token.set_creation_time_ms(testing::FakeClock::kInitialSystemMs);

  Generator generator(4242);
  int delivered = 0;
  int cancelled = 0;
  for (int round = 0; round < 3000; ++round) {
    int closing_callbacks = 0;
    transport->Connect(
        auth_data, [](Status) {}, [] { return false; },
        [&](const std::string&, const std::string&, const Json::Value& data) {
          ++delivered;
          // An object of strings, or null.
          ASSERT_TRUE(data.isNull() || data.isObject());
          for (const std::string& key : data.getMemberNames()) {
            ASSERT_TRUE(data[key].isString());
          }
        },
        [&] { ++closing_callbacks; }, [&](Status) { ++closing_callbacks; });
    testing::ScriptedExchange& exchange = http.last();
    exchange.ReceiveCode(generator.Below(4) == 0 ? 503 : 200);
    std::string stream = generator.Stream();
    if (generator.Below(20) == 0) stream += std::string(kLimit, '\x80');
    const std::vector<size_t> cuts = generator.Cuts(stream.size());
    size_t start = 0;
    for (size_t c = 0; c <= cuts.size(); ++c) {
      const size_t end = c < cuts.size() ? cuts[c] : stream.size();
      if (!exchange.ReceiveData(stream.substr(start, end - start))) {
        ++cancelled;
        break;
      }
      start = end;
    }
    exchange.Complete(generator.Below(4) == 0 ? zelto::ds::CANCELLED
                                              : zelto::ds::SUCCESS);
    ASSERT_EQ(closing_callbacks, 1);
    if (round % 100 == 0) instrumentation.provider().Clear();
  }
  EXPECT_GT(delivered, 500);
  EXPECT_GT(cancelled, 20);
  std::printf("delivered %d messages, %d streams cancelled\n", delivered,
              cancelled);
}

}  // namespace
}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
