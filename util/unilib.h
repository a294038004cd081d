// UTF-8 text: validity checks, spans of valid text, copies with invalid bytes
// replaced, character-boundary helpers, and case and width conversions.
//
// Two strengths of validity:
//   - structural: well-formed UTF-8 of the Unicode standard (every code point
//     0 to 0x10FFFF except surrogates, shortest form only; NUL and control
//     characters are fine);
//   - interchange: structurally valid and free of C0 controls other than TAB,
//     LF, FF and CR, of DEL, of C1 controls, of the noncharacters U+FDD0 to
//     U+FDEF and of every code point whose low 16 bits are FFFE or FFFF.
//
//   if (!quarn::IsStructurallyValid(text)) {
//     text = quarn::StructurallyValidCopy(text, '?');  // one '?' per bad byte
//   }
//   std::string lower = quarn::ToLower(text);
//
// Validity checks and spans accept any input. The copying functions end the
// process through a fatal check on a wrong call (short destination, replace
// character outside 0x20-0x7E). Conversions never fail: invalid input is
// logged as an ERROR and converted with a space in place of each invalid byte.
//
// Nothing keeps state: every function may run on any thread at the same time.
// Lengths are byte counts.
#ifndef QUARN_UTIL_UNILIB_H_
#define QUARN_UTIL_UNILIB_H_

#include <string>
#include <string_view>

#include "absl/strings/cord.h"
#include "util/rune.h"
#include "util/utf8statetable.h"

namespace quarn {

// ---------------------------------------------------------------------------
// Structural validity.

// Length of the longest structurally valid prefix of `text` (`length` when the
// whole text is valid). A character cut short at the end is not counted.
int SpanStructurallyValid(const char* text, int length);
int SpanStructurallyValid(std::string_view text);

// True when the whole text is structurally valid (an empty text is).
bool IsStructurallyValid(const char* text, int length);
bool IsStructurallyValid(std::string_view text);
// The same for text held in chunks; a character may be split across chunks.
bool IsStructurallyValid(const absl::Cord& text);

// Copies `src[0, length)` to `dst` (overlap allowed; nothing is copied when
// they are the same) and writes `replace_char` over every byte at which the
// text is not structurally valid: one replacement per byte, so the length
// never changes and a malformed sequence is replaced byte by byte. Returns
// `dst`. REQUIRES: `dst` has room for `length` bytes.
char* ReplaceStructurallyInvalid(const char* src, int length, char* dst,
                                 char replace_char);

// ReplaceStructurallyInvalid with checks: fatal unless dst_bytes >= src_bytes
// and 0x20 <= replace_char <= 0x7E. Returns `src_bytes`.
int CopyStructurallyValid(const char* src, int src_bytes, char replace_char,
                          char* dst, int dst_bytes);

// A copy of `text` with every invalid byte replaced by `replace_char`.
// REQUIRES: 0x20 <= replace_char <= 0x7E (fatal check).
std::string StructurallyValidCopy(std::string_view text, char replace_char);

// Replaces the invalid bytes of `*text` in place; nothing for a null pointer.
// REQUIRES: 0x20 <= replace_char <= 0x7E (fatal check).
void FixStructurallyInvalidInPlace(std::string* text, char replace_char);

// `text` itself when it is valid; otherwise `*scratch` is set to a repaired
// copy and a view of it is returned (valid while `*scratch` is unchanged).
// REQUIRES: `scratch` not null; 0x20 <= replace_char <= 0x7E.
std::string_view EnsureStructurallyValid(std::string_view text,
                                         std::string* scratch,
                                         char replace_char);

// ---------------------------------------------------------------------------
// Interchange validity.

bool IsInterchangeValid(const char* text, int length);
bool IsInterchangeValid(std::string_view text);

// Length of the longest interchange-valid prefix.
int SpanInterchangeValid(const char* text, int length);
int SpanInterchangeValid(std::string_view text);

// As CopyStructurallyValid, replacing every byte at which the text is not
// interchange-valid. Same fatal checks; returns `src_bytes`.
int CopyInterchangeValid(const char* src, int src_bytes, char replace_char,
                         char* dst, int dst_bytes);
std::string InterchangeValidCopy(std::string_view text, char replace_char);

// True for a code point that interchange-valid text may hold.
bool IsInterchangeValidCodepoint(Rune codepoint);

// Every byte is an interchange-valid Latin-1 character: TAB, LF, FF, CR,
// 0x20-0x7E or 0xA0-0xFF. True for an empty text.
bool IsInterchangeValidLatin1(const char* text, int length);
bool IsInterchangeValidLatin1(std::string_view text);

// Every byte is TAB, LF, FF, CR or 0x20-0x7E. True for an empty text.
bool IsInterchangeValidAscii(const char* text, int length);
bool IsInterchangeValidAscii(std::string_view text);
// Length of the prefix of such bytes.
int SpanInterchangeValidAscii(const char* text, int length);
int SpanInterchangeValidAscii(std::string_view text);

// ---------------------------------------------------------------------------
// Character boundaries.

// True when `text` starts with a whole, valid character that is not a
// surrogate (an encoded U+FFFD counts as valid).
bool StartsWithValidCodepoint(const char* text, int length);
bool StartsWithValidCodepoint(std::string_view text);

// Length of `text` without a character cut short at its end (and without
// stray continuation bytes after its last whole character).
int CompleteCharsPrefixLength(const char* text, int length);
int CompleteCharsPrefixLength(std::string_view text);

// True when the character at `a` and the bytes at `b` are the same, the byte
// count taken from `a`'s lead byte. REQUIRES: both hold that many bytes.
bool SameCharacter(const char* a, const char* b);

// `text` without continuation bytes at its start and without a character cut
// short (or stray continuation bytes) at its end.
std::string_view TrimPartialCharacters(std::string_view text);

}  // namespace quarn

#endif  // QUARN_UTIL_UNILIB_H_
