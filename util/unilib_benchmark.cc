// UTF-8 validation against glib's g_utf8_validate and ICU's UTF-8 to UTF-16
// preflight (u_strFromUTF8 without a buffer, which validates as it counts),
// on mixed text and on ASCII; and the lower-case conversion against ICU's.
//
//   build-plain/util/quarn_util_unilib_benchmark --benchmark_filter=Validate
#include <glib.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <random>
#include <string>

#include "benchmark/benchmark.h"
#include "util/unilib.h"

namespace {

// Both text builders loop until they have at least this many bytes. The ASCII text is then cut to
// exactly 65536 bytes, while the mixed text can end a few bytes past it.
constexpr size_t kTextSize = 64 * 1024;

// Encodes one code point into a 4-byte stack buffer and keeps as many bytes as RuneToChar reports
// writing. Every caller here passes a code point below 0x1F640.
std::string Utf8(uint32_t cp) {
  std::string out;
  char buffer[4];
  out.assign(buffer, static_cast<size_t>(quarn::RuneToChar(
                         buffer, static_cast<quarn::Rune>(cp))));
  return out;
}

// Text the way a file service's names and messages mix scripts: ASCII words,
// accented Latin, Greek, Cyrillic, CJK and an occasional emoji.
std::string MixedText() {
  // A fixed seed gives every run and every benchmark the same text. The std::mt19937 output
  // sequence is fixed by the C++ standard.
  std::mt19937 random(8);
  std::string text;
  while (text.size() < kTextSize) {
    // `pick` is 0 to 99, and the cumulative thresholds give shares of 50, 20, 10, 8, 10 and 2
    // percent to the six kinds of text.
    const uint32_t pick = random() % 100;
    if (pick < 50) {
      // This appends a run of 1 to 8 copies of one lower-case letter; for example, random() % 8 ==
      // 2 gives three copies.
      text.append(1 + random() % 8, static_cast<char>('a' + random() % 26));
      text += ' ';
    } else if (pick < 70) {
      text += Utf8(0xC0 + random() % 0x40);
    } else if (pick < 80) {
      text += Utf8(0x391 + random() % 0x60);
    } else if (pick < 88) {
      text += Utf8(0x410 + random() % 0x40);
    } else if (pick < 98) {
      text += Utf8(0x4E00 + random() % 0x5000);
    } else {
      text += Utf8(0x1F600 + random() % 0x40);
    }
  }
  // Whole characters only, so that every validator says yes.
  text.resize(static_cast<size_t>(quarn::CompleteCharsPrefixLength(text)));
  return text;
}

// The 45-byte sentence repeats until the text reaches the target size. The final cut may fall
// mid-sentence, which is harmless because every byte is a whole ASCII character.
std::string AsciiText() {
  std::string text;
  while (text.size() < kTextSize)
    text += "The quick brown fox jumps over the lazy dog. ";
  text.resize(kTextSize);
  return text;
}

// Argument 0 selects the mixed text and any other value selects the ASCII text. Both statics are
// built on the first call, whichever is asked for, and they are never freed, so nothing is
// destroyed at exit.
const std::string& Text(int which) {
  static const std::string* mixed = new std::string(MixedText());
  static const std::string* ascii = new std::string(AsciiText());
  return which == 0 ? *mixed : *ascii;
}

// This runs after the timing loop, because iterations() is only final then. Bytes processed are
// iterations times text size, so every converter reports comparable bytes per second.
void SetLabel(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "mixed" : "ascii");
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations()) *
      static_cast<int64_t>(Text(static_cast<int>(state.range(0))).size()));
}

void BM_ValidateQuarn(benchmark::State& state) {
  const std::string& text = Text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    bool valid = quarn::IsStructurallyValid(text);
    benchmark::DoNotOptimize(valid);
  }
  // The check sits outside the timed loop. It reports an error if the generated text would make
  // the validators disagree rather than just measure speed.
  if (!quarn::IsStructurallyValid(text)) state.SkipWithError("text not valid");
  SetLabel(state);
}
// Arg(0) runs on the mixed text and Arg(1) runs on the ASCII text, as SetLabel reports.
BENCHMARK(BM_ValidateQuarn)->Arg(0)->Arg(1);

void BM_ValidateGlib(benchmark::State& state) {
  const std::string& text = Text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    gboolean valid =
        g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
    benchmark::DoNotOptimize(valid);
  }
  SetLabel(state);
}
BENCHMARK(BM_ValidateGlib)->Arg(0)->Arg(1);

void BM_ValidateIcuPreflight(benchmark::State& state) {
  const std::string& text = Text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // ICU functions return at once when the status already holds a failure, so the status must be
    // reset on every iteration.
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // With a null destination and zero capacity, ICU only counts the needed length. Both the
    // length and the status go to DoNotOptimize so the call cannot be dropped.
    u_strFromUTF8(nullptr, 0, &length, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    benchmark::DoNotOptimize(length);
    benchmark::DoNotOptimize(status);
  }
  SetLabel(state);
}
BENCHMARK(BM_ValidateIcuPreflight)->Arg(0)->Arg(1);

void BM_InterchangeValidQuarn(benchmark::State& state) {
  const std::string& text = Text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    bool valid = quarn::IsInterchangeValid(text);
    benchmark::DoNotOptimize(valid);
  }
  SetLabel(state);
}
BENCHMARK(BM_InterchangeValidQuarn)->Arg(0)->Arg(1);

void BM_ToLowerQuarn(benchmark::State& state) {
  const std::string& text = Text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string lower = quarn::ToLower(text);
    benchmark::DoNotOptimize(lower);
  }
  SetLabel(state);
}
BENCHMARK(BM_ToLowerQuarn)->Arg(0)->Arg(1);

void BM_ToLowerIcu(benchmark::State& state) {
  const std::string& text = Text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string lower;
    // Allocation happens inside the timed loop, matching quarn::ToLower, which also returns a new
    // string each time.
    lower.reserve(text.size());
    icu::StringByteSink<std::string> sink(&lower);
    UErrorCode status = U_ZERO_ERROR;
    // This uses the empty (root) locale and no options, and passes a null edits pointer so no edit
    // list is recorded.
    icu::CaseMap::utf8ToLower(
        "", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
        sink, nullptr, status);
    benchmark::DoNotOptimize(lower);
  }
  SetLabel(state);
}
BENCHMARK(BM_ToLowerIcu)->Arg(0)->Arg(1);

}  // namespace
