// CUnescape against Abseil's absl::CUnescape on the same valid input: text
// dense with escapes (as in the default values of byte fields) and mostly
// plain text with a few escapes.
#include <random>
#include <string>

#include "absl/strings/escaping.h"
#include "benchmark/benchmark.h"
#include "strings/escaping.h"

namespace quarn {
namespace {

// Range 0: escape-dense, range 1: mostly plain. About 64 KB either way.
std::string Input(int kind) {
  std::mt19937 rng(kind);
  std::string bytes;
  while (bytes.size() < 48 * 1024) {
    if (kind == 1) {
      for (int i = 0; i < 60; ++i)
        bytes.push_back(static_cast<char>('a' + rng() % 26));
    }
    bytes.push_back(static_cast<char>(rng()));
  }
  // Abseil's escaper writes every kind of escape this input needs: \n \t
  // \" \\ octal and (for the hex form) \x.
  return kind == 0 ? absl::CHexEscape(bytes) + absl::CEscape(bytes)
                   : absl::CEscape(bytes);
}

void BM_CUnescape_ours(benchmark::State& state) {
  const std::string input = Input(static_cast<int>(state.range(0)));
  std::string out;
  std::vector<std::string> errors;
  for (auto _ : state) {
    CUnescape(input, &out, &errors);
    benchmark::DoNotOptimize(out.data());
  }
  if (!errors.empty()) state.SkipWithError("unexpected errors");
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_CUnescape_ours)->Arg(0)->Arg(1);

void BM_CUnescape_absl(benchmark::State& state) {
  const std::string input = Input(static_cast<int>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    if (!absl::CUnescape(input, &out)) state.SkipWithError("rejected");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_CUnescape_absl)->Arg(0)->Arg(1);

}  // namespace
}  // namespace quarn
