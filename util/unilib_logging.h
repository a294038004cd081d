// Log and check statements of the UTF-8 utilities: LOG(ERROR), CHECK(c) and
// CHECK_GE(a, b), each streamable.
//
// A stand-in until the base logger (base/logging.h, base/check.h) is in the
// tree: it writes the same line shape to standard error and aborts on a failed
// check. Switching means replacing this header's body by those two includes.
#ifndef QUARN_UTIL_UNILIB_LOGGING_H_
#define QUARN_UTIL_UNILIB_LOGGING_H_

#include <cstdlib>
#include <iostream>
#include <sstream>

namespace quarn {
namespace unilib_internal {

class LogLine {
 public:
  LogLine(const char* file, int line, const char* severity, bool fatal)
      : fatal_(fatal) {
    const char* base = file;
    for (const char* p = file; *p != '\0'; ++p) {
      if (*p == '/') base = p + 1;
    }
    stream_ << severity << ' ' << base << ':' << line << "] ";
  }
  ~LogLine() {
    stream_ << '\n';
    std::cerr << stream_.str() << std::flush;
    if (fatal_) std::abort();
  }
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;
  std::ostream& stream() { return stream_; }

 private:
  std::ostringstream stream_;
  bool fatal_;
};

// Makes `cond ? (void)0 : Voidify() & stream` well-typed.
struct Voidify {
  void operator&(std::ostream&) {}
};

}  // namespace unilib_internal
}  // namespace quarn

#define LOG(severity) \
  ::quarn::unilib_internal::LogLine(__FILE__, __LINE__, #severity, false).stream()
#define CHECK(condition)                                                  \
  (condition) ? (void)0                                                   \
              : ::quarn::unilib_internal::Voidify() &                     \
                    ::quarn::unilib_internal::LogLine(__FILE__, __LINE__, \
                                                      "FATAL", true)      \
                            .stream()                                     \
                        << "Check failed: " #condition " "
#define CHECK_GE(a, b)                                                      \
  ((a) >= (b)) ? (void)0                                                    \
               : ::quarn::unilib_internal::Voidify() &                      \
                     ::quarn::unilib_internal::LogLine(__FILE__, __LINE__,  \
                                                       "FATAL", true)       \
                             .stream()                                      \
                         << "Check failed: " #a " >= " #b " (" << (a)       \
                         << " vs. " << (b) << ") "

#endif  // QUARN_UTIL_UNILIB_LOGGING_H_
