// Small text primitives of the push road, shared so that each rule lives in
// one place: the decimal numbers that replies and stream frames carry, the
// ends of the values that log masking hides, and the quoted text of the
// single-quoted bodies sent to the services. ASCII classes come from
// absl/strings/ascii.h.
#ifndef QUARN_INVALIDATIONS_REPLY_TEXT_H_
#define QUARN_INVALIDATIONS_REPLY_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {
namespace invalidations {
namespace internal {

// Reads `text` as strtoll would in base 10 and with nothing left over:
// optional leading ASCII white space, an optional sign, then decimal digits to
// the end. False for anything else, and for a number outside int64_t (where
// strtoll would clamp). REQUIRES: `value` is not null.
bool ParseDecimal(std::string_view text, int64_t* value);

// The end of the quoted string that opens at `pos` (one past its closing
// quote, the character at `pos`; a backslash escapes the character after it),
// or the end of the text when the string is not closed.
// REQUIRES: pos < text.size().
size_t QuotedEnd(std::string_view text, size_t pos);

// The end of the bare (unquoted) value that starts at `pos`: the first ASCII
// white space, ',', ';', '&', '}' or ']' at or after `pos`, or the end of the
// text.
size_t BareValueEnd(std::string_view text, size_t pos);

// Whether `text` contains `lower_word`, ignoring ASCII case. `lower_word`
// is in lower case. Copies nothing: header names are looked at per request.
bool ContainsLowerWord(std::string_view text, std::string_view lower_word);

// Where `word` ends when it stands at `pos` of `text`, each of its
// characters written as itself or as a JSON escape of it ("\u0074", hex
// digits in either case): a JSON reader reads "p\u0065llam_id" as the member
// "pellam_id". npos when it does not stand there. With `ignore_case`, ASCII
// letters match in either case, and `word` is in lower case. `word` is ASCII.
size_t JsonWordEnd(std::string_view text, size_t pos, std::string_view word,
                   bool ignore_case);

// Whether `text` contains `lower_word` as JsonWordEnd reads it, ignoring
// ASCII case: ContainsLowerWord that also sees escaped characters.
bool ContainsJsonWord(std::string_view text, std::string_view lower_word);

// Where the value after a member's separator begins, `pos` being just past
// the separator: past ASCII white space and the comments that a JSON reader
// skips there ("/* ... */", and "// ..." to a line break). A comment that is
// not closed is not skipped: the value begins at it (see OpensComment).
size_t ValueStart(std::string_view text, size_t pos);

// Whether a comment ("/*" or "//") opens at `pos`.
bool OpensComment(std::string_view text, size_t pos);

// Appends `text` for a single-quoted string of a request body: a backslash
// before each quote (single or double) and backslash, and control bytes as
// \u00XX, so that the text can neither end its string nor break the body's
// line. Other bytes are copied.
void AppendQuoted(std::string_view text, std::string* out);

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn

#endif  // QUARN_INVALIDATIONS_REPLY_TEXT_H_
