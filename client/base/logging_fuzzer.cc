// Fuzz entry point of internal::MatchesGlob, the logger's file-pattern match:
// the input is a pattern, a NUL byte, then a file name. The match must finish
// (a hang is a finding) and agree with a memoised transcription of the
// matcher's rules, which takes polynomial time.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/base/logging.h"
#include "testing/fuzz/fuzz_check.h"

namespace {

// The rules of MatchesGlob over suffixes: match(p, n) is whether
// pattern[p, end) matches name[n, end). An empty name matches only "*"; once
// a character match uses up the name, only a single '*' may follow; a '*'
// with more pattern after it tries every non-empty rest of the name.
class ReferenceGlob {
 public:
  ReferenceGlob(const std::string& pattern, const std::string& name)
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

  const std::string& pattern_;
  const std::string& name_;
  std::vector<signed char> memo_;
};

// Beyond this the reference itself gets slow; the matcher still runs.
constexpr size_t kReferenceMaxSize = 200;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const size_t pattern_size = strnlen(bytes, size);
  const std::string pattern(bytes, pattern_size);
  const std::string name =
      pattern_size < size ? std::string(bytes + pattern_size + 1,
                                        size - pattern_size - 1)
                          : std::string();
  // The matcher reads the input in place: the text ends where the input's
  // block does, so that a read past it shows under ASan.
  const bool matched = quarn::internal::MatchesGlob(
      bytes, pattern_size, bytes + size - name.size(), name.size());
  if (pattern.size() <= kReferenceMaxSize && name.size() <= kReferenceMaxSize) {
    QUARN_FUZZ_CHECK(matched == ReferenceGlob(pattern, name).Match(0, 0),
                     "MatchesGlob differs from the reference");
  }
  return 0;
}
