// Randomized input from the server: the frame reader, the streaming delegate
// and the reply parsers take arbitrary bytes without crashing, throwing or
// reading out of bounds (meaningful under ASan/UBSan). Fixed seeds keep every
// run the same; the sizes keep it fast.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/base/logging.h"
#include "invalidations/kpm_implementation.h"
#include "invalidations/parse_json.h"
#include "invalidations/secret_masking.h"
#include "invalidations/stream_frame_reader.h"
#include "testing/fake_clock.h"
#include "testing/push/recording_network_delegate.h"
#include "testing/recording_instrumentation.h"
#include "testing/recording_metrics_delegate.h"
#include "testing/scripted_http_client.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

using zelto::ds::Status;

// Bytes that lean towards the ones that matter to the parsers: digits, line
// feeds, JSON punctuation, known member names and the odd arbitrary byte.
class Generator {
 public:
  // The seed fixes the whole sequence, so every round, and any failure in it, repeats identically
  // on each run.
  explicit Generator(uint32_t seed) : random_(seed) {}

  // A value in [0, n) taken by modulo; n of 0 gives 0 instead of a division by zero, so callers
  // may pass an empty range.
  size_t Below(size_t n) { return n == 0 ? 0 : random_() % n; }

  // The target length is drawn from [0, max_size], but pieces are appended whole until the string
  // reaches it, so the result can run past max_size by up to one piece less a byte: with max_size
  // 6, a final "\"StreamTerminationMessage\"" of 26 bytes can make 31. A target of 0 gives an
  // empty string.
  std::string Bytes(size_t max_size) {
    static const char* const kPieces[] = {"\n",
                                          "0",
                                          "1",
                                          "9",
                                          "12",
                                          "\r\n",
                                          "[",
                                          "]",
                                          "{",
                                          "}",
                                          ",",
                                          ":",
                                          "\"",
                                          "'",
                                          "\\",
                                          "null",
                                          "true",
                                          "-",
                                          "1e999",
                                          "\"message_id\"",
                                          "\"from\"",
                                          "\"data\"",
                                          "\"category\"",
                                          "\"StreamTerminationMessage\"",
                                          "\"control\"",
                                          "\"CONNECTION_DRAINING\"",
                                          "\"token\"",
                                          "[[0,[",
                                          "]]]",
                                          "/*",
                                          "*/",
                                          "//",
                                          "\\u0000",
                                          "\\ud800",
                                          " "};
    std::string out;
    const size_t size = Below(max_size + 1);
    while (out.size() < size) {
      // One draw in four is an arbitrary byte from 0 to 255, NUL and bytes above 127 included; the
      // rest are pieces.
      if (Below(4) == 0) {
        out += static_cast<char>(Below(256));
      } else {
        out += kPieces[Below(sizeof(kPieces) / sizeof(kPieces[0]))];
      }
    }
    return out;
  }

  // A frame value near the expected shape, then mutated.
  std::string MessageValue() {
    // Variants of each member, some that ParseMessage reads as text (a number id) and some it
    // rejects as malformed (an array or object id, an object "from").
    static const char* const kMembers[] = {
        "\"message_id\":\"m\"", "\"message_id\":7",
        "\"message_id\":[1]",   "\"message_id\":{}",
        "\"message_id\":null",  "\"from\":\"f\"",
        "\"from\":{}",          "\"data\":{\"v\":\"1\"}",
        "\"data\":[1,2]",       "\"category\":\"StreamTerminationMessage\"",
        "\"category\":1",       "\"message_type\":\"control\"",
        "\"message_type\":[]",  "\"control_type\":\"CONNECTION_DRAINING\""};
    std::string message = "{";
    // Zero to four members, drawn with replacement, so a member can repeat; zero members gives
    // "{}".
    const size_t count = Below(5);
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) message += ",";
      message += kMembers[Below(sizeof(kMembers) / sizeof(kMembers[0]))];
    }
    message += "}";
    std::string value = "[[0,[" + message + "]]]";
    // Mutate: replace, insert or delete a few bytes.
    const size_t mutations = Below(4);
    for (size_t i = 0; i < mutations && !value.empty(); ++i) {
      const size_t at = Below(value.size());
      switch (Below(3)) {
        case 0:
          value[at] = static_cast<char>(Below(256));
          break;
        case 1:
          // Bytes(6) may be empty, which leaves this mutation without effect.
          value.insert(at, Bytes(6));
          break;
        default:
          // std::string::erase clips the count at the end, so deleting 1 to 4 bytes near the end
          // is in range.
          value.erase(at, 1 + Below(4));
          break;
      }
    }
    return value;
  }

  // A stream of frames, some with a wrong length line, cut into chunks.
  std::vector<std::string> Stream() {
    std::string stream;
    // One to eight frames per stream.
    const size_t frames = 1 + Below(8);
    for (size_t i = 0; i < frames; ++i) {
      // One frame in five is raw bytes instead of a near-valid message value.
      const std::string value = Below(5) == 0 ? Bytes(40) : MessageValue();
      // One draw in eight replaces the length line with garbage and one in eight adds 0 to 2 to
      // the length, so the reader takes bytes of the following frame into this one; the rest have
      // the true length.
      switch (Below(8)) {
        case 0:
          stream += Bytes(8);  // garbage where a length line belongs
          break;
        case 1:
          stream += std::to_string(value.size() + Below(3)) + "\n";
          break;
        default:
          stream += std::to_string(value.size()) + "\n";
      }
      stream += value;
    }
    std::vector<std::string> chunks;
    size_t at = 0;
    // Each chunk is 1 to the remaining bytes long, since Below gives [0, remaining - 1], so the
    // loop always advances and ends exactly at the stream's end.
    while (at < stream.size()) {
      const size_t size = 1 + Below(stream.size() - at);
      chunks.push_back(stream.substr(at, size));
      at += size;
    }
    return chunks;
  }

 private:
  std::mt19937 random_;
};

