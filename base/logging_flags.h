// The flags of the base logger.
//
// Each base flag is a pair of process-wide variables (current value and
// default); code reads the current value directly. `minloglevel` is an Abseil
// flag and is read through absl::GetFlag on every message.
//
// At load time the logger's initialisation also reads CORVANE_LOGTOSTDERR and
// CORVANE_ALSOLOGTOSTDERR as booleans for the defaults of `logtostderr` and
// `alsologtostderr`; a value that does not read as a boolean keeps the built-in
// default and writes one line to standard error (it never ends the process).
#ifndef QUARN_BASE_LOGGING_FLAGS_H_
#define QUARN_BASE_LOGGING_FLAGS_H_

#include <cstdint>
#include <string>

#include "absl/flags/declare.h"

namespace quarn {
namespace base {

// Messages go to standard error (there are no log files on this platform).
extern bool FLAGS_logtostderr;
extern bool FLAGS_logtostderr_default;
// Messages also go to standard error.
extern bool FLAGS_alsologtostderr;
extern bool FLAGS_alsologtostderr_default;
// Messages at or above this severity always go to standard error.
extern int32_t FLAGS_stderrthreshold;
extern int32_t FLAGS_stderrthreshold_default;
// Prepend the line prefix.
extern bool FLAGS_log_prefix;
extern bool FLAGS_log_prefix_default;
// Defined, listed and settable, read by nothing.
extern std::string FLAGS_log_link;
extern std::string FLAGS_log_link_default;
extern int32_t FLAGS_logbuflevel;
extern int32_t FLAGS_logbuflevel_default;
extern bool FLAGS_threaded_logging;
extern bool FLAGS_threaded_logging_default;

namespace internal {
// Reads `name` as a boolean the way flag text is read (absl::ParseFlag):
// unset gives `default_value`; a value that does not parse writes an
// "ERROR: error parsing env variable ..." line to standard error and also
// gives `default_value`.
bool EnvBoolOrDefault(const char* name, bool default_value);
}  // namespace internal

}  // namespace base
}  // namespace quarn

// Messages below this severity produce no output of any kind. Abseil flags
// live in the global namespace.
ABSL_DECLARE_FLAG(int32_t, minloglevel);

#endif  // QUARN_BASE_LOGGING_FLAGS_H_
