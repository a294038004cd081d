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

constexpr int kCount = 1024;

const std::vector<std::string>& IntegerTexts() {
  static const auto* texts = [] {
    auto* v = new std::vector<std::string>;
    std::mt19937_64 rng(1);
    for (int i = 0; i < kCount; ++i) {
      // Lengths 1 to 19 digits, some negative.
      const int64_t value = static_cast<int64_t>(rng() >> (rng() % 63));
      v->push_back(std::to_string(i % 3 == 0 ? -value : value));
    }
    return v;
  }();
  return *texts;
}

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

const std::vector<std::string>& DoubleTexts() {
  static const auto* texts = [] {
    auto* v = new std::vector<std::string>;
    char buffer[kFastToBufferSize];
    for (double d : RandomDoubles()) v->push_back(DoubleToBuffer(d, buffer));
    return v;
  }();
  return *texts;
}

void SetItems(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCount);
}

void BM_ParseInt64_ours(benchmark::State& state) {
  const auto& texts = IntegerTexts();
  for (auto _ : state) {
    for (const std::string& s : texts) {
      benchmark::DoNotOptimize(ParseDecInt64OrDefault(s.data(), s.size(), 0));
    }
  }
  SetItems(state);
}
BENCHMARK(BM_ParseInt64_ours);

void BM_ParseInt64_std(benchmark::State& state) {
  const auto& texts = IntegerTexts();
  for (auto _ : state) {
    for (const std::string& s : texts) {
      int64_t v = 0;
      std::from_chars(s.data(), s.data() + s.size(), v);
      benchmark::DoNotOptimize(v);
    }
  }
  SetItems(state);
}
BENCHMARK(BM_ParseInt64_std);

void BM_ParseInt32_ours(benchmark::State& state) {
  const auto& texts = IntegerTexts();
  for (auto _ : state) {
    for (const std::string& s : texts) {
      benchmark::DoNotOptimize(ParseDecInt32OrDefault(s.data(), s.size(), 0));
    }
  }
  SetItems(state);
}
BENCHMARK(BM_ParseInt32_ours);

void BM_ParseInt32_std(benchmark::State& state) {
  const auto& texts = IntegerTexts();
  for (auto _ : state) {
    for (const std::string& s : texts) {
      int32_t v = 0;
      std::from_chars(s.data(), s.data() + s.size(), v);
      benchmark::DoNotOptimize(v);
    }
  }
  SetItems(state);
}
BENCHMARK(BM_ParseInt32_std);

void BM_ParseDouble_ours(benchmark::State& state) {
  const auto& texts = DoubleTexts();
  for (auto _ : state) {
    for (const std::string& s : texts) {
      benchmark::DoNotOptimize(ParseDoubleOrDefault(s.c_str(), 0));
    }
  }
  SetItems(state);
}
BENCHMARK(BM_ParseDouble_ours);

void BM_ParseDouble_std(benchmark::State& state) {
  const auto& texts = DoubleTexts();
  for (auto _ : state) {
    for (const std::string& s : texts) {
      double v = 0;
      std::from_chars(s.data(), s.data() + s.size(), v);
      benchmark::DoNotOptimize(v);
    }
  }
  SetItems(state);
}
BENCHMARK(BM_ParseDouble_std);

void BM_FormatDouble_ours(benchmark::State& state) {
  const std::vector<double> values = RandomDoubles();
  char buffer[kFastToBufferSize];
  for (auto _ : state) {
    for (double d : values) {
      DoubleToBuffer(d, buffer);
      benchmark::DoNotOptimize(buffer);
    }
  }
  SetItems(state);
}
BENCHMARK(BM_FormatDouble_ours);

// The shortest text that reads back: the same promise DoubleToBuffer makes.
void BM_FormatDouble_std(benchmark::State& state) {
  const std::vector<double> values = RandomDoubles();
  char buffer[kFastToBufferSize];
  for (auto _ : state) {
    for (double d : values) {
      *std::to_chars(buffer, buffer + sizeof(buffer), d).ptr = '\0';
      benchmark::DoNotOptimize(buffer);
    }
  }
  SetItems(state);
}
BENCHMARK(BM_FormatDouble_std);

// The same "%.17g" text as a fixed-precision std::to_chars.
void BM_FormatDouble_std_precision17(benchmark::State& state) {
  const std::vector<double> values = RandomDoubles();
  char buffer[kFastToBufferSize];
  for (auto _ : state) {
    for (double d : values) {
      *std::to_chars(buffer, buffer + sizeof(buffer), d, std::chars_format::general, 17).ptr = '\0';
      benchmark::DoNotOptimize(buffer);
    }
  }
  SetItems(state);
}
BENCHMARK(BM_FormatDouble_std_precision17);

void BM_FormatFloat_ours(benchmark::State& state) {
  std::vector<float> values;
  for (double d : RandomDoubles()) values.push_back(static_cast<float>(d));
  char buffer[kFastToBufferSize];
  for (auto _ : state) {
    for (float f : values) {
      FloatToBuffer(f, buffer);
      benchmark::DoNotOptimize(buffer);
    }
  }
  SetItems(state);
}
BENCHMARK(BM_FormatFloat_ours);

void BM_FormatFloat_std(benchmark::State& state) {
  std::vector<float> values;
  for (double d : RandomDoubles()) values.push_back(static_cast<float>(d));
  char buffer[kFastToBufferSize];
  for (auto _ : state) {
    for (float f : values) {
      *std::to_chars(buffer, buffer + sizeof(buffer), f).ptr = '\0';
      benchmark::DoNotOptimize(buffer);
    }
  }
  SetItems(state);
}
BENCHMARK(BM_FormatFloat_std);

}  // namespace
}  // namespace quarn
