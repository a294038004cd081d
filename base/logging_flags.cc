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
#include "absl/flags/marshalling.h"
#include "base/logging.h"
#include "base/raw_logging.h"
#include "google/protobuf/stubs/logging.h"

ABSL_FLAG(int32_t, minloglevel, 0,
          "Messages logged at a lower level than this don't actually get "
          "logged anywhere");

namespace quarn {
namespace base {

namespace internal {

bool EnvBoolOrDefault(const char* name, bool default_value) {
  const char* text = getenv(name);
  if (text == nullptr) return default_value;
  bool value = default_value;
  std::string error;
  if (absl::ParseFlag(text, &value, &error)) return value;
  // The host process (a Python interpreter importing the module) must not end
  // over a mistyped variable: report it and keep the default.
  fprintf(stderr,
          "ERROR: error parsing env variable '%s' with value '%s'%s%s; "
          "using the default %s\n",
          name, text, error.empty() ? "" : "; ", error.c_str(),
          default_value ? "true" : "false");
  fflush(stderr);
  return default_value;
}

}  // namespace internal

bool FLAGS_logtostderr = internal::EnvBoolOrDefault("CORVANE_LOGTOSTDERR", true);
bool FLAGS_logtostderr_default = FLAGS_logtostderr;
bool FLAGS_alsologtostderr =
    internal::EnvBoolOrDefault("CORVANE_ALSOLOGTOSTDERR", false);
bool FLAGS_alsologtostderr_default = FLAGS_alsologtostderr;
int32_t FLAGS_stderrthreshold = 2;
int32_t FLAGS_stderrthreshold_default = 2;
std::string FLAGS_log_link;
std::string FLAGS_log_link_default;
int32_t FLAGS_logbuflevel = 0;
int32_t FLAGS_logbuflevel_default = 0;
bool FLAGS_threaded_logging = true;
bool FLAGS_threaded_logging_default = true;
bool FLAGS_log_prefix = true;
bool FLAGS_log_prefix_default = true;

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
