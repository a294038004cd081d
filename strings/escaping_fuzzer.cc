// Fuzz entry point of CUnescape: the input is the escaped text. The output is
// never longer than the text; unescaping in place (up to the first NUL) gives
// what the copying form gives; a text without a backslash comes out as it is;
// and where Abseil's unescaper accepts the text (with no hex run long enough
// to wrap its value) the bytes agree and nothing is reported.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/escaping.h"
#include "absl/strings/string_view.h"
#include "strings/escaping.h"
#include "testing/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  std::string unescaped;
  std::vector<std::string> errors;
  quarn::CUnescape(text, &unescaped, &errors);
  QUARN_FUZZ_CHECK(unescaped.size() <= text.size(),
                   "the output is never longer than the text");
  const size_t backslashes =
      static_cast<size_t>(std::count(text.begin(), text.end(), '\\'));
  QUARN_FUZZ_CHECK(errors.size() <= backslashes, "each error is a bad escape");
  if (backslashes == 0) {
    QUARN_FUZZ_CHECK(unescaped == std::string(text) && errors.empty(),
                     "a text without escapes is kept");
  }

  const std::string head(text.substr(0, text.find('\0')));
  std::vector<char> buffer(head.begin(), head.end());
  buffer.push_back('\0');
  std::vector<std::string> in_place_errors;
  const size_t length =
      quarn::CUnescapeInternal(buffer.data(), buffer.data(), &in_place_errors);
  std::string separate;
  std::vector<std::string> separate_errors;
  quarn::CUnescape(head, &separate, &separate_errors);
  QUARN_FUZZ_CHECK(std::string(buffer.data(), length) == separate &&
                       in_place_errors == separate_errors,
                   "unescaping in place gives the same bytes and errors");

  size_t run = 0;
  size_t longest = 0;
  for (char c : text) {
    run = absl::ascii_isxdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  std::string theirs;
  if (longest <= 8 && absl::CUnescape(text, &theirs)) {
    QUARN_FUZZ_CHECK(unescaped == theirs && errors.empty(),
                     "a text Abseil accepts unescapes to the same bytes");
  }
  return 0;
}
