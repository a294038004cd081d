// printf-style formatting into std::string.
//
//   std::string s = quarn::StringFormat("%d files in %s", n, dir.c_str());
//   quarn::StringAppendFormat(&s, " (%.1f%%)", ratio * 100);
//
// The format and its arguments follow the C library's vsnprintf. A format
// that vsnprintf rejects (an encoding error) appends nothing.
#ifndef QUARN_STRINGS_STRINGPRINTF_H_
#define QUARN_STRINGS_STRINGPRINTF_H_

#include <cstdarg>
#include <string>

#define QUARN_PRINTF_ATTRIBUTE(format_index, first_arg) \
  __attribute__((__format__(__printf__, format_index, first_arg)))

namespace quarn {

// Appends the formatted text to `*dst`. Short results are formatted once
// through a stack buffer; longer ones are formatted straight into `*dst`.
// REQUIRES: `dst` and `format` are not null.
void StringAppendFormatV(std::string* dst, const char* format, va_list ap);

// Returns the formatted text.
std::string StringFormat(const char* format, ...) QUARN_PRINTF_ATTRIBUTE(1, 2);

// Replaces `*dst` with the formatted text and returns it.
const std::string& StringAssignFormat(std::string* dst, const char* format, ...)
    QUARN_PRINTF_ATTRIBUTE(2, 3);

// Appends the formatted text to `*dst`.
void StringAppendFormat(std::string* dst, const char* format, ...)
    QUARN_PRINTF_ATTRIBUTE(2, 3);

}  // namespace quarn

#endif  // QUARN_STRINGS_STRINGPRINTF_H_
