// The logger's flags, the environment defaults of the two standard-error
// flags, and the hooks through which Abseil's and protobuf's own logging reach
// the base logger. All of it is set up at load time.
#include "base/logging_flags.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "absl/base/internal/raw_logging.h"
#include "absl/base/log_severity.h"
#include "absl/flags/flag.h"
#include "base/commandlineflags_sources.h"
#include "base/logging.h"
#include "base/raw_logging.h"
#include "google/protobuf/stubs/logging.h"

namespace quarn {
namespace base {

QUARN_DEFINE_bool(logtostderr, EnvBool("CORVANE_LOGTOSTDERR", true),
                  "log messages go to stderr instead of logfiles");
QUARN_DEFINE_bool(alsologtostderr, EnvBool("CORVANE_ALSOLOGTOSTDERR", false),
                  "log messages go to stderr in addition to logfiles");
QUARN_DEFINE_int32(stderrthreshold, 2,
                   "log messages at or above this level are copied to stderr "
                   "in addition to logfiles.  This flag obsoletes "
                   "--alsologtostderr.  ");

}  // namespace base
}  // namespace quarn

// An Abseil flag, read through Abseil on every message.
ABSL_FLAG(int32_t, minloglevel, 0,
          "Messages logged at a lower level than this don't actually get "
          "logged anywhere");

namespace quarn {
namespace base {

QUARN_DEFINE_string(log_link, "",
                    "Put additional links to the log files in this directory. "
                    "Has limited applicability on non-prod platforms.");
QUARN_DEFINE_int32(logbuflevel, 0,
                   "Buffer log messages logged at this level or lower (-1 "
                   "means don't buffer; 0 means buffer INFO only; ...). Has "
                   "limited applicability on non-prod platforms.");
QUARN_DEFINE_bool(
    threaded_logging, true,
    "Move logging into separate thread so that application threads do not "
    "get stuck on slow or busy disks. By default this does not enable "
    "threaded logging for severities above WARNING level. The  flag "
    "-logbuflevel can be used to enable it for those levels as well. Has no "
    "effect unless //thread has been linked into binary. Has limited "
    "applicability on non-prod platforms.");
QUARN_DEFINE_bool(log_prefix, true,
                  "Prepend the log prefix to the start of each log line");

namespace {

// Abseil's internal log lines become base-logger lines with Abseil's own file
// and line in the prefix.
void LogInternalMessage(absl::LogSeverity severity, const char* file, int line,
                        const std::string& message) {
  LogMessage(__FILE__, __LINE__, static_cast<int>(severity))
          .AtLocation(file, line)
      << message;
}

// Protobuf's log lines (parse errors, FATAL checks of the runtime) take the
// same road. A FATAL one ends the process here, with the logger's banner.
void ProtobufLogHandler(google::protobuf::LogLevel level, const char* file,
                        int line, const std::string& message) {
  LogMessage(file, line, static_cast<int>(level)) << message;
}

struct InstallHooks {
  InstallHooks() {
    absl::raw_logging_internal::RegisterInternalLogFunction(
        &LogInternalMessage);
    absl::raw_logging_internal::RegisterLogFilterAndPrefixHook(
        &RawLogPrefixHook);
    absl::raw_logging_internal::RegisterAbortHook(&RawLogAbortHook);
    google::protobuf::SetLogHandler(&ProtobufLogHandler);
  }
};
const InstallHooks install_hooks;

}  // namespace

}  // namespace base
}  // namespace quarn
