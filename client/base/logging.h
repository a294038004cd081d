// The runtime logger: per-file thresholds, printf-style lines with a
// "[thread] file:line:function " prefix, secret redaction, and delivery to the
// host's InstrumentationProvider (or standard error while there is none).
//
// Log through the site macros; they build the site's Location once and evaluate
// the arguments only when the line is enabled:
//
//   QUARN_LOG_INFO("Connected to %s", host.c_str());
//   QUARN_LOG_FINE("KPM token = %s", masked.c_str());
//
// Thread-safety: any thread may log. The mutex guards only the thresholds;
// formatting, redaction and the provider's Log run without it.
// Instrumentation::Initialize and Instrumentation::Cleanup (instrumentation.h)
// must not race with logging.
#ifndef QUARN_CLIENT_BASE_LOGGING_H_
#define QUARN_CLIENT_BASE_LOGGING_H_

#include <atomic>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/base/location.h"

namespace quarn {

class InstrumentationProvider;

// The single process-wide logger. Created on the first use of the logging
// machinery, destroyed by Instrumentation::Cleanup, re-created by
// Instrumentation::Initialize.
class Logger {
 public:
  // The logger, or null after Instrumentation::Cleanup; in that case it first
  // writes "WARNING: Quarn logger is being used after Cleanup!" to standard
  // error.
  static Logger* Get();

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;
  ~Logger();

  // Default threshold (kInfo at creation).
  void SetLevel(LogLevel level);
  // Read without the mutex.
  LogLevel GetLevel() const;
  // Appends {glob, level} to the per-file list; an entry with the same glob
  // stays.
  void SetFileLevel(const std::string& glob, LogLevel level);
  // Removes every entry whose glob equals `glob` exactly.
  void RemoveFileLevel(const std::string& glob);
  // The threshold for a file name: the default, overridden by the last per-file
  // entry whose glob matches the name's stem (the text before its first '.'). A
  // null name gets the default.
  LogLevel LevelForFile(const char* name);

  // Formats, redacts and delivers one line. Tests no threshold. `site` may be
  // null.
  void Emit(LogLevel severity, const Location* site, const char* format,
            va_list args);

  // The sink is held weakly: the logger never keeps the provider alive.
  // REQUIRES: no other thread logs meanwhile (Instrumentation::Initialize's
  // contract); Emit reads the sink without a lock.
  void SetSink(std::weak_ptr<InstrumentationProvider> sink);

 private:
  friend class Instrumentation;
  Logger();

  // The process-wide holder cell, which owns at most one Logger. The first call
  // creates the cell and the first Logger in it, once (later calls never do
  // again, so after Instrumentation::Cleanup only Instrumentation::Initialize
  // refills it).
  static std::unique_ptr<Logger>& EnsureLoggerCreated();

  std::weak_ptr<InstrumentationProvider> sink_;
  std::mutex mutex_;
  // Written under mutex_, read without it by GetLevel.
  std::atomic<LogLevel> default_level_{kInfo};
  std::vector<std::pair<std::string, LogLevel>> file_levels_;  // under mutex_
};

// The entry of every log site: Logger::Get() and, when there is a logger, Emit.
void LogFormatted(LogLevel severity, const Location* site, const char* format,
                  ...) __attribute__((format(printf, 3, 4)));
void LogFormattedV(LogLevel severity, const Location* site, const char* format,
                   va_list args);

// Process-wide forms of the Logger's level operations; each does nothing (apart
// from the after-Cleanup warning) when there is no logger.
void SetLogLevel(LogLevel level);
void SetFileLogLevel(const std::string& glob, LogLevel level);
void RemoveFileLogLevel(const std::string& glob);
// kUnassigned when there is no logger.
LogLevel GetLogLevel();

namespace internal {

// Case-sensitive glob match of `pattern` ('*' any run, '?' one character)
// against `name`, on counted texts.
bool MatchesGlob(const char* pattern, size_t pattern_length, const char* name,
                 size_t name_length);

}  // namespace internal
}  // namespace quarn

// Builds the enclosing site's static Location (once, thread-safely).
#define QUARN_SITE_LOCATION_(var)     \
  static const ::quarn::Location var( \
      __func__, __FILE__, ::quarn::FileBaseName(__FILE__, nullptr), __LINE__)

// Logs a printf-style line at `severity` when the site's threshold admits it.
#define QUARN_LOG(severity, ...)                                        \
  do {                                                                  \
    QUARN_SITE_LOCATION_(quarn_log_site_);                              \
    if (quarn_log_site_.level <= (severity)) {                          \
      ::quarn::LogFormatted((severity), &quarn_log_site_, __VA_ARGS__); \
    }                                                                   \
  } while (false)

#define QUARN_LOG_FINE(...) QUARN_LOG(::quarn::kFine, __VA_ARGS__)
#define QUARN_LOG_INFO(...) QUARN_LOG(::quarn::kInfo, __VA_ARGS__)
#define QUARN_LOG_ERROR(...) QUARN_LOG(::quarn::kError, __VA_ARGS__)

#endif  // QUARN_CLIENT_BASE_LOGGING_H_
