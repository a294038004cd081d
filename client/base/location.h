// Code locations and log severities.
//
// Every log line, failed check and posted closure carries a `Location`: the
// function, file and line that produced it, plus the log threshold the logger
// held for that file when the location was built. Sites build their `Location`
// once (see logging.h) so a disabled line costs one integer comparison.
//
//   static const quarn::Location site(__func__, __FILE__,
//                                     quarn::FileBaseName(__FILE__, nullptr),
//                                     __LINE__);
//   site.ToString();  // "push_notification_manager.cc:113:Start"
#ifndef QUARN_CLIENT_BASE_LOCATION_H_
#define QUARN_CLIENT_BASE_LOCATION_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarn {

// A line's severity, or a threshold. Stored and passed as 32 bits.
enum LogLevel : int32_t {
  kFine = 0,        // detail lines
  kInfo = 1,        // normal progress; the default threshold
  kError = 2,       // failures and failed checks
  kNone = 3,        // as a threshold: the file logs nothing
  kUnassigned = 4,  // GetLogLevel() when there is no logger
};

// "FINE", "INFO", "ERROR", "NONE", "UNASSIGNED" for 0..4, "" for anything else.
const char* LogLevelName(LogLevel level);

// The text after the last '/' or '\\' of `path` (`path` itself when it has
// neither). When `stem_length` is not null it receives the length of that base
// name up to its first '.' (its whole length when it has none). REQUIRES:
// `path` is not null.
const char* FileBaseName(const char* path, size_t* stem_length);

// A plain value: freely copied, owns nothing. The three texts must be static.
struct Location {
  // Stores the values and sets `level` to the logger's threshold for
  // `file_basename`. After Instrumentation::Cleanup (no logger) it writes the
  // after-Cleanup warning to standard error and sets `level` to kFine.
  Location(const char* function, const char* file, const char* file_basename,
           int32_t line);
  // As above with the base name derived from `file`; the threshold is looked up
  // for the whole `file` text.
  Location(const char* function, const char* file, int32_t line);

  // "<file_basename>:<line>:<function>", or "" when `file_basename` is null.
  std::string ToString() const;

  const char* function;
  const char* file;
  const char* file_basename;
  int32_t line;
  LogLevel level;
};

}  // namespace quarn

#endif  // QUARN_CLIENT_BASE_LOCATION_H_
