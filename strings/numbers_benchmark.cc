// Number parsing and formatting against the standard library's
// std::from_chars / std::to_chars on the same inputs. Compare each "ours" row
// with the "std" row beside it.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "strings/numbers.h"

namespace quarn {
namespace {

// Every input set has this many items, so each row's items-per-second rate is the iteration count
// times this number over the elapsed time.
constexpr int kCount = 1024;

// Built on the first call and never freed, so later calls and every benchmark share one vector.
// The fixed seed gives the same texts in each run.
const std::vector<std::string>& IntegerTexts() {
  static const auto* texts = [] {
    auto* v = new std::vector<std::string>;
    std::mt19937_64 rng(1);
    for (int i = 0; i < kCount; ++i) {
      // Lengths 1 to 19 digits, some negative.
      const int64_t value = static_cast<int64_t>(rng() >> (rng() % 63));
      // Indices 0, 3, 6 and so on are negated, so one text in three has a '-' sign.
      v->push_back(std::to_string(i % 3 == 0 ? -value : value));
    }
    return v;
  }();
  return *texts;
}

// The same lengths and signs within the 32-bit range: texts out of range
// would time the saturation on one side and the error return on the other.
const std::vector<std::string>& Int32Texts() {
  static const auto* texts = [] {
    auto* v = new std::vector<std::string>;
    std::mt19937_64 rng(1);
    for (int i = 0; i < kCount; ++i) {
      // A shift of 33 to 63 bits leaves at most 31 bits, so the value is at most 2^31 - 1. Both it
      // and its negation fit in int32_t.
      const int32_t value = static_cast<int32_t>(rng() >> (33 + rng() % 31));
      v->push_back(std::to_string(i % 3 == 0 ? -value : value));
    }
    return v;
  }();
  return *texts;
}

// Magnitudes run from about 10^-30 to 10^30, scaled by a factor in [1, 2). Even indices are
// negative. The vector is rebuilt on each call, before RunOver's timed loop starts.
std::vector<double> RandomDoubles() {
  std::vector<double> v;
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> exponent(-30, 30);
  for (int i = 0; i < kCount; ++i) {
    v.push_back(std::pow(10.0, exponent(rng)) * (i % 2 ? 1 : -1) *
                (1 + static_cast<double>(rng() % 1000000) / 1e6));
  }
  return v;
}

// Holds the texts DoubleToBuffer writes, so both parse rows read the formatter's own output. The
// one buffer is reused because push_back copies each text into a new string.
const std::vector<std::string>& DoubleTexts() {
  static const auto* texts = [] {
    auto* v = new std::vector<std::string>;
    char buffer[kFastToBufferSize];
    for (double d : RandomDoubles()) v->push_back(DoubleToBuffer(d, buffer));
    return v;
  }();
  return *texts;
}

// Runs `op` on every item per iteration; reports items per second.
template <typename Items, typename Op>
void RunOver(benchmark::State& state, const Items& items, Op op) {
  // Only this loop is timed, and each pass covers every item once.
  for (auto _ : state) {
    for (const auto& item : items) op(item);
  }
  // Items per second come from passes times items, and the clock does not run here.
  state.SetItemsProcessed(
      static_cast<int64_t>(state.iterations() * items.size()));
}

// Any error is ignored. On failure std::from_chars leaves the value as it was, so the result is 0.
template <typename T>
T FromChars(const std::string& s) {
  T v{};
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// With no precision, std::to_chars writes the shortest text that reads back. The NUL goes at the
// returned end pointer.
template <typename T>
void ToChars(T value, char* buffer) {
  *std::to_chars(buffer, buffer + kFastToBufferSize, value).ptr = '\0';
}

// Narrows the same doubles. Magnitudes between 10^-30 and about 2·10^30 lie inside float's normal
// range, so each float is finite and nonzero.
std::vector<float> RandomFloats() {
  std::vector<float> v;
  for (double d : RandomDoubles()) v.push_back(static_cast<float>(d));
  return v;
}

// Each ours/std pair parses the same texts. The default of 0 is never used because every text has
// digits.
void BM_ParseInt64_ours(benchmark::State& state) {
  RunOver(state, IntegerTexts(), [](const std::string& s) {
    benchmark::DoNotOptimize(ParseDecInt64OrDefault(s.data(), s.size(), 0));
  });
}
void BM_ParseInt64_std(benchmark::State& state) {
  RunOver(state, IntegerTexts(), [](const std::string& s) {
    benchmark::DoNotOptimize(FromChars<int64_t>(s));
  });
}
void BM_ParseInt32_ours(benchmark::State& state) {
  RunOver(state, Int32Texts(), [](const std::string& s) {
    benchmark::DoNotOptimize(ParseDecInt32OrDefault(s.data(), s.size(), 0));
  });
}
void BM_ParseInt32_std(benchmark::State& state) {
  RunOver(state, Int32Texts(), [](const std::string& s) {
    benchmark::DoNotOptimize(FromChars<int32_t>(s));
  });
}
// ParseDoubleOrDefault needs a NUL-terminated text, hence c_str().
void BM_ParseDouble_ours(benchmark::State& state) {
  RunOver(state, DoubleTexts(), [](const std::string& s) {
    benchmark::DoNotOptimize(ParseDoubleOrDefault(s.c_str(), 0));
  });
}
void BM_ParseDouble_std(benchmark::State& state) {
  RunOver(state, DoubleTexts(), [](const std::string& s) {
    benchmark::DoNotOptimize(FromChars<double>(s));
  });
}
void BM_FormatDouble_ours(benchmark::State& state) {
  // The buffer lives outside the timed loop, and each item overwrites it.
  char buffer[kFastToBufferSize];
  RunOver(state, RandomDoubles(), [&buffer](double d) {
    benchmark::DoNotOptimize(DoubleToBuffer(d, buffer));
  });
}
// The shortest text that reads back: the promise DoubleToBuffer makes too.
void BM_FormatDouble_std(benchmark::State& state) {
  char buffer[kFastToBufferSize];
  RunOver(state, RandomDoubles(), [&buffer](double d) {
    ToChars(d, buffer);
    benchmark::DoNotOptimize(buffer);
  });
}
// The "%.17g" text, as std::to_chars with a fixed precision.
void BM_FormatDouble_std_precision17(benchmark::State& state) {
  char buffer[kFastToBufferSize];
  RunOver(state, RandomDoubles(), [&buffer](double d) {
    *std::to_chars(buffer, buffer + sizeof(buffer), d,
                   std::chars_format::general, 17)
         .ptr = '\0';
    benchmark::DoNotOptimize(buffer);
  });
}
void BM_FormatFloat_ours(benchmark::State& state) {
  char buffer[kFastToBufferSize];
  RunOver(state, RandomFloats(), [&buffer](float f) {
    benchmark::DoNotOptimize(FloatToBuffer(f, buffer));
  });
}
void BM_FormatFloat_std(benchmark::State& state) {
  char buffer[kFastToBufferSize];
  RunOver(state, RandomFloats(), [&buffer](float f) {
    ToChars(f, buffer);
    benchmark::DoNotOptimize(buffer);
  });
}
// The "%.9g" text, as std::to_chars with a fixed precision.
void BM_FormatFloat_std_precision9(benchmark::State& state) {
  char buffer[kFastToBufferSize];
  RunOver(state, RandomFloats(), [&buffer](float f) {
    *std::to_chars(buffer, buffer + sizeof(buffer), f,
                   std::chars_format::general, 9)
         .ptr = '\0';
    benchmark::DoNotOptimize(buffer);
  });
}

// Registration order is the report order, with each "std" row right after its "ours" row.
BENCHMARK(BM_ParseInt64_ours);
BENCHMARK(BM_ParseInt64_std);
BENCHMARK(BM_ParseInt32_ours);
BENCHMARK(BM_ParseInt32_std);
BENCHMARK(BM_ParseDouble_ours);
BENCHMARK(BM_ParseDouble_std);
BENCHMARK(BM_FormatDouble_ours);
BENCHMARK(BM_FormatDouble_std);
BENCHMARK(BM_FormatDouble_std_precision17);
BENCHMARK(BM_FormatFloat_ours);
BENCHMARK(BM_FormatFloat_std);
BENCHMARK(BM_FormatFloat_std_precision9);

}  // namespace
}  // namespace quarn
