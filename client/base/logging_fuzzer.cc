// Fuzz entry point of internal::MatchesGlob, the logger's file-pattern match:
// the input is a pattern, a NUL byte, then a file name. The match must finish
// (a hang is a finding) and agree with a memoised transcription of the
// matcher's rules, which takes polynomial time.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "client/base/logging.h"
#include "testing/fuzz/fuzz_check.h"
#include "testing/fuzz/fuzz_input.h"

namespace {

// The rules of MatchesGlob over suffixes: match(p, n) is whether
// pattern[p, end) matches name[n, end). An empty name matches only "*"; once
// a character match uses up the name, only a single '*' may follow; a '*'
// with more pattern after it tries every non-empty rest of the name.
class ReferenceGlob {
 public:
  ReferenceGlob(std::string_view pattern, std::string_view name)
      : pattern_(pattern),
        name_(name),
        memo_((pattern.size() + 1) * (name.size() + 1), kUnknown) {}

  bool Match(size_t p, size_t n) {
    signed char& known = memo_[p * (name_.size() + 1) + n];
    if (known == kUnknown) known = Compute(p, n) ? 1 : 0;
    return known == 1;
  }

 private:
  static constexpr signed char kUnknown = -1;

  bool Compute(size_t p, size_t n) {
    const size_t pattern_left = pattern_.size() - p;
    const size_t name_left = name_.size() - n;
    if (pattern_left == 0) return name_left == 0;
    if (name_left == 0) return pattern_left == 1 && pattern_[p] == '*';
    const char c = pattern_[p];
    if (c == '?' || c == name_[n]) {
      if (pattern_left == 1) return name_left == 1;
      if (name_left == 1) return pattern_left == 2 && pattern_[p + 1] == '*';
      return Match(p + 1, n + 1);
    }
    if (c != '*') return false;
    if (pattern_left == 1) return true;
    for (size_t start = n; start < name_.size(); ++start) {
      if (Match(p + 1, start)) return true;
    }
    return false;
  }

  const std::string_view pattern_;
  const std::string_view name_;
  std::vector<signed char> memo_;
};

// Beyond this the reference itself gets slow; the matcher still runs.
constexpr size_t kReferenceMaxSize = 200;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [pattern, name] = quarn::fuzz::SplitAtFirstNul(data, size);
  // The name ends where the input does, so a read past it shows under ASan.
  const bool matched = quarn::internal::MatchesGlob(
      pattern.data(), pattern.size(), name.data(), name.size());
  if (pattern.size() <= kReferenceMaxSize && name.size() <= kReferenceMaxSize) {
    QUARN_FUZZ_CHECK(matched == ReferenceGlob(pattern, name).Match(0, 0),
                     "MatchesGlob differs from the reference");
  }
  return 0;
}
