// The base logger: severity-levelled log statements, written to standard error
// as the logging flags allow (logging_flags.h) and handed to log sinks
// (log_sink.h). A FATAL statement prints a banner and a stack dump and aborts.
//
//   LOG(INFO) << "Loaded " << n << " entries";
//   LOG(ERROR).WithPerror() << "open " << path;   // or PLOG(ERROR)
//   LOG(WARNING).ToSinkOnly(&sink) << "kept apart";
//   LOG_IF(INFO, verbose) << "details";
//
// A line on standard error is the prefix (severity letter, month and day,
// local time with microseconds, thread id right-aligned in 7 characters, base
// file name, ':', line and "] "), the text and a newline. Text beyond 15000
// bytes is dropped. errno is the same after a statement as before it.
//
// Checks are in check.h, rate-limited statements in log_every.h, verbose
// statements in vlog_is_on.h.
//
// Thread-safety: any thread may log. A message logged while this thread is
// already flushing one (for instance from inside a sink) is written raw to
// standard error and goes to no sink.
#ifndef QUARN_BASE_LOGGING_H_
#define QUARN_BASE_LOGGING_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "absl/base/attributes.h"
#include "absl/strings/string_view.h"
#include "base/log_severity.h"
#include "base/log_sink.h"

namespace quarn {
namespace base {

// A stream buffer over a fixed span: it keeps what fits and silently drops
// the rest, so the stream stays good.
class SpanStreambuf : public std::streambuf {
 public:
  SpanStreambuf(char* begin, size_t size) { setp(begin, begin + size); }
  // Bytes written so far.
  absl::string_view data() const {
    return absl::string_view(pbase(), static_cast<size_t>(pptr() - pbase()));
  }

 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char* s, std::streamsize n) override;
};

// One log statement: constructed, streamed into, flushed by its destructor.
// The modifiers return the message so that they chain before the text:
// LOG(INFO).NoPrefix() << ...
class LogMessage {
 public:
  // Saves errno and takes the time. `file` must outlive the message (a
  // literal at every site); `severity` is normalised.
  LogMessage(const char* file, int line, int severity);
  // Flushes, then restores the errno saved at construction.
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  // The stream has boolalpha and showbase set.
  std::ostream& stream() { return stream_; }

  template <typename T>
  LogMessage& operator<<(const T& value) {
    stream_ << value;
    return *this;
  }
  // The string's bytes, embedded NULs included.
  LogMessage& operator<<(const std::string& value);
  LogMessage& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    stream_ << manipulator;
    return *this;
  }
  LogMessage& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
    stream_ << manipulator;
    return *this;
  }

  // Replaces file (full and base name) and line.
  LogMessage& AtLocation(const char* file, int line);
  // Replaces the file (full and base name).
  LogMessage& SetFileName(const char* file);
  // Writes the bare text, without prefix.
  LogMessage& NoPrefix();
  // Appends ": <strerror(saved errno)> [<errno>]" at flush.
  LogMessage& WithPerror();
  // -1 stays -1 (not verbose), other negative values become 0.
  LogMessage& WithVerbosity(int verbosity);
  // Also sends the message to `sink`, which must outlive the message.
  LogMessage& ToSinkAlso(LogSink* sink);
  // Sends the message to `sink` only: not to standard error, not to the
  // registered sinks.
  LogMessage& ToSinkOnly(LogSink* sink);
  // ToSinkAlso when `also`, else ToSinkOnly; a null sink is not added (with
  // also false the message then goes nowhere).
  LogMessage& OutputToSink(LogSink* sink, bool also);
  // A FATAL message then ends the process with exit code 1 and no banner.
  LogMessage& SetFailQuietly();

  // Writes and sends the message once; later calls do nothing. Does not
  // return for a FATAL message while DieOnFatal() is on.
  void Flush();

  // Parts of Flush on their own, for callers that do their own writing:
  // stores the crash reason (first FATAL message only) ...
  void SaveCrashReason();
  // ... and additionally sends to the sinks and handles FATAL.
  void SendToSinksAndHandleFatal();

  // The entry as the sinks will see it; its text is empty before Flush.
  const LogEntry& entry() const;

 protected:
  // For the check messages: writes "Check failed: ", `condition` and a blank.
  LogMessage(const char* file, int line, int severity,
             absl::string_view condition);

 private:
  struct Data;

  void Init(const char* file, int line, int severity);
  void AppendPerror();
  void SendToSinks();
  void HandleFatal();

  int saved_errno_;
  std::unique_ptr<Data> data_;
  std::ostream stream_;
};

