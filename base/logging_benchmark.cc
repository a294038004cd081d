// The base logger against glog: one INFO line with a short formatted text
// written to standard error (redirected to /dev/null) and to a sink, one INFO
// line suppressed below `minloglevel`, and one verbose line that is off.
//
//   build-plain/base/quarn_base_logging_benchmark
//
// Compare each Ours/Glog pair of the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "absl/base/attributes.h"
#include "absl/flags/flag.h"
#include "base/logging.h"
#include "base/logging_benchmark_peer.h"
#include "base/logging_flags.h"
#include "base/vlog_is_on.h"

namespace quarn {
namespace base {
namespace {

class CountingSink : public LogSink {
 public:
  void Send(const LogEntry& e) override { bytes += e.text.size(); }
  size_t bytes = 0;
};

CountingSink* our_sink = nullptr;

void SetUp() {
  if (our_sink != nullptr) return;
  // Lines go to /dev/null: the benchmark measures the loggers, not a terminal.
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, STDERR_FILENO);
  close(null_fd);
  FLAGS_logtostderr = true;
  our_sink = new CountingSink;
  AddLogSink(our_sink);
  GlogSetUp();
}

// Behind a call, as glog's side is.
ABSL_ATTRIBUTE_NOINLINE void OurInfoLine(int i) {
  LOG(INFO) << "request " << i << " took " << 12.5 << " ms";
}

ABSL_ATTRIBUTE_NOINLINE void OurVerboseLine(int i) {
  VLOG(1) << "request " << i;
}

void BM_InfoLineToSink_Ours(benchmark::State& state) {
  SetUp();
  int i = 0;
  for (auto _ : state) OurInfoLine(++i);
  benchmark::DoNotOptimize(our_sink->bytes);
}
BENCHMARK(BM_InfoLineToSink_Ours);

void BM_InfoLineToSink_Glog(benchmark::State& state) {
  SetUp();
  int i = 0;
  for (auto _ : state) GlogInfoLine(++i);
  benchmark::DoNotOptimize(GlogSinkBytes());
}
BENCHMARK(BM_InfoLineToSink_Glog);

void BM_InfoBelowMinLogLevel_Ours(benchmark::State& state) {
  SetUp();
  absl::SetFlag(&FLAGS_minloglevel, WARNING);
  int i = 0;
  for (auto _ : state) OurInfoLine(++i);
  absl::SetFlag(&FLAGS_minloglevel, INFO);
}
BENCHMARK(BM_InfoBelowMinLogLevel_Ours);

void BM_InfoBelowMinLogLevel_Glog(benchmark::State& state) {
  SetUp();
  GlogSetMinLogLevel(1);
  int i = 0;
  for (auto _ : state) GlogInfoLine(++i);
  GlogSetMinLogLevel(0);
}
BENCHMARK(BM_InfoBelowMinLogLevel_Glog);

void BM_VerboseOff_Ours(benchmark::State& state) {
  SetUp();
  int i = 0;
  for (auto _ : state) OurVerboseLine(++i);
}
BENCHMARK(BM_VerboseOff_Ours);

void BM_VerboseOff_Glog(benchmark::State& state) {
  SetUp();
  int i = 0;
  for (auto _ : state) GlogVerboseLine(++i);
}
BENCHMARK(BM_VerboseOff_Glog);

}  // namespace
}  // namespace base
}  // namespace quarn
