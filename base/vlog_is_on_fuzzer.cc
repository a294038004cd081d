// Fuzz entry point of GlobMatch: the input is a pattern, a NUL byte, then a
// text. The match must finish (a hang is a finding) and agree with a memoised
// transcription of the matcher's rules, which takes polynomial time.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/vlog_is_on.h"
#include "testing/fuzz/fuzz_check.h"

namespace {

// The rules of GlobMatch over suffixes: match(p, t) is whether
// pattern[p, end) matches text[t, end). A '*' with more pattern after it
// tries every non-empty rest of the text; once the text is used up only
// stars may remain.
class ReferenceGlob {
 public:
  ReferenceGlob(const std::string& pattern, const std::string& text)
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
      return pattern_.find_first_not_of('*', p) == std::string::npos;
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

  const std::string& pattern_;
  const std::string& text_;
  std::vector<signed char> memo_;
};

// Beyond this the reference itself gets slow; the matcher still runs.
constexpr size_t kReferenceMaxSize = 200;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const size_t pattern_size = strnlen(bytes, size);
  const std::string pattern(bytes, pattern_size);
  const std::string text =
      pattern_size < size ? std::string(bytes + pattern_size + 1,
                                        size - pattern_size - 1)
                          : std::string();
  // The matcher reads the input in place: the text ends where the input's
  // block does, so that a read past it shows under ASan.
  const bool matched = quarn::base::GlobMatch(
      bytes, pattern_size, bytes + size - text.size(), text.size());
  if (pattern.size() <= kReferenceMaxSize && text.size() <= kReferenceMaxSize) {
    QUARN_FUZZ_CHECK(matched == ReferenceGlob(pattern, text).Match(0, 0),
                     "GlobMatch differs from the reference");
  }
  return 0;
}
