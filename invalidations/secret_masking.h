// Masking of push secrets in log lines.
//
// Push tokens, security tokens, access and subscriber tokens never appear in a
// log line in the clear. A value known to be a secret is logged through
// MaskSecret; a service reply that may carry one (a token reply on an error
// path) is logged through MaskSecretsInReply:
//
//   QUARN_LOG_FINE("KPM token = %s", MaskSecret(token.value()).c_str());
//   QUARN_LOG_ERROR("Failed to parse Initialize json: %s",
//                   MaskSecretsInReply(body).c_str());
//
// The logger's own redaction (client/base/redaction.h) knows other keys
// ("access_token=", Authorization headers, ...) but not a bare token value,
// which is why the push code masks before it logs.
#ifndef QUARN_INVALIDATIONS_SECRET_MASKING_H_
#define QUARN_INVALIDATIONS_SECRET_MASKING_H_

#include <cstddef>
#include <string>
#include <vector>

namespace quarn {
namespace invalidations {

// "" for an empty secret; "<redacted>" for a secret shorter than 16 bytes;
// otherwise its first 4 bytes followed by "...<redacted>", enough to tell two
// long tokens apart in a log without revealing either.
std::string MaskSecret(const std::string& secret);

// `reply` with the value of every member whose key contains "token" (ASCII,
// any case, its letters written as themselves or as JSON escapes:
// "\u0074oken" is read as a JSON reader reads it) replaced by "<redacted>".
// A key is
//   - a quoted string ("..." or '...', a backslash escaping the character
//     after it) followed by optional white space and ':' or '=', the whole
//     string: {"token.value": ...}, {'a\'token': ...};
//   - otherwise, in form shape, the text before a ':' or '=' back to the
//     previous separator (',', ';', '&', a bracket, a line break, a quote
//     mark, or the end of the previous member), white space and any other
//     bytes included: "token.value=...", "my token=...".
// The value is a quoted string (backslash escapes honoured), a bracketed
// object or array (matched brackets, strings and comments inside skipped),
// or a bare run up to the next ',', ';', '&', '}', ']' or white space. An
// unterminated value is masked to the end. Comments before the value
// ("/* ... */", "// ..." to a line break: a JSON reader skips them) are
// masked with it; an unclosed one hides the rest. An empty or null value
// that nothing but white space precedes is kept as it is. A JSON reader
// also skips comments between members unread, so that a quote mark in one
// pairs with nothing: every value that this reading masks with the closed
// comments outside quoted text skipped is masked as well (values that both
// readings mask in part become one, masked bare).
// Every quoted string that is not masked as a value, a key among them, is
// read inside as well, nested ones too: an error message may quote a form or
// JSON text, and a service that read a form body as JSON echoes it as a key
// ({"grant_type=x&refresh_token=...":""}). A value inside a quoted string
// ends at its closing quote at the latest. Works on any bytes, parsed or not,
// in time linear in their length; everything else is kept.
std::string MaskSecretsInReply(const std::string& reply);

// `text` with every occurrence of each non-empty value of `secrets`, taken in
// order, replaced by "<redacted>": the values a request carried (see
// internal::SentSecrets), which a service may echo in its reply. Occurrences
// are searched in `text` itself, never in a replacement, and one that overlaps
// an occurrence of an earlier secret is left to it; so the result is at most
// ten times as long as `text`, whatever the secrets.
std::string MaskSentSecrets(const std::string& text,
                            const std::vector<std::string>& secrets);

// The most of a service's reply or stream data that one log line carries.
constexpr size_t kMaxLoggedReplyBytes = 2048;

// `text` cut to kMaxLoggedReplyBytes, with " ... (<n> bytes)" (its whole
// length) appended when it was longer. Cut after masking, so that no secret
// is left half shown.
std::string CutForLog(std::string text);

}  // namespace invalidations
}  // namespace quarn

#endif  // QUARN_INVALIDATIONS_SECRET_MASKING_H_
