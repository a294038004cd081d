// Fuzz entry point of RedactSecrets: the input (up to its first NUL) is a log
// line. The line must keep its length and come out exactly as a plain
// reference, written from the header's rules, redacts it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "client/base/redaction.h"
#include "testing/fuzz/fuzz_check.h"

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool StartsWith(const std::string& text, size_t at, const char* prefix) {
  return text.compare(at, std::strlen(prefix), prefix) == 0;
}

// Where the value of a key that ends at `at` (its '=' or ':') starts, or npos
// when no key ends there; the key starts at or after `from`.
size_t ValueAfterKeyEndingAt(const std::string& text, size_t from, size_t at) {
  if (text[at] == '=') {
    for (const char* key :
         {"access_token", "refresh_token", "client_secret", "client_id"}) {
      const size_t length = std::strlen(key);
      if (at >= from + length && StartsWith(text, at - length, key)) {
        return at + 1;
      }
    }
    return std::string::npos;
  }
  if (text[at] != ':') return std::string::npos;
  const size_t length = std::strlen("Authorization");
  if (at < from + length ||
      (text[at - length] != 'A' && text[at - length] != 'a') ||
      !StartsWith(text, at - length + 1, "uthorization")) {
    return std::string::npos;
  }
  size_t scheme = at + 1;
  while (scheme < text.size() && IsSpace(text[scheme])) ++scheme;
  if (scheme >= text.size() || (text[scheme] != 'B' && text[scheme] != 'b') ||
      !StartsWith(text, scheme + 1, "earer")) {
    return std::string::npos;
  }
  return scheme + 6;
}

// The header's rules, one byte at a time: the first key to end wins, white
// space after it is skipped, the value runs to '&', white space or the end,
// and the search goes on after the value.
std::string ReferenceRedact(std::string text) {
  static const char kReplacement[] = "<Redacted>";
  size_t from = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    size_t value = ValueAfterKeyEndingAt(text, from, at);
    if (value == std::string::npos) continue;
    while (value < text.size() && IsSpace(text[value])) ++value;
    size_t end = value;
    while (end < text.size() && text[end] != '&' && !IsSpace(text[end])) ++end;
    for (size_t i = value; i < end; ++i) {
      text[i] =
          i - value < sizeof(kReplacement) - 1 ? kReplacement[i - value] : ' ';
    }
    from = end;
    at = end > at ? end - 1 : at;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t length = strnlen(reinterpret_cast<const char*>(data), size);
  const std::string line(reinterpret_cast<const char*>(data), length);
  // An exact-size block, so that a read past the NUL shows under ASan.
  std::unique_ptr<char[]> text(new char[length + 1]);
  std::memcpy(text.get(), line.data(), length);
  text[length] = '\0';
  quarn::RedactSecrets(text.get());
  QUARN_FUZZ_CHECK(std::strlen(text.get()) == length,
                   "the redacted line keeps its length");
  QUARN_FUZZ_CHECK(std::string(text.get(), length) == ReferenceRedact(line),
                   "redaction differs from the header's rules");
  return 0;
}
