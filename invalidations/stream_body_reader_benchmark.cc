// Records per second through the connection transport's stream splitter,
// against one protobuf parse of the same records:
//
//   BM_ParseEachRecordOnce   StreamBody::ParseFromArray on each record's bytes
//   BM_StreamBodyReader      the records as one stream in 4 KB chunks ->
//                            StreamBodyReader::Next until every record is out
//   BM_ReparseAfterEachByte  the splitting rule read literally: the bytes held
//                            parsed again after every byte
//
// The argument is the record size in bytes (100, 1000, 10000); each record is
// a `messages` entry holding a push message. items/s is records per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "connection/v1alpha1/connection_api.pb.h"
#include "invalidations/stream_body_reader.h"
#include "rpc/stream_body.pb.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

using corvane::rpc::StreamBody;

constexpr size_t kChunkBytes = 4096;

// `count` records of `size` bytes each (at least the bare message's size).
std::vector<std::string> Records(size_t size, int count) {
  std::vector<std::string> records;
  for (int i = 0; i < count; ++i) {
    corvane::hollyrun::vpm::connection::v1alpha1::ConnectDownstreamResponse
        response;
    auto* message = response.mutable_message();
    message->set_message_id("0:1700000000000" + std::to_string(i));
    message->set_topic("/topics/user-8c1b2f");
    (*message->mutable_data())["version"] = std::to_string(5000 + i);
    // The padding that brings the record to `size` bytes (the lengths
    // around it grow with it).
    StreamBody body;
    for (size_t pad = 0; pad <= size; ++pad) {
      (*message->mutable_data())["payload"] = std::string(pad, 'p');
      body.Clear();
      body.add_messages(response.SerializeAsString());
      if (body.ByteSizeLong() >= size) break;
    }
    records.push_back(body.SerializeAsString());
  }
  return records;
}

int RecordCount(size_t size) { return size >= 10000 ? 8 : 64; }

void BM_ParseEachRecordOnce(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::vector<std::string> records = Records(size, RecordCount(size));
  StreamBody body;
  for (auto _ : state) {
    for (const std::string& record : records) {
      benchmark::DoNotOptimize(
          body.ParseFromArray(record.data(), static_cast<int>(record.size())));
    }
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<int64_t>(records.size()));
}
BENCHMARK(BM_ParseEachRecordOnce)->Arg(100)->Arg(1000)->Arg(10000);

void BM_StreamBodyReader(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::vector<std::string> records = Records(size, RecordCount(size));
  std::string stream;
  for (const std::string& record : records) stream += record;
  StreamBody body;
  for (auto _ : state) {
    StreamBodyReader reader;
    int64_t taken = 0;
    for (size_t at = 0; at < stream.size(); at += kChunkBytes) {
      reader.Append(stream.data() + at,
                    std::min(kChunkBytes, stream.size() - at));
      while (reader.Next(&body) == StreamBodyReader::kRecord) ++taken;
    }
    if (taken != static_cast<int64_t>(records.size())) {
      state.SkipWithError("records lost");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<int64_t>(records.size()));
  state.counters["record_bytes"] = static_cast<double>(records[0].size());
}
BENCHMARK(BM_StreamBodyReader)->Arg(100)->Arg(1000)->Arg(10000);

void BM_ReparseAfterEachByte(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::vector<std::string> records = Records(size, RecordCount(size));
  std::string stream;
  for (const std::string& record : records) stream += record;
  StreamBody body;
  for (auto _ : state) {
    std::string pending;
    int64_t taken = 0;
    for (char byte : stream) {
      pending += byte;
      if (body.ParseFromString(pending)) {
        pending.clear();
        ++taken;
      }
    }
    benchmark::DoNotOptimize(taken);
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<int64_t>(records.size()));
}
BENCHMARK(BM_ReparseAfterEachByte)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace
}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
