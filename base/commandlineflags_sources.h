// Setting flags from outside the code that defines them: typed defaults from
// environment variables, setting one flag from text, flag text and flag files,
// and the command-line entry points that record the process arguments and hand
// them to Abseil's command-line parser.
//
// Every operation finds flags, base flags (commandlineflags.h) and Abseil flags
// alike, by name in Abseil's registry and sets them through Abseil, which parses
// the text with the flag type's parser and runs the flag's validator before it
// stores the value. Errors are written to standard error as lines beginning
// with "ERROR: ".
//
// Thread-safety: the Env* functions may be called from any thread and from
// static initializers. Recording arguments and processing flag text are
// start-up work for one thread.

#ifndef QUARN_BASE_COMMANDLINEFLAGS_SOURCES_H_
#define QUARN_BASE_COMMANDLINEFLAGS_SOURCES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace quarn::base {

// Environment defaults for the defining code of a flag:
//   QUARN_DEFINE_bool(logtostderr, EnvBool("CORVANE_LOGTOSTDERR", true), ...);
// Each returns `default_value` when the variable is not set, and otherwise the
// variable's text parsed as the type (the flag text forms of commandlineflags.h;
// integers take a 0x prefix for base 16).
//
// EnvBool, which runs while a host process loads this library, never ends the
// process: a text that is no boolean is reported on standard error
// ("WARNING: ...") and the default is returned. For the other types a text that
// does not parse is a start-up error: "ERROR: error parsing env variable ..." on
// standard error and exit code 1.
bool EnvBool(const char* name, bool default_value);
int32_t EnvInt32(const char* name, int32_t default_value);
int64_t EnvInt64(const char* name, int64_t default_value);
uint64_t EnvUint64(const char* name, uint64_t default_value);
double EnvDouble(const char* name, double default_value);
// The variable's own text (not copied), or `default_value` when not set.
const char* EnvString(const char* name, const char* default_value);

// Writes `text` to standard error and flushes it; never ends the process.
void ReportFlagError(absl::string_view text);
// printf-style form; the formatted text is cut to 254 characters.
void ReportFlagErrorF(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

}  // namespace quarn::base

#endif  // QUARN_BASE_COMMANDLINEFLAGS_SOURCES_H_
