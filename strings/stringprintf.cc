/*
 * Formats printf-style text with vsnprintf, then appends it, assigns it or returns it. Each of the
 * three variadic functions starts a va_list and passes it to StringAppendFormatV, which does all
 * the work. A result shorter than 1024 bytes is copied from a stack buffer. A longer one is
 * formatted a second time, straight into the grown string.
 */
#include "strings/stringprintf.h"

#include <cstdio>

namespace quarn {

void StringAppendFormatV(std::string* dst, const char* format, va_list ap) {
  char space[1024];
  va_list copy;
  // Every vsnprintf call gets its own va_copy, so `ap` stays unconsumed for the later passes.
  va_copy(copy, ap);
  int n = vsnprintf(space, sizeof(space), format, copy);
  va_end(copy);
  if (n >= 0 && n < static_cast<int>(sizeof(space))) {
    dst->append(space, static_cast<size_t>(n));
    return;
  }
  if (n < 0) {
    // Some C libraries report truncation as -1: ask for the needed size.
    va_copy(copy, ap);
    n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) return;
  }
  const size_t old_size = dst->size();
  // The extra byte holds the NUL that vsnprintf writes. For example, n = 1500 grows `dst` by 1501
  // bytes, and the string is then trimmed back to 1500.
  const size_t room = static_cast<size_t>(n) + 1;
  dst->resize(old_size + room);
  va_copy(copy, ap);
  int written = vsnprintf(&(*dst)[old_size], room, format, copy);
  va_end(copy);
  if (written >= 0 && written <= n) {
    dst->resize(old_size + static_cast<size_t>(written));
  } else {
    dst->resize(old_size);
  }
}

std::string StringFormat(const char* format, ...) {
  std::string result;
  va_list ap;
  va_start(ap, format);
  StringAppendFormatV(&result, format, ap);
  va_end(ap);
  return result;
}

const std::string& StringAssignFormat(std::string* dst, const char* format,
                                      ...) {
  dst->clear();
  va_list ap;
  va_start(ap, format);
  StringAppendFormatV(dst, format, ap);
  va_end(ap);
  return *dst;
}

void StringAppendFormat(std::string* dst, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  StringAppendFormatV(dst, format, ap);
  va_end(ap);
}

}  // namespace quarn
