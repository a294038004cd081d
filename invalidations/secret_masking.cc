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

// A value that one reading of a reply masks: reply[begin, end), written as
// "<redacted>", inside `quote` when that is not '\0'.
struct MaskedValue {
  size_t begin;
  size_t end;
  char quote;
};

// Appends the values that one reading of `text` masks (see
// MaskSecretsInReply), in order and without overlap. With `skip_comments`,
// closed comments outside quoted text are skipped unread, as a JSON reader
// skips them; otherwise they are read like any text.
void FindMaskedValues(std::string_view text, bool skip_comments,
                      std::vector<MaskedValue>* values) {
  constexpr size_t npos = std::string_view::npos;
  // A comment is closed when a closing mark follows it anywhere: found once,
  // so that unclosed openers cost no search each.
  const size_t last_block_close = skip_comments ? text.rfind("*/") : npos;
  const size_t last_line_break =
      skip_comments ? text.find_last_of("\r\n") : npos;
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
    if (skip_comments && open_strings.empty() && OpensComment(text, pos)) {
      const bool block = text[pos + 1] == '*';
      const size_t last = block ? last_block_close : last_line_break;
      if (last != npos && last >= pos + 2) {
        pos = key_start = block ? text.find("*/", pos + 2) + 2
                                : text.find_first_of("\r\n", pos + 2);
        continue;
      }
    }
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
    values->push_back({after_spaces, value_end,
                       first == '"' || first == '\'' ? first : '\0'});
    pos = key_start = value_end;
  }
}

// The values that `a` or `b` masks (each in order, without overlap), in
// order: overlapping ones become one, bare unless they are the same value.
std::vector<MaskedValue> Union(const std::vector<MaskedValue>& a,
                               const std::vector<MaskedValue>& b) {
  std::vector<MaskedValue> merged;
  merged.reserve(a.size() + b.size());
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() || j < b.size()) {
    const MaskedValue& next =
        j == b.size() || (i < a.size() && a[i].begin <= b[j].begin) ? a[i++]
                                                                    : b[j++];
    if (merged.empty() || next.begin >= merged.back().end) {
      merged.push_back(next);
      continue;
    }
    MaskedValue& last = merged.back();
    if (next.begin != last.begin || next.end != last.end) last.quote = '\0';
    last.end = std::max(last.end, next.end);
  }
  return merged;
}

}  // namespace

std::string MaskSecret(const std::string& secret) {
  if (secret.empty()) return "";
  if (secret.size() < kShortSecret) return kRedacted;
  return secret.substr(0, kKeptPrefix) + "..." + kRedacted;
}

std::string MaskSecretsInReply(const std::string& reply) {
  const std::string_view text(reply);
  std::vector<MaskedValue> values;
  FindMaskedValues(text, /*skip_comments=*/false, &values);
  // A JSON reader skips comments between members unread, so a quote mark in
  // one pairs with nothing; read as any text, it would pair with the next
  // one and hide a key. Both readings are masked: a "//" in a form's URL is
  // no comment.
  if (text.find("/*") != std::string_view::npos ||
      text.find("//") != std::string_view::npos) {
    std::vector<MaskedValue> json_values;
    FindMaskedValues(text, /*skip_comments=*/true, &json_values);
    values = Union(values, json_values);
  }
  std::string result;
  result.reserve(reply.size());
  size_t copied = 0;  // reply[0, copied) is in `result`
  for (const MaskedValue& value : values) {
    result.append(reply, copied, value.begin - copied);
    if (value.quote != '\0') result += value.quote;
    result += kRedacted;
    if (value.quote != '\0') result += value.quote;
    copied = value.end;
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
