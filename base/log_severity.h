// Severities of the base logger.
//
// A severity is a plain int: INFO 0, WARNING 1, ERROR 2, FATAL 3. Values
// outside that range are accepted everywhere and normalised where a message is
// built (below 0 becomes INFO, above 3 becomes ERROR).
#ifndef QUARN_BASE_LOG_SEVERITY_H_
#define QUARN_BASE_LOG_SEVERITY_H_

namespace quarn {
namespace base {

constexpr int INFO = 0;
constexpr int WARNING = 1;
constexpr int ERROR = 2;
constexpr int FATAL = 3;
constexpr int NUM_SEVERITIES = 4;

// "INFO", "WARNING", "ERROR", "FATAL"; "UNKNOWN" for any other value.
inline const char* LogSeverityName(int severity) {
  switch (severity) {
    case INFO:
      return "INFO";
    case WARNING:
      return "WARNING";
    case ERROR:
      return "ERROR";
    case FATAL:
      return "FATAL";
    default:
      return "UNKNOWN";
  }
}

// Below INFO becomes INFO, above FATAL becomes ERROR (not FATAL: an
// out-of-range value must never end the process).
constexpr int NormalizeSeverity(int severity) {
  return severity < INFO ? INFO : severity > FATAL ? ERROR : severity;
}

}  // namespace base
}  // namespace quarn

#endif  // QUARN_BASE_LOG_SEVERITY_H_
