// Fuzz entry point of GlobMatch: the input is a pattern, a NUL byte, then a
// text. The match must finish (a hang is a finding) and agree with a memoised
// transcription of the matcher's rules, which takes polynomial time.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/vlog_is_on.h"
#include "testing/fuzz/fuzz_check.h"
#include "testing/fuzz/fuzz_input.h"

namespace {

// The rules of GlobMatch over suffixes: match(p, t) is whether
// pattern[p, end) matches text[t, end). A '*' with more pattern after it
// tries every non-empty rest of the text; once the text is used up only
// stars may remain.
class ReferenceGlob {
 public:
  ReferenceGlob(std::string_view pattern, std::string_view text)
      : pattern_(pattern),
        text_(text),
        memo_((pattern.size() + 1) * (text.size() + 1), kUnknown) {}

  bool Match(size_t p, size_t t) {
    signed char& known = memo_[p * (text_.size() + 1) + t];
    if (known == kUnknown) known = Compute(p, t) ? 1 : 0;
    return known == 1;
  }

 private:
  static constexpr signed char kUnknown = -1;

  bool Compute(size_t p, size_t t) {
    if (p == pattern_.size()) return t == text_.size();
    if (t == text_.size()) {
      return pattern_.find_first_not_of('*', p) == std::string_view::npos;
    }
    if (pattern_[p] == '*') {
      if (p + 1 == pattern_.size()) return true;
      for (size_t start = t; start < text_.size(); ++start) {
        if (Match(p + 1, start)) return true;
      }
      return false;
    }
    if (pattern_[p] != '?' && pattern_[p] != text_[t]) return false;
    return Match(p + 1, t + 1);
  }

  const std::string_view pattern_;
  const std::string_view text_;
  std::vector<signed char> memo_;
};

// Beyond this the reference itself gets slow; the matcher still runs.
constexpr size_t kReferenceMaxSize = 200;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [pattern, text] = quarn::fuzz::SplitAtFirstNul(data, size);
  // The text ends where the input does, so a read past it shows under ASan.
  const bool matched = quarn::base::GlobMatch(pattern.data(), pattern.size(),
                                              text.data(), text.size());
  if (pattern.size() <= kReferenceMaxSize && text.size() <= kReferenceMaxSize) {
    QUARN_FUZZ_CHECK(matched == ReferenceGlob(pattern, text).Match(0, 0),
                     "GlobMatch differs from the reference");
  }
  return 0;
}
