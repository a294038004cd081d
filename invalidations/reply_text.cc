#include "invalidations/reply_text.h"

#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"

namespace quarn {
namespace invalidations {
namespace internal {

bool ParseDecimal(std::string_view text, int64_t* value) {
  // absl::SimpleAtoi takes strtoll's leading white space and sign, but also
  // skips trailing white space, which is left over here.
  if (text.empty() ||
      absl::ascii_isspace(static_cast<unsigned char>(text.back()))) {
    return false;
  }
  return absl::SimpleAtoi(absl::string_view(text.data(), text.size()), value);
}

size_t QuotedEnd(std::string_view text, size_t pos) {
  const char quote = text[pos];
  for (size_t i = pos + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == quote) {
      return i + 1;
    }
  }
  return text.size();
}

size_t BareValueEnd(std::string_view text, size_t pos) {
  size_t i = pos;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ',' || c == ';' || c == '&' || c == '}' || c == ']' ||
        absl::ascii_isspace(static_cast<unsigned char>(c))) {
      break;
    }
    ++i;
  }
  return i;
}

namespace {

// The bytes AppendQuoted escapes: quotes, backslash and control bytes. A
// table, so that the common byte costs one load and one test.
struct QuotedEscapes {
  constexpr QuotedEscapes() : needs() {
    for (int byte = 0; byte < 256; ++byte) {
      needs[byte] = byte < 0x20 || byte == 0x7F || byte == '\'' ||
                    byte == '"' || byte == '\\';
    }
  }
  bool needs[256];
};

constexpr QuotedEscapes kQuotedEscapes;

}  // namespace

void AppendQuoted(std::string_view text, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Runs of bytes that need no escape are appended whole: every message
  // acknowledged goes through here, and ids rarely need an escape at all.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (!kQuotedEscapes.needs[byte]) continue;
    out->append(text.data() + run, i - run);
    run = i + 1;
    if (byte >= 0x20 && byte != 0x7F) {  // a quote or the backslash
      out->push_back('\\');
      out->push_back(text[i]);
    } else {
      out->append("\\u00");
      out->push_back(kHex[byte >> 4]);
      out->push_back(kHex[byte & 0xF]);
    }
  }
  out->append(text.data() + run, text.size() - run);
}

bool ContainsLowerWord(std::string_view text, std::string_view lower_word) {
  for (size_t at = 0; at + lower_word.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < lower_word.size() &&
           absl::ascii_tolower(static_cast<unsigned char>(text[at + i])) ==
               lower_word[i]) {
      ++i;
    }
    if (i == lower_word.size()) return true;
  }
  return false;
}

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
