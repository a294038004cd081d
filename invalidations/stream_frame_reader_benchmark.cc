// Notifications per second through the stream transport's reading of its
// frames, against JsonCpp parsing the same frame values alone:
//
//   BM_JsonCppParseAlone             JsonCpp's Json::Reader on each value
//   BM_StreamDelegateToCallback      chunk -> frame reader -> JSON parse ->
//                                    message unwrapped -> recording callback
//   BM_StreamDelegateThroughAckQueue chunk -> frame reader -> JSON parse ->
//                                    connection manager -> acknowledgement
//                                    request -> (host completes it) ->
//                                    notification callback
//
// Each iteration handles the same kFrames frames, arriving as one chunk
// (argument 64: a burst, so acknowledgements queue up) or one chunk per frame
// (argument 1: a quiet stream); items/s is notifications (frames) per second.
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "client/base/buffer.h"
#include "client/common/http_client.h"
#include "invalidations/kpm.h"
#include "invalidations/kpm_implementation.h"
#include "testing/fake_clock.h"
#include "testing/fake_task_executor.h"
#include "testing/push/recording_network_delegate.h"
#include "testing/recording_metrics_delegate.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

constexpr int kFrames = 64;

// A typical change notification, as the service frames it.
std::string FrameValue(int i) {
  return "[[" + std::to_string(1000 + i) +
         ",[{\"message_id\":\"0:1700000000000" + std::to_string(i) +
         "%7ac3f2\",\"from\":\"/topics/user-8c1b2f\",\"data\":{\"version\":\"" +
         std::to_string(5000 + i) +
         "\",\"title\":\"CHANGE\",\"origin\":\"web\"},"
         "\"message_type\":\"data\"}]]]";
}

struct Frames {
  std::vector<std::string> values;
  std::vector<std::string> framed;  // each value with its length line
  std::string stream;               // all of `framed`, in order
};

const Frames& TestFrames() {
  static const Frames* frames = [] {
    auto* result = new Frames;
    for (int i = 0; i < kFrames; ++i) {
      result->values.push_back(FrameValue(i));
      result->framed.push_back(std::to_string(result->values.back().size()) +
                               "\n" + result->values.back());
      result->stream += result->framed.back();
    }
    return result;
  }();
  return *frames;
}

// Keeps the streaming delegate; completes acknowledgements when asked, as a
// host would after their replies arrived.
class BenchHttpClient : public HttpClient {
 public:
  void Execute(RequestContext request,
               std::unique_ptr<HttpDelegate> delegate) override {
    if (request.http_method == GET) {
      stream_ = std::move(delegate);
    } else {
      acks_.push_back(std::move(delegate));
    }
  }

  void CompleteAcks() {
    while (!acks_.empty()) {
      std::unique_ptr<HttpDelegate> ack = std::move(acks_.front());
      acks_.pop_front();
      ack->OnResponseCodeReceived(200);
      ack->OnResponseComplete(zelto::ds::SUCCESS);
    }
  }

  HttpDelegate* stream() { return stream_.get(); }

 private:
  std::unique_ptr<HttpDelegate> stream_;
  std::deque<std::unique_ptr<HttpDelegate>> acks_;
};

ChunkedBuffer Chunk(const std::string& bytes) {
  return ChunkedBuffer(
      Buffer(bytes.data(), static_cast<int64_t>(bytes.size())));
}

// Hands the frames to the streaming delegate as the benchmark's argument
// says; false when the delegate asked to cancel.
bool Feed(benchmark::State& state, const Frames& frames, HttpDelegate* stream) {
  if (state.range(0) == 1) {
    for (const std::string& frame : frames.framed) {
      if (!stream->OnResponseDataChunkReceived(Chunk(frame))) return false;
    }
    return true;
  }
  return stream->OnResponseDataChunkReceived(Chunk(frames.stream));
}

KpmAuthData BenchAuthData() {
  KpmAuthData auth_data;
  auth_data.token.set_value("bench-token-0123456789");
  return auth_data;
}

void BM_JsonCppParseAlone(benchmark::State& state) {
  const Frames& frames = TestFrames();
  for (auto _ : state) {
    for (const std::string& value : frames.values) {
      Json::Reader reader;
      Json::Value root;
      benchmark::DoNotOptimize(
          reader.parse(value.data(), value.data() + value.size(), root));
    }
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_JsonCppParseAlone);

void BM_StreamDelegateToCallback(benchmark::State& state) {
  const Frames& frames = TestFrames();
  testing::RecordingNetworkDelegate network;
  testing::RecordingMetricsDelegate metrics;
  BenchHttpClient http;
  std::unique_ptr<KpmImplementation> transport = CreateVpmStream(
      "entity", "https://push.example", 60, &network, &metrics, &http);
  std::vector<std::string> received;
  received.reserve(kFrames);
  transport->Connect(
      BenchAuthData(), [](zelto::ds::Status) {}, [] { return false; },
      [&](const std::string& id, const std::string&, const Json::Value&) {
        received.push_back(id);
      },
      [] {}, [](zelto::ds::Status) {});
  http.stream()->OnResponseCodeReceived(200);
  for (auto _ : state) {
    received.clear();
    if (!Feed(state, frames, http.stream()) || received.size() != kFrames) {
      state.SkipWithError("frames lost");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_StreamDelegateToCallback)->Arg(64)->Arg(1);

void BM_StreamDelegateThroughAckQueue(benchmark::State& state) {
  const Frames& frames = TestFrames();
  testing::FakeClock clock;
  testing::FakeTaskExecutor executor(&clock);
  testing::RecordingNetworkDelegate network;
  testing::RecordingMetricsDelegate metrics;
  BenchHttpClient http;
  KPM kpm(VPM_STREAM, "", "", "entity", "https://push.example", "", "", "", 60,
          "https://topics.example", &network, &metrics, &executor, &http);
  int notifications = 0;
  kpm.Connect(
      BenchAuthData(), [](zelto::ds::Status) {},
      [&](zelto::ds::Status status, const std::string&, int64_t) {
        if (status == zelto::ds::SUCCESS) ++notifications;
      });
  http.stream()->OnResponseCodeReceived(200);
  for (auto _ : state) {
    notifications = 0;
    if (state.range(0) == 1) {
      // A quiet stream: each acknowledgement completes before the next frame.
      for (const std::string& frame : frames.framed) {
        if (!http.stream()->OnResponseDataChunkReceived(Chunk(frame))) break;
        http.CompleteAcks();
      }
    } else {
      http.stream()->OnResponseDataChunkReceived(Chunk(frames.stream));
      http.CompleteAcks();
    }
    if (notifications != kFrames) {
      state.SkipWithError("notifications lost");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_StreamDelegateThroughAckQueue)->Arg(64)->Arg(1);

}  // namespace
}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
