#include "invalidations/secret_masking.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "absl/strings/ascii.h"
#include "invalidations/reply_text.h"

namespace quarn {
namespace invalidations {
namespace {

using internal::BareValueEnd;
using internal::ContainsJsonWord;
using internal::OpensComment;
using internal::QuotedEnd;
using internal::ValueStart;

bool IsSpace(char c) {
  return absl::ascii_isspace(static_cast<unsigned char>(c));
}

constexpr char kRedacted[] = "<redacted>";
constexpr size_t kShortSecret = 16;
constexpr size_t kKeptPrefix = 4;

// Whether the character at `pos` follows an odd run of backslashes. The run
// decides it alone: a quote opening a string cannot be part of the run, so
// this is what QuotedEnd finds scanning from any earlier quote.
bool IsEscaped(std::string_view text, size_t pos) {
  size_t run = 0;
  while (run < pos && text[pos - 1 - run] == '\\') ++run;
  return run % 2 == 1;
}

// Where a key in form shape cannot reach back past: the pair and member
// separators, brackets and line breaks. White space and any other byte belong
// to the key.
bool EndsFormKey(char c) {
  return c == '&' || c == ';' || c == ',' || c == '{' || c == '}' || c == '[' ||
         c == ']' || c == '\r' || c == '\n';
}

bool IsKeyValueSeparator(char c) { return c == ':' || c == '='; }

size_t SkipSpaces(std::string_view text, size_t pos) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  return pos;
}

// The position of the quote that closes the string opening at `open`, or
// npos when the string is not closed. Each string is read once: the next
// string of the same kind can only open at its closing quote or after it.
size_t ClosingQuote(std::string_view text, size_t open) {
  const size_t last = QuotedEnd(text, open) - 1;
  return last > open && text[last] == text[open] && !IsEscaped(text, last)
             ? last
             : std::string_view::npos;
}

// The end of the bracketed value that opens at `pos` (one past the bracket
// that closes it), or the end of the text. Strings and the comments a JSON
// reader skips are skipped: a bracket in them closes nothing.
size_t BracketedEnd(std::string_view text, size_t pos) {
  size_t depth = 0;
  size_t i = pos;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = QuotedEnd(text, i);
      continue;
    }
    if (OpensComment(text, i)) {
      const size_t after = ValueStart(text, i);
      if (after == i) return text.size();  // an unclosed comment
      i = after;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
    ++i;
  }
  return text.size();
}

}  // namespace

std::string MaskSecret(const std::string& secret) {
  if (secret.empty()) return "";
  if (secret.size() < kShortSecret) return kRedacted;
  return secret.substr(0, kKeptPrefix) + "..." + kRedacted;
}

