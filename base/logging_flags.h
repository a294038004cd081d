// The flags of the base logger.
//
// Each base flag is a pair of process-wide variables (current value and
// default); code reads the current value directly. `minloglevel` is an Abseil
// flag and is read through absl::GetFlag on every message.
//
// At load time the logger's initialisation also reads CORVANE_LOGTOSTDERR and
// CORVANE_ALSOLOGTOSTDERR as booleans (EnvBool) for the defaults of
// `logtostderr` (true when unset) and `alsologtostderr` (false when unset); a
// value that does not read as a boolean keeps that default and writes one
// line to standard error: it never ends the host process.
#ifndef QUARN_BASE_LOGGING_FLAGS_H_
#define QUARN_BASE_LOGGING_FLAGS_H_

#include <cstdint>
#include <string>

#include "absl/flags/declare.h"
#include "base/commandlineflags.h"

namespace quarn {
namespace base {

// Messages go to standard error (there are no log files on this platform).
QUARN_DECLARE_bool(logtostderr);
// Messages also go to standard error.
QUARN_DECLARE_bool(alsologtostderr);
// Messages at or above this severity always go to standard error.
QUARN_DECLARE_int32(stderrthreshold);
// Prepend the line prefix.
QUARN_DECLARE_bool(log_prefix);
// Defined, listed and settable, read by nothing.
QUARN_DECLARE_string(log_link);
QUARN_DECLARE_int32(logbuflevel);
QUARN_DECLARE_bool(threaded_logging);

}  // namespace base
}  // namespace quarn

// Messages below this severity produce no output of any kind. Abseil flags
// live in the global namespace.
ABSL_DECLARE_FLAG(int32_t, minloglevel);

#endif  // QUARN_BASE_LOGGING_FLAGS_H_
