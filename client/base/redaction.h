// Redaction of secrets in log lines.
//
// The logger passes every message through RedactSecrets before the line leaves
// the library, so that tokens and client secrets never reach the host's log:
//
//   char text[] = "POST client_id=abc&client_secret=s3cr3t-value x";
//   quarn::RedactSecrets(text);
//   // text == "POST client_id=<Re&client_secret=<Redacted>   x"
//
// A secret is the value that follows one of the keys "access_token=",
// "refresh_token=", "client_secret=", "client_id=" (also inside a longer word,
// so "xaccess_token=" counts) or an "Authorization:" header (first letter in
// either case) with optional white space and the "Bearer" scheme (first letter
// in either case). White space after the key is skipped; the value then runs up
// to, not including, the first '&', white-space character or the end of the
// text. White space is the six ASCII characters ' ', '\t', '\n', '\v', '\f' and
// '\r'; other bytes (including those of multi-byte UTF-8 spaces) are value
// characters.
//
// Each value is overwritten with "<Redacted>" cut to the value's length, or
// padded with blanks to it; the text keeps its length. The search continues
// after the value, so a key inside a redacted value is part of that value. Runs
// in time linear in the text's length and uses no memory of its own.
#ifndef QUARN_CLIENT_BASE_REDACTION_H_
#define QUARN_CLIENT_BASE_REDACTION_H_

#include <cstddef>

namespace quarn {

// Redacts every secret of the NUL-terminated `text` in place.
// REQUIRES: `text` is not null.
// Thread-safety: touches nothing but `text`.
void RedactSecrets(char* text);

// RedactSecrets for a text whose length the caller knows already: redacts
// `text` up to its first NUL, which is text[length] or an earlier byte.
// REQUIRES: `text` is not null and text[length] is NUL.
void RedactSecretsOfLength(char* text, size_t length);

namespace internal {

// The scan reads 32 bytes at a time where the processor has 32-byte vectors
// (allowed by default). Tests disallow it to check the 16-byte scan too.
// REQUIRES: no redaction runs meanwhile.
void AllowWideRedactionScan(bool allowed);

}  // namespace internal

}  // namespace quarn

#endif  // QUARN_CLIENT_BASE_REDACTION_H_
