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

size_t JsonWordEnd(std::string_view text, size_t pos, std::string_view word,
                   bool ignore_case) {
  for (const char wanted : word) {
    if (pos >= text.size()) return std::string_view::npos;
    unsigned char c = static_cast<unsigned char>(text[pos]);
    size_t next = pos + 1;
    if (c == '\\' && text.size() - pos >= 6 && text[pos + 1] == 'u') {
      int code = 0;
      size_t digit = pos + 2;
      for (; digit < pos + 6; ++digit) {
        const unsigned char hex = static_cast<unsigned char>(text[digit]);
        if (!absl::ascii_isxdigit(hex)) break;
        code = code * 16 + (absl::ascii_isdigit(hex)
                                ? hex - '0'
                                : absl::ascii_tolower(hex) - 'a' + 10);
      }
      if (digit == pos + 6) {
        // Only an ASCII character can stand for one of `word`.
        c = code < 0x80 ? static_cast<unsigned char>(code) : 0x80;
        next = pos + 6;
      }
    }
    if (ignore_case) c = static_cast<unsigned char>(absl::ascii_tolower(c));
    if (c != static_cast<unsigned char>(wanted)) return std::string_view::npos;
    pos = next;
  }
  return pos;
}

bool ContainsJsonWord(std::string_view text, std::string_view lower_word) {
  for (size_t at = 0; at < text.size(); ++at) {
    if (JsonWordEnd(text, at, lower_word, /*ignore_case=*/true) !=
        std::string_view::npos) {
      return true;
    }
  }
  return lower_word.empty();
}

bool OpensComment(std::string_view text, size_t pos) {
  return pos + 1 < text.size() && text[pos] == '/' &&
         (text[pos + 1] == '*' || text[pos + 1] == '/');
}

size_t ValueStart(std::string_view text, size_t pos) {
  while (pos < text.size()) {
    if (absl::ascii_isspace(static_cast<unsigned char>(text[pos]))) {
      ++pos;
      continue;
    }
    if (!OpensComment(text, pos)) break;
    const size_t end = text[pos + 1] == '*'
                           ? text.find("*/", pos + 2)
                           : text.find_first_of("\r\n", pos + 2);
    if (end == std::string_view::npos) break;  // not closed: no comment
    pos = text[pos + 1] == '*' ? end + 2 : end;
  }
  return pos;
}

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
