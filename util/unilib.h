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
// Lengths are byte counts of type int: texts must be shorter than 2 GiB.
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

// ---------------------------------------------------------------------------
// Case and width conversions (Unicode 12.0 data).
//
// Every conversion first checks that its input is structurally valid; invalid
// input is logged ("Invalid UTF-8: " and the input C-hex-escaped, at ERROR)
// and a copy with a space in place of each invalid byte is converted instead.
//
// Buffer forms write to `dst[0, dst_length)` and report the bytes of `src`
// consumed and of `dst` filled. They convert nothing when dst_length <
// src_length, and stop early (with the counts so far) when a replacement
// would leave less room than source left; call again on the rest with more
// room. REQUIRES: `dst` does not overlap `src`; outputs not null.
//
// The span functions are the engine behind them: they skip the validity
// check, return the engine's exit code (kExitOK when all was converted,
// kExitDstSpaceFull when the output ran short) and count changed characters.

// Unicode case folding, full form (statuses C and F, no Turkic mappings):
// U+00DF and U+1E9E become "ss", U+0130 becomes U+0069 U+0307, final sigma
// becomes sigma, ligatures such as U+FB00 become their letters.
int FoldCaseSpan(const char* src, int src_length, char* dst, int dst_length,
                 int* bytes_consumed, int* bytes_filled, int* chars_changed);
// The simple lower-case mapping (U+0130 becomes U+0069, U+1E9E becomes
// U+00DF). `plain_lower` false adds the full-width digits and letters to ASCII
// (lower case), and `with_kana` then also widens the half-width katakana
// U+FF65-U+FF9F, merging a following half-width sound mark into the
// character where the composed form exists. `edits`, when not null, gets the
// changes of length appended (ICU edit list over UTF-8 bytes).
int ToLowerSpan(const char* src, int src_length, char* dst, int dst_length,
                int* bytes_consumed, int* bytes_filled, int* chars_changed,
                bool plain_lower, bool with_kana, EditList* edits);
// The simple upper-case mapping (U+01C6 becomes U+01C4, U+00DF stays).
int ToUpperSpan(const char* src, int src_length, char* dst, int dst_length,
                int* bytes_consumed, int* bytes_filled, int* chars_changed);
// The simple title-case mapping of every character (U+01C6 becomes U+01C5).
int ToTitleSpan(const char* src, int src_length, char* dst, int dst_length,
                int* bytes_consumed, int* bytes_filled, int* chars_changed);

// The half-width conversions' engine: copies the prefix that `scan_machine`
// accepts, then converts the rest with `replace_machine`. Invalid input is
// logged and repaired first (see above).
void ConvertWithMachines(const char* src, int src_length, char* dst,
                         int dst_length, bool is_plain_text,
                         int* bytes_consumed, int* bytes_filled,
                         const Utf8StateMachine* scan_machine,
                         const Utf8StateMachine* replace_machine);

// Buffer forms.
void FoldCase(const char* src, int src_length, char* dst, int dst_length,
              int* bytes_consumed, int* bytes_filled);
void ToLower(const char* src, int src_length, char* dst, int dst_length,
             int* bytes_consumed, int* bytes_filled, EditList* edits);
void ToLowerWithWidth(const char* src, int src_length, bool with_kana,
                      char* dst, int dst_length, int* bytes_consumed,
                      int* bytes_filled, EditList* edits);
void ToUpper(const char* src, int src_length, char* dst, int dst_length,
             int* bytes_consumed, int* bytes_filled);
// U+3000 to a space, U+FF01-U+FF5E to ASCII, U+FF5F/U+FF60 to U+2985/U+2986
// and U+FFE0-U+FFE6 to their narrow forms. When `is_plain_text` is false,
// U+FF1C, U+FF06, U+FF1E, U+FF02 and U+FF07 become the markup escapes
// "&lt;", "&amp;", "&gt;", "&quot;" and "&apos;" instead.
void ToHalfWidth(const char* src, int src_length, char* dst, int dst_length,
                 bool is_plain_text, int* bytes_consumed, int* bytes_filled);
// Only the full-width digits and letters to ASCII. The machine has no markup
// forms: `is_plain_text` changes nothing.
void ToHalfWidthAlnum(const char* src, int src_length, char* dst,
                      int dst_length, bool is_plain_text, int* bytes_consumed,
                      int* bytes_filled);
// Katakana and Japanese punctuation to their half-width forms; a voiced or
// semi-voiced katakana becomes the base form followed by U+FF9E or U+FF9F.
// `is_plain_text` changes nothing.
void ToHalfWidthKana(const char* src, int src_length, char* dst, int dst_length,
                     bool is_plain_text, int* bytes_consumed,
                     int* bytes_filled);

// String forms: the whole text converted.
std::string FoldCase(std::string_view text);
std::string ToLower(std::string_view text);
std::string ToLowerWithWidth(std::string_view text, bool with_kana,
                             EditList* edits);
std::string ToUpper(std::string_view text);
std::string ToTitle(std::string_view text);
std::string ToHalfWidth(std::string_view text, bool is_plain_text);
std::string ToHalfWidthAlnum(std::string_view text);
std::string ToHalfWidthKana(std::string_view text);

// Sets `*output` to ToLowerWithWidth(text, /*with_kana=*/true, nullptr) and
// returns the number of characters changed. REQUIRES: `output` not null.
int ToLowerWidthFoldCount(std::string_view text, std::string* output);

// Escapes for a C-like string literal: LF, CR and TAB as \n, \r and \t,
// the quotation mark, apostrophe and backslash with a backslash; other
// characters 0x20-0x7E as they are; every other character as \uXXXX (below
// U+10000) or \UXXXXXXXX, upper-case hex.
std::string EscapeUnicode(std::string_view text);
// Buffer form: stops before the first character whose escape does not fit.
// `*bytes_consumed` counts the source bytes of the characters written.
void EscapeUnicode(const char* src, int src_length, char* dst, int dst_length,
                   int* bytes_consumed, int* bytes_written);

}  // namespace quarn

#endif  // QUARN_UTIL_UNILIB_H_