// A FATAL message; its destructor flushes and then aborts, even when
// DieOnFatal() is off.
class FatalLogMessage : public LogMessage {
 public:
  FatalLogMessage(const char* file, int line);
  // A failed check: "Check failed: " + condition + " " before the text.
  FatalLogMessage(const char* file, int line, absl::string_view condition);
  ABSL_ATTRIBUTE_NORETURN ~FatalLogMessage();
};

// A FATAL message that ends the process with exit code 1 (no exit handlers)
// and no banner or stack dump.
class QuietFatalLogMessage : public LogMessage {
 public:
  QuietFatalLogMessage(const char* file, int line);
  QuietFatalLogMessage(const char* file, int line, absl::string_view condition);
  ABSL_ATTRIBUTE_NORETURN ~QuietFatalLogMessage();
};

// Registers a sink for every later message; the same sink may be added twice
// and then receives each entry twice. `sink` must stay alive until removed.
void AddLogSink(LogSink* sink);
// Removes the first registration of `sink`; an absent sink is ignored.
void RemoveLogSink(LogSink* sink);

// Messages and bytes written to standard error, per normalised severity.
int GetLogMessageCount(int severity);
int GetLogByteCount(int severity);

// The line prefix of `entry` for `thread_id` (empty when `log_prefix` is off,
// the entry has its prefix off or its line is -1).
std::string FormatLogPrefix(const LogEntry& entry, uint32_t thread_id);
// The prefix for the calling thread followed by the entry's text.
std::string FormatLogLine(const LogEntry& entry);
// The id of the calling thread (the kernel's thread id).
uint32_t CurrentThreadId();

// Candidate directories for log files that exist: $TMPDIR (else /tmp/), then
// /tmp/ and /var/tmp/, in this order. Replaces the contents of `out`.
void GetLoggingDirectories(std::vector<std::string>* out);

// Writes the bytes to standard error (there is no debugger output here).
void WriteToStderrAndDebugger(const char* data, size_t size);
// Writes the first FATAL message's text (the crash reason), if any.
void DumpCrashReason();

// When off, FATAL messages (other than FatalLogMessage and
// QuietFatalLogMessage) return to the caller. On at start.
void SetDieOnFatal(bool die);
bool DieOnFatal();

// Marks logging initialised and returns a callback for its caller to run
// after start-up (empty: there is nothing to run).
std::function<void()> InitLogging();
bool LoggingInitialized();

// The ERROR line "enum_cast error for value <value>".
void LogEnumCastError(int64_t value);

namespace internal {
// The crash reason as stored (for tests).
absl::string_view CrashReasonForTest();
}  // namespace internal

}  // namespace base
}  // namespace quarn

#define QUARN_BASE_LOG_MESSAGE_INFO(file, line) \
  ::quarn::base::LogMessage(file, line, ::quarn::base::INFO)
#define QUARN_BASE_LOG_MESSAGE_WARNING(file, line) \
  ::quarn::base::LogMessage(file, line, ::quarn::base::WARNING)
#define QUARN_BASE_LOG_MESSAGE_ERROR(file, line) \
  ::quarn::base::LogMessage(file, line, ::quarn::base::ERROR)
#define QUARN_BASE_LOG_MESSAGE_FATAL(file, line) \
  ::quarn::base::FatalLogMessage(file, line)
#define QUARN_BASE_LOG_MESSAGE_QFATAL(file, line) \
  ::quarn::base::QuietFatalLogMessage(file, line)

// LOG(INFO), LOG(WARNING), LOG(ERROR), LOG(FATAL), LOG(QFATAL).
#define LOG(severity) QUARN_BASE_LOG_MESSAGE_##severity(__FILE__, __LINE__)
// The text followed by ": <errno text> [<errno>]".
#define PLOG(severity) LOG(severity).WithPerror()

// Evaluates the streamed operands only when `condition` holds.
#define QUARN_BASE_IF_OR_SKIP(condition) \
  switch (0)                             \
  case 0:                                \
  default:                               \
    if (!(condition)) {                  \
    } else  // NOLINT
#define LOG_IF(severity, condition) \
  QUARN_BASE_IF_OR_SKIP(condition) LOG(severity)
#define PLOG_IF(severity, condition) \
  QUARN_BASE_IF_OR_SKIP(condition) PLOG(severity)

#endif  // QUARN_BASE_LOGGING_H_
