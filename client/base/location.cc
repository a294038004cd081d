/*
 * Implements level names, base-name extraction and Location construction. Each constructor stores
 * the site's texts and asks the process-wide logger once for the file's threshold, so a later
 * threshold change does not reach a Location that is already built. ToString joins the base name,
 * line and function for display.
 */
#include "client/base/location.h"

#include <cstring>

#include "client/base/logging.h"

namespace quarn {

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case kFine:
      return "FINE";
    case kInfo:
      return "INFO";
    case kError:
      return "ERROR";
    case kNone:
      return "NONE";
    case kUnassigned:
      return "UNASSIGNED";
  }
  // Reached only for values outside the enum, such as a cast from 5 or -1.
  return "";
}

const char* FileBaseName(const char* path, size_t* stem_length) {
  const char* base = path;
  // The whole path is scanned, so the last separator of either kind wins. A path that ends in a
  // separator yields the empty text at its end.
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\') base = c + 1;
  }
  if (stem_length != nullptr) {
    // The stem ends at the first '.', not the last: for "x.tar.gz" the stem length is 1, and for
    // ".hidden" it is 0.
    const char* dot = std::strchr(base, '.');
    *stem_length =
        dot != nullptr ? static_cast<size_t>(dot - base) : std::strlen(base);
  }
  return base;
}

namespace {

// The threshold for `name`, or kFine when there is no logger (after Cleanup),
// in which case Logger::Get has written the after-Cleanup warning.
LogLevel ThresholdFor(const char* name) {
  Logger* logger = Logger::Get();
  return logger != nullptr ? logger->LevelForFile(name) : kFine;
}

}  // namespace

Location::Location(const char* function, const char* file,
                   const char* file_basename, int32_t line)
    : function(function),
      file(file),
      file_basename(file_basename),
      line(line),
      level(ThresholdFor(file_basename)) {}

Location::Location(const char* function, const char* file, int32_t line)
    : function(function),
      file(file),
      file_basename(FileBaseName(file, nullptr)),
      line(line),
      level(ThresholdFor(file)) {}

std::string Location::ToString() const {
  if (file_basename == nullptr) return std::string();
  std::string text(file_basename);
  text += ':';
  text += std::to_string(line);
  text += ':';
  if (function != nullptr) text += function;
  return text;
}

}  // namespace quarn