class FuzzTest : public ::testing::Test {
 protected:
  FuzzTest() {
    // Fine lines too: their formatting must cope with any frame.
    SetLogLevel(kFine);
  }

  testing::ScopedRecordingInstrumentation instrumentation_;
  testing::FakeClock clock_;
  testing::RecordingNetworkDelegate network_;
  testing::RecordingMetricsDelegate metrics_;
  testing::ScriptedHttpClient http_;
  // Declared last, the transport is built after the delegates and client it borrows and, by C++
  // member order, destroyed before them.
  std::unique_ptr<KpmImplementation> transport_ = CreateVpmStream(
      "entity", "https://push.example", 60, &network_, &metrics_, &http_);
};

// The reader alone, fed random chunks without any frame shape.
TEST_F(FuzzTest, FrameReaderTakesArbitraryBytes) {
  Generator generator(20240101);
  for (int round = 0; round < 2000; ++round) {
    // A fresh reader each round, so a too-large frame in one round does not carry into the next.
    StreamFrameReader reader(&metrics_);
    const size_t chunks = 1 + generator.Below(6);
    for (size_t i = 0; i < chunks; ++i) {
      const std::string chunk = generator.Bytes(300);
      reader.Append(chunk.data(), chunk.size());
      std::string_view frame;
      StreamFrameReader::Result result;
      // Takes every complete frame before the next chunk; a returned frame is never empty.
      while ((result = reader.Next(&frame)) == StreamFrameReader::kFrame) {
        ASSERT_GT(frame.size(), 0u);
      }
      // Memory stays bounded by the limit plus the chunk just added.
      ASSERT_LT(reader.unconsumed_bytes(),
                StreamFrameReader::kFrameLimitBytes +
                    static_cast<int64_t>(chunk.size()));
      // After a too-large frame this reader gets no more input, as the streaming delegate cancels
      // at that point.
      if (result == StreamFrameReader::kFrameTooLarge) break;
    }
  }
}

TEST_F(FuzzTest, StreamingDelegateTakesArbitraryFrames) {
  Generator generator(7);
  KpmAuthData auth_data;
  auth_data.token.set_value("t");
  int delivered = 0;
  int drains = 0;
  for (int round = 0; round < 1500; ++round) {
    // Counts drain and error callbacks of this round; exactly one of them must end each stream.
    int closing_callbacks = 0;
    transport_->Connect(
        auth_data, [](Status) {}, [] { return false; },
        [&](const std::string& id, const std::string&,
            const Json::Value& data) {
          ++delivered;
          // ParseMessage returns before calling back on an empty id, so a delivered id is never
          // empty.
          EXPECT_FALSE(id.empty());
          // The data is any value; reading it must be safe.
          (void)data.toStyledString();
        },
        [&] {
          ++closing_callbacks;
          ++drains;
        },
        [&](Status) { ++closing_callbacks; });
    testing::ScriptedExchange& exchange = http_.last();
    // One round in four answers 500, sending the closing step down the error path.
    exchange.ReceiveCode(generator.Below(4) == 0 ? 500 : 200);
    for (const std::string& chunk : generator.Stream()) {
      // False from the delegate means it asked to cancel; no further chunks are fed, as a host
      // would stop.
      if (!exchange.ReceiveData(chunk)) break;
    }
    // One completion in four reports CANCELLED as the transport status.
    exchange.Complete(generator.Below(4) == 0 ? zelto::ds::CANCELLED
                                              : zelto::ds::SUCCESS);
    ASSERT_EQ(closing_callbacks, 1);
    // Empties the recorded log lines every 100 rounds so they do not build up across all rounds.
    if (round % 100 == 0) instrumentation_.provider().Clear();
  }
  // The generator reaches the deep paths, not only the framing errors.
  EXPECT_GT(delivered, 100);
  EXPECT_GT(drains, 100);
  std::printf("delivered %d messages, %d drains\n", delivered, drains);
}

TEST_F(FuzzTest, ReplyParsersTakeArbitraryBodies) {
  Generator generator(99);
  KpmAuthData auth_data;
  auth_data.token.set_value("t");
  for (int round = 0; round < 3000; ++round) {
    std::string body = generator.Bytes(120);
    // Half the bodies sit inside a "token" member, so the member-reading step is reached and not
    // only the JSON parse.
    if (generator.Below(2) == 0) body = "{\"token\":" + body + "}";
    // One code in three is drawn from [-50, 649], covering 0, negative and non-2xx codes; the rest
    // are 200.
    const int code = generator.Below(3) == 0
                         ? static_cast<int>(generator.Below(700)) - 50
                         : 200;
    int results = 0;
    transport_->Initialize(
        KpmAuthData(), [&](Status status, const KpmAuthData& data) {
          ++results;
          // The test expects SUCCESS exactly when a non-empty token came back.
          EXPECT_EQ(status == zelto::ds::SUCCESS, !data.token.value().empty());
        });
    http_.last().Reply(code, body);
    // The same body and code answer an acknowledgement with a random message id.
    transport_->Ack(auth_data, generator.Bytes(10), [&](Status) { ++results; });
    http_.last().Reply(code, body);
    // Both requests must report exactly once, whatever the body.
    ASSERT_EQ(results, 2);

    Json::Value value;
    // The shared parsing and masking helpers run on the raw body too; only the absence of crashes
    // counts, so the results are dropped.
    ParseJson(body, &value);
    (void)MaskSecretsInReply(body);
    if (round % 100 == 0) instrumentation_.provider().Clear();
  }
}

}  // namespace
}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
