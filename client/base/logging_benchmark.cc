// The cost of secret redaction on an enabled log line: the whole line with
// redaction against the same line formatted and delivered without it, for lines
// of 200 bytes, 2 KB and 20 KB with the same density of keys.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "absl/base/attributes.h"
#include "client/base/instrumentation.h"
#include "client/base/location.h"
#include "client/base/logging.h"
#include "client/base/platform.h"
#include "client/base/redaction.h"

namespace quarn {
namespace {

// Drops every line (the array is released on return).
class DroppingProvider : public InstrumentationProvider {
 public:
  void RecordTraceEvent(const TraceEvent&) override {}
  void BeginFieldEvent(FieldEvent, uint64_t) override {}
  void EndFieldEvent(FieldEvent, bool, uint64_t) override {}
  void Log(LogLevel, std::unique_ptr<char[]> line) override {
    benchmark::DoNotOptimize(line.get());
  }
};

// 200 bytes with two secrets, as a request is logged.
constexpr char kLine200[] =
    "POST https://auth.example.invalid/oauth2/token?client_id=81723.apps."
    "example&grant_type=authorization_code&code=4/0AbCdEfGh&access_token=ya29."
    "a0AfB_byC1x2y3z4 status=200 elapsed_ms=1234 attempt=2 done.";

std::string LineOf(size_t length) {
  static_assert(sizeof(kLine200) - 1 == 200, "a 200-byte line");
  std::string line;
  while (line.size() < length) line += kLine200;
  line.resize(length);
  return line;
}

const Location& Site() {
  static const Location site("Run", "client/base/logging_benchmark.cc",
                             "logging_benchmark.cc", 42);
  return site;
}

// What Logger::Emit does for an enabled line, minus the redaction: prefix,
// one zero-filled array (two for long messages), printf formatting, delivery
// through a weakly held provider.
ABSL_ATTRIBUTE_NOINLINE void EmitWithoutRedaction(
    const std::weak_ptr<InstrumentationProvider>& sink, const Location* site,
    const char* format, va_list args) {
  constexpr size_t kRoom = 1000;
  char prefix[kRoom];
  const int prefix_result = std::snprintf(
      prefix, kRoom, "[%llu] %s:%i:%s ",
      static_cast<unsigned long long>(platform::CurrentThreadId()),
      site->file_basename, site->line, site->function);
  const size_t p = prefix_result > 0 ? static_cast<size_t>(prefix_result) : 0;
  std::unique_ptr<char[]> line(new char[p + kRoom]());
  va_list retry;
  va_copy(retry, args);
  const int n = std::vsnprintf(line.get() + p, kRoom, format, args);
  if (n >= static_cast<int>(kRoom)) {
    line.reset(new char[p + static_cast<size_t>(n) + 1]());
    std::vsnprintf(line.get() + p, static_cast<size_t>(n) + 1, format, retry);
  }
  va_end(retry);
  std::memcpy(line.get(), prefix, p);
  if (const auto provider = sink.lock()) provider->Log(kInfo, std::move(line));
}

// The same entry as LogFormatted: the logger is looked up for every line.
ABSL_ATTRIBUTE_NOINLINE void LogWithoutRedaction(
    const std::weak_ptr<InstrumentationProvider>& sink, const Location* site,
    const char* format, ...) {
  if (Logger::Get() == nullptr) return;
  va_list args;
  va_start(args, format);
  EmitWithoutRedaction(sink, site, format, args);
  va_end(args);
}

void BM_LogLineWithRedaction(benchmark::State& state) {
  const auto provider = std::make_shared<DroppingProvider>();
  Instrumentation::Initialize(provider);
  const std::string message = LineOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    LogFormatted(kInfo, &Site(), "%s", message.c_str());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  Instrumentation::Initialize(nullptr);
}

void BM_LogLineWithoutRedaction(benchmark::State& state) {
  const auto provider = std::make_shared<DroppingProvider>();
  const std::weak_ptr<InstrumentationProvider> sink = provider;
  const std::string message = LineOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    LogWithoutRedaction(sink, &Site(), "%s", message.c_str());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The redaction alone. Redacting an already redacted text scans it the same
// way.
void BM_RedactSecrets(benchmark::State& state) {
  std::string text = LineOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    RedactSecrets(&text[0]);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_LogLineWithRedaction)->Arg(200)->Arg(2000)->Arg(20000);
BENCHMARK(BM_LogLineWithoutRedaction)->Arg(200)->Arg(2000)->Arg(20000);
BENCHMARK(BM_RedactSecrets)->Arg(200)->Arg(2000)->Arg(20000);

}  // namespace
}  // namespace quarn
