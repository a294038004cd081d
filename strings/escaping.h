// C-style escape sequences: turning "\n", "\x41", "\101", "\u00e9" and the
// like back into bytes, and small helpers that add or remove backslashes
// before chosen characters.
//
//   std::vector<std::string> errors;
//   std::string bytes;
//   quarn::CUnescape("a\\tb\\q", &bytes, &errors);
//   // bytes == "a\tb", errors == {"Unknown escape sequence: \\q"}
//
// Unescaping never fails as a whole: a bad escape is dropped, its error text
// is reported (to the caller's error list when one is given, else logged at
// ERROR through the base logger), and the rest of the text is unescaped.
#ifndef QUARN_STRINGS_ESCAPING_H_
#define QUARN_STRINGS_ESCAPING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace quarn {

// Unescapes the NUL-terminated `source` into `dest` and writes a NUL after
// the output; returns the number of bytes before that NUL. The output is never
// longer than the source, so `dest` may be `source` itself (unescaping in
// place) or any buffer of strlen(source) + 1 bytes. The escapes:
//   \a \b \f \n \r \t \v   the control bytes 07 08 0C 0A 0D 09 0B
//   \\ \? \' \"            the byte itself
//   \ooo                   1 to 3 octal digits, at most 0377
//   \xhh... \Xhh...        every hex digit that follows, value at most 0xFF
//   \uhhhh                 exactly 4 hex digits, not a surrogate: UTF-8
//   \Uhhhhhhhh             exactly 8 hex digits, at most 0x10FFFF and not a
//                          surrogate: UTF-8
// Each bad escape appends one text to `*errors` (nothing is logged then) or,
// when `errors` is null, is logged.
// REQUIRES: `source` and `dest` are not null.
size_t CUnescapeInternal(const char* source, char* dest,
                         std::vector<std::string>* errors);

// Unescapes all of `source` (NUL bytes included) into `*dest`, reporting as
// CUnescapeInternal() does. A null `dest` is a wrong call that ends the
// process.
void CUnescape(absl::string_view source, std::string* dest,
               std::vector<std::string>* errors);
// The same; errors are logged.
void CUnescape(absl::string_view source, std::string* dest);
// The unescaped text; errors are logged.
std::string CUnescape(absl::string_view source);

// Writes code point `c` as UTF-8 (1 to 4 bytes, no range check) to `buffer`,
// which must have room for 4 bytes, and returns the number of bytes.
int EncodeUtf8Char(char* buffer, uint32_t c);

// A set of bytes, for the set forms below.
class CharSet {
 public:
  CharSet() = default;
  // The set of the bytes of `chars`.
  explicit CharSet(absl::string_view chars) {
    for (char c : chars) Add(c);
  }
  void Add(char c) {
    const auto b = static_cast<unsigned char>(c);
    bits_[b / 64] |= uint64_t{1} << (b % 64);
  }
  bool Contains(char c) const {
    const auto b = static_cast<unsigned char>(c);
    return (bits_[b / 64] >> (b % 64)) & 1;
  }

 private:
  uint64_t bits_[4] = {0, 0, 0, 0};
};

// Appends `text` to `*out` with a backslash before every `c` (every byte of
// `set`). A backslash of the text is escaped only when it is `c` (in `set`).
void BackslashEscapeChar(absl::string_view text, char c, std::string* out);
void BackslashEscapeSet(absl::string_view text, const CharSet& set,
                        std::string* out);
void BackslashEscapeSet(absl::string_view text, absl::string_view chars,
                        std::string* out);

// Appends `text` to `*out` with the backslash removed from every escaped `c`
// (byte of `set`). A backslash before another byte stays; so does a backslash
// at the end. Of a pair of backslashes the first is written and the second
// still escapes what follows.
void BackslashUnescapeChar(absl::string_view text, char c, std::string* out);
void BackslashUnescapeSet(absl::string_view text, const CharSet& set,
                          std::string* out);
void BackslashUnescapeSet(absl::string_view text, absl::string_view chars,
                          std::string* out);

// The position of the first `c` (byte of `set`) that no backslash escapes,
// or -1. A backslash escapes the byte after it. When `c` is the backslash (or
// `set` holds it), runs of backslashes are read in pairs and the last one of
// a run of odd length is the unescaped one (also at the end of the text).
ptrdiff_t FindUnescapedChar(absl::string_view text, char c);
ptrdiff_t FindUnescapedInSet(absl::string_view text, const CharSet& set);

}  // namespace quarn

#endif  // QUARN_STRINGS_ESCAPING_H_
