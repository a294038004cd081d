#include "strings/escaping.h"

#include <cstring>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "base/check.h"
#include "base/logging.h"

namespace quarn {
namespace {

// Sends one error text to the caller's list, or to the log when there is
// none; a logged error reports the line of its own site.
void Report(std::vector<std::string>* errors, int line, std::string text) {
  if (errors != nullptr) {
    errors->push_back(std::move(text));
  } else {
    base::LogMessage(__FILE__, line, base::ERROR) << text;
  }
}

bool IsHex(char c) {
  return absl::ascii_isxdigit(static_cast<unsigned char>(c));
}

// The value of a hex digit: '0'-'9' end in their value, 'a'-'f' and 'A'-'F'
// in their value minus 9.
uint32_t HexValue(char c) {
  uint32_t x = static_cast<unsigned char>(c);
  if (x > '9') x += 9;
  return x & 0xF;
}

bool IsSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Unescapes `source` into `dest`, which is either `source` itself (`in_place`)
// or a separate buffer of source.size() + 1 bytes. The write position never
// passes the read position: every escape is at least as long as its output.
size_t Unescape(absl::string_view source, char* dest, bool in_place,
                std::vector<std::string>* errors) {
  const char* p = source.data();
  const char* const end = p + source.size();
  char* d = dest;
  // The error for a trailing backslash quotes the whole source, which
  // unescaping in place overwrites: keep a copy for that case only.
  std::string saved;
  absl::string_view whole = source;
  if (in_place) {
    const void* first = std::memchr(p, '\\', source.size());
    if (first == nullptr) {
      dest[source.size()] = '\0';
      return source.size();
    }
    // The bytes before the first backslash are already in place.
    d += static_cast<const char*>(first) - p;
    p = static_cast<const char*>(first);
    if (source.back() == '\\') {
      saved.assign(source.data(), source.size());
      whole = saved;
    }
  }

  while (p < end) {
    if (*p != '\\') {
      *d++ = *p++;
      continue;
    }
    if (p + 1 == end) {
      Report(errors, __LINE__,
             absl::StrCat("String cannot end with \\: ", whole));
      break;
    }
    const char letter = p[1];
    p += 2;
    switch (letter) {
      // clang-format off
      case 'a': *d++ = '\a'; break;
      case 'b': *d++ = '\b'; break;
      case 'f': *d++ = '\f'; break;
      case 'n': *d++ = '\n'; break;
      case 'r': *d++ = '\r'; break;
      case 't': *d++ = '\t'; break;
      case 'v': *d++ = '\v'; break;
      // clang-format on
      case '\\':
      case '?':
      case '\'':
      case '"':
        *d++ = letter;
        break;
      // clang-format off
      case '0': case '1': case '2': case '3':
      case '4': case '5': case '6': case '7': {
        // clang-format on
        const char* digits = p - 1;
        uint32_t value = static_cast<uint32_t>(letter - '0');
        for (int more = 0; more < 2 && p < end && *p >= '0' && *p <= '7';
             ++more) {
          value = value * 8 + static_cast<uint32_t>(*p++ - '0');
        }
        if (value > 0xFF) {
          Report(
              errors, __LINE__,
              absl::StrCat("Value of \\", absl::string_view(digits, p - digits),
                           " exceeds 8 bits"));
        } else {
          *d++ = static_cast<char>(value);
        }
        break;
      }
      case 'x':
      case 'X': {
        if (p == end) {
          Report(errors, __LINE__, "String cannot end with \\x");
          break;
        }
        if (!IsHex(*p)) {
          // The byte after the letter is read again as ordinary text.
          Report(errors, __LINE__,
                 absl::StrCat("\\x cannot be followed by a non-hex digit: \\",
                              absl::string_view(p - 1, 2)));
          break;
        }
        // Every hex digit belongs to the escape. The value saturates once it
        // exceeds a byte, so no number of digits can wrap it back into range.
        const char* digits = p;
        uint32_t value = 0;
        for (; p < end && IsHex(*p); ++p) {
          if (value <= 0xFF) value = value * 16 + HexValue(*p);
        }
        if (value > 0xFF) {
          Report(errors, __LINE__,
                 absl::StrCat("Value of \\", absl::string_view(&letter, 1),
                              absl::string_view(digits, p - digits),
                              " exceeds 8 bits"));
        } else {
          *d++ = static_cast<char>(value);
        }
        break;
      }
      case 'u': {
        const char* digits = p;
        uint32_t value = 0;
        while (p < end && p - digits < 4 && IsHex(*p))
          value = value * 16 + HexValue(*p++);
        const absl::string_view read(digits, p - digits);
        if (read.size() < 4) {
          Report(
              errors, __LINE__,
              absl::StrCat("\\u must be followed by 4 hex digits: \\u", read));
        } else if (IsSurrogate(value)) {
          Report(errors, __LINE__,
                 absl::StrCat("surrogate character (0xD800-DFFF): \\u", read));
        } else {
          d += EncodeUtf8Char(d, value);
        }
        break;
      }
      case 'U': {
        const char* digits = p;
        uint32_t value = 0;
        bool too_large = false;
        while (p < end && p - digits < 8 && IsHex(*p)) {
          value = value * 16 + HexValue(*p++);
          if (value > 0x10FFFF) {
            too_large = true;  // The digits after this one are ordinary text.
            break;
          }
        }
        const absl::string_view read(digits, p - digits);
        if (too_large) {
          Report(errors, __LINE__,
                 absl::StrCat("Value of \\U", read,
                              " exceeds Unicode limit (0x10FFFF)"));
        } else if (read.size() < 8) {
          Report(
              errors, __LINE__,
              absl::StrCat("\\U must be followed by 8 hex digits: \\U", read));
        } else if (IsSurrogate(value)) {
          Report(errors, __LINE__,
                 absl::StrCat("surrogate character (0xD800-DFFF): \\U", read));
        } else {
          d += EncodeUtf8Char(d, value);
        }
        break;
      }
      default:
        Report(errors, __LINE__,
               absl::StrCat("Unknown escape sequence: \\",
                            absl::string_view(&letter, 1)));
        break;
    }
  }
  *d = '\0';
  return static_cast<size_t>(d - dest);
}

// The position of the first byte of `text` that `matches` and no backslash
// escapes; shared by the two Find forms.
template <typename Matches>
ptrdiff_t FindUnescaped(absl::string_view text, bool backslash_matches,
                        Matches matches) {
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\\') {
      if (backslash_matches) {
        size_t run = i;
        while (run < text.size() && text[run] == '\\') ++run;
        if ((run - i) % 2 == 1) return static_cast<ptrdiff_t>(run - 1);
        i = run;
      } else {
        i += 2;  // The backslash escapes the byte after it.
      }
      continue;
    }
    if (matches(text[i])) return static_cast<ptrdiff_t>(i);
    ++i;
  }
  return -1;
}