std::string MaskSecretsInReply(const std::string& reply) {
  constexpr size_t npos = std::string_view::npos;
  const std::string_view text(reply);
  std::string result;
  result.reserve(reply.size());
  size_t copied = 0;     // reply[0, copied) is in `result`
  size_t key_start = 0;  // where a key in form shape would begin
  // The quoted texts that the scan reads inside, innermost (nearest) last.
  // A quoted key is read inside too (a form or JSON text may stand in it);
  // its own value is looked at when the scan reaches its closing quote.
  struct OpenString {
    size_t open;       // the opening quote
    size_t close;      // the closing quote
    size_t separator;  // the ':' or '=' after a key; npos for any other text
  };
  std::vector<OpenString> open_strings;
  size_t pos = 0;
  while (pos < text.size()) {
    // No step passes the end of the quoted text it starts in; should one
    // ever, a stale end must not bound what follows.
    while (!open_strings.empty() && open_strings.back().close < pos) {
      open_strings.pop_back();
    }
    size_t string_end = open_strings.empty() ? npos : open_strings.back().close;
    const char c = text[pos];
    std::string_view key;
    size_t separator;
    if (pos == string_end) {
      const OpenString closed = open_strings.back();
      open_strings.pop_back();
      if (closed.separator == npos) {
        key_start = ++pos;
        continue;
      }
      string_end = open_strings.empty() ? npos : open_strings.back().close;
      separator = closed.separator;
      key = text.substr(closed.open + 1, closed.close - closed.open - 1);
    } else if ((c == '"' || c == '\'') && !IsEscaped(text, pos)) {
      const size_t close = ClosingQuote(text, pos);
      if (close >= string_end) {
        // Not closed inside the text being read: a quote mark, no more.
        key_start = ++pos;
        continue;
      }
      // A quoted key, value or text: read on inside it.
      const size_t after = SkipSpaces(text, close + 1);
      const bool is_key = after < string_end && after < text.size() &&
                          IsKeyValueSeparator(text[after]);
      open_strings.push_back({pos, close, is_key ? after : npos});
      key_start = ++pos;
      continue;
    } else if (IsKeyValueSeparator(c)) {
      separator = pos;
      key = text.substr(key_start, pos - key_start);
    } else {
      if (EndsFormKey(c)) key_start = pos + 1;
      ++pos;
      continue;
    }
    // The value ends with the quoted text it stands in, if any; nothing past
    // that is read for it. A key's letters may be JSON escapes, which a JSON
    // reader reads as the letters.
    const std::string_view scope = text.substr(0, string_end);
    const size_t after_spaces = SkipSpaces(scope, separator + 1);
    if (!ContainsJsonWord(key, "token") || after_spaces >= scope.size()) {
      pos = key_start = separator + 1;
      continue;
    }
    // Comments before the value are skipped to find it, and masked with it
    // whatever it is: a pair may stand in them, and reading them again for
    // each key they hold would not take linear time.
    const size_t i = ValueStart(scope, after_spaces);
    const char first = i < scope.size() ? text[i] : '\0';
    size_t value_end;
    if (OpensComment(scope, i)) {
      value_end = scope.size();  // an unclosed comment hides the rest
    } else if (first == '"' || first == '\'') {
      value_end = QuotedEnd(scope, i);
    } else if (first == '{' || first == '[') {
      value_end = BracketedEnd(scope, i);
    } else {
      value_end = BareValueEnd(scope, i);
    }
    const std::string_view value = text.substr(i, value_end - i);
    if (i == after_spaces &&
        (value.empty() || value == "\"\"" || value == "''" ||
         value == "null")) {  // nothing to hide, and worth seeing as it is
      pos = key_start = value_end;
      continue;
    }
    result.append(reply, copied, after_spaces - copied);
    if (first == '"' || first == '\'') {
      result += first;
      result += kRedacted;
      result += first;
    } else {
      result += kRedacted;
    }
    copied = value_end;
    pos = key_start = value_end;
  }
  result.append(reply, copied, std::string::npos);
  return result;
}

std::string MaskSentSecrets(const std::string& text,
                            const std::vector<std::string>& secrets) {
  // Occurrences are searched in `text` only, never in a replacement: a
  // secret found in "<redacted>" (a one-letter query value, say) would
  // otherwise grow the text tenfold for each such secret.
  enum : char { kShown, kFirstHidden, kHidden };
  std::string state(text.size(), kShown);
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (size_t at = text.find(secret); at != std::string::npos;) {
      // An occurrence that overlaps an earlier secret's is that one's.
      const size_t end = at + secret.size();
      if (std::find_if(state.begin() + at, state.begin() + end, [](char c) {
            return c != kShown;
          }) != state.begin() + end) {
        at = text.find(secret, at + 1);
        continue;
      }
      state[at] = kFirstHidden;
      std::fill(state.begin() + at + 1, state.begin() + end, kHidden);
      at = text.find(secret, end);
    }
  }
  std::string masked;
  masked.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (state[i] == kShown) {
      masked += text[i];
    } else if (state[i] == kFirstHidden) {
      masked += kRedacted;
    }
  }
  return masked;
}

std::string CutForLog(std::string text) {
  if (text.size() > kMaxLoggedReplyBytes) {
    const size_t full = text.size();
    text.resize(kMaxLoggedReplyBytes);
    text += " ... (" + std::to_string(full) + " bytes)";
  }
  return text;
}

}  // namespace invalidations
}  // namespace quarn
