#include "invalidations/secret_masking.h"

#include <cstddef>

#include "absl/strings/ascii.h"
#include "invalidations/reply_text.h"

namespace quarn {
namespace invalidations {
namespace {

using internal::BareValueEnd;
using internal::QuotedEnd;

bool IsSpace(char c) {
  return absl::ascii_isspace(static_cast<unsigned char>(c));
}

constexpr char kRedacted[] = "<redacted>";
constexpr size_t kShortSecret = 16;
constexpr size_t kKeptPrefix = 4;

// Whether "token" starts at `pos`, in any case.
bool TokenKeyAt(const std::string& text, size_t pos) {
  static constexpr char kKey[] = "token";
  for (size_t i = 0; i < sizeof(kKey) - 1; ++i) {
    if (pos + i >= text.size() ||
        absl::ascii_tolower(static_cast<unsigned char>(text[pos + i])) !=
            kKey[i]) {
      return false;
    }
  }
  return true;
}

// The end of the bracketed value that opens at `pos` (one past the bracket
// that closes it), or the end of the text.
size_t BracketedEnd(const std::string& text, size_t pos) {
  size_t depth = 0;
  size_t i = pos;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = QuotedEnd(text, i);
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
  std::string result;
  result.reserve(reply.size());
  size_t copied = 0;  // reply[0, copied) is in `result`
  size_t pos = 0;
  while (pos < reply.size()) {
    if (!TokenKeyAt(reply, pos)) {
      ++pos;
      continue;
    }
    // Past the key: the rest of a longer key word, its closing quote, blanks,
    // then the separator.
    size_t i = pos + 5;
    while (i < reply.size() &&
           (reply[i] == '_' || reply[i] == '-' ||
            absl::ascii_isalnum(static_cast<unsigned char>(reply[i])))) {
      ++i;
    }
    if (i < reply.size() && (reply[i] == '"' || reply[i] == '\'')) ++i;
    while (i < reply.size() && IsSpace(reply[i])) ++i;
    if (i >= reply.size() || (reply[i] != ':' && reply[i] != '=')) {
      pos = i > pos ? i : pos + 1;
      continue;
    }
    ++i;
    while (i < reply.size() && IsSpace(reply[i])) ++i;
    if (i >= reply.size()) break;
    size_t value_end;
    const char first = reply[i];
    if (first == '"' || first == '\'') {
      value_end = QuotedEnd(reply, i);
    } else if (first == '{' || first == '[') {
      value_end = BracketedEnd(reply, i);
    } else {
      value_end = BareValueEnd(reply, i);
    }
    const std::string value = reply.substr(i, value_end - i);
    if (value.empty() || value == "\"\"" || value == "''" ||
        value == "null") {  // nothing to hide, and worth seeing as it is
      pos = value_end > i ? value_end : i;
      continue;
    }
    result.append(reply, copied, i - copied);
    if (first == '"' || first == '\'') {
      result += first;
      result += kRedacted;
      result += first;
    } else {
      result += kRedacted;
    }
    copied = value_end;
    pos = value_end;
  }
  result.append(reply, copied, std::string::npos);
  return result;
}

std::string MaskSentSecrets(const std::string& text,
                            const std::vector<std::string>& secrets) {
  static constexpr char kRedacted[] = "<redacted>";
  std::string masked = text;
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (size_t at = masked.find(secret); at != std::string::npos;
         at = masked.find(secret, at + sizeof(kRedacted) - 1)) {
      masked.replace(at, secret.size(), kRedacted);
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