template <typename Matches>
void UnescapeMatching(absl::string_view text, Matches matches,
                      std::string* out) {
  bool pending = false;
  for (char c : text) {
    if (!pending) {
      if (c == '\\') {
        pending = true;
      } else {
        out->push_back(c);
      }
    } else if (matches(c)) {
      out->push_back(c);
      pending = false;
    } else if (c == '\\') {
      out->push_back(
          '\\');  // The flag stays: this backslash escapes the next byte.
    } else {
      out->push_back('\\');
      out->push_back(c);
      pending = false;
    }
  }
  if (pending) out->push_back('\\');
}

template <typename Matches>
void EscapeMatching(absl::string_view text, Matches matches, std::string* out) {
  out->reserve(out->size() + text.size());
  for (char c : text) {
    if (matches(c)) out->push_back('\\');
    out->push_back(c);
  }
}

}  // namespace

size_t CUnescapeInternal(const char* source, char* dest,
                         std::vector<std::string>* errors) {
  return Unescape(absl::string_view(source), dest, source == dest, errors);
}

void CUnescape(absl::string_view source, std::string* dest,
               std::vector<std::string>* errors) {
  CHECK(dest);
  const auto src = reinterpret_cast<uintptr_t>(source.data());
  const auto buffer = reinterpret_cast<uintptr_t>(dest->data());
  if (src >= buffer && src <= buffer + dest->capacity()) {
    // `source` views `*dest` itself: unescape into a fresh buffer.
    std::string out(source.size() + 1, '\0');
    out.resize(Unescape(source, &out[0], false, errors));
    *dest = std::move(out);
    return;
  }
  dest->resize(source.size() + 1);
  dest->resize(Unescape(source, &(*dest)[0], false, errors));
}

void CUnescape(absl::string_view source, std::string* dest) {
  CUnescape(source, dest, nullptr);
}

std::string CUnescape(absl::string_view source) {
  std::string result;
  CUnescape(source, &result, nullptr);
  return result;
}

int EncodeUtf8Char(char* buffer, uint32_t c) {
  if (c < 0x80) {
    buffer[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    buffer[0] = static_cast<char>(0xC0 | (c >> 6));
    buffer[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    buffer[0] = static_cast<char>(0xE0 | (c >> 12));
    buffer[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buffer[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  buffer[0] = static_cast<char>(0xF0 | ((c >> 18) & 0x07));
  buffer[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  buffer[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  buffer[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

void BackslashEscapeChar(absl::string_view text, char c, std::string* out) {
  EscapeMatching(
      text, [c](char b) { return b == c; }, out);
}

void BackslashEscapeSet(absl::string_view text, const CharSet& set,
                        std::string* out) {
  EscapeMatching(
      text, [&set](char b) { return set.Contains(b); }, out);
}

void BackslashEscapeSet(absl::string_view text, absl::string_view chars,
                        std::string* out) {
  BackslashEscapeSet(text, CharSet(chars), out);
}

void BackslashUnescapeChar(absl::string_view text, char c, std::string* out) {
  UnescapeMatching(
      text, [c](char b) { return b == c; }, out);
}

void BackslashUnescapeSet(absl::string_view text, const CharSet& set,
                          std::string* out) {
  UnescapeMatching(
      text, [&set](char b) { return set.Contains(b); }, out);
}

void BackslashUnescapeSet(absl::string_view text, absl::string_view chars,
                          std::string* out) {
  BackslashUnescapeSet(text, CharSet(chars), out);
}

ptrdiff_t FindUnescapedChar(absl::string_view text, char c) {
  return FindUnescaped(text, c == '\\', [c](char b) { return b == c; });
}

ptrdiff_t FindUnescapedInSet(absl::string_view text, const CharSet& set) {
  return FindUnescaped(text, set.Contains('\\'),
                       [&set](char b) { return set.Contains(b); });
}

}  // namespace quarn
