// Setting flags from outside the code that defines them: typed defaults from
// environment variables, setting one flag from text, flag text and flag files,
// and the command-line entry points that record the process arguments and hand
// them to Abseil's command-line parser.
//
// Every operation finds flags, base flags (commandlineflags.h) and Abseil flags
// alike, by name in Abseil's registry and sets them through Abseil, which
// parses the text with the flag type's parser and runs the flag's validator
// before it stores the value. Errors are written to standard error as lines
// beginning with "ERROR: ".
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
// variable's text parsed as the type (the flag text forms of
// commandlineflags.h; integers take a 0x prefix for base 16).
//
// EnvBool, which runs while a host process loads this library, never ends the
// process: a text that is no boolean is reported on standard error
// ("WARNING: ...") and the default is returned. For the other types a text that
// does not parse is a start-up error: "ERROR: error parsing env variable ..."
// on standard error and exit code 1.
bool EnvBool(const char* name, bool default_value);
int32_t EnvInt32(const char* name, int32_t default_value);
int64_t EnvInt64(const char* name, int64_t default_value);
uint64_t EnvUint64(const char* name, uint64_t default_value);
double EnvDouble(const char* name, double default_value);
// The variable's own text (not copied), or `default_value` when not set.
const char* EnvString(const char* name, const char* default_value);

// Sets the flag `name` from `value` in Abseil's setting `mode`: 0 sets the
// current value (marking the flag modified), 1 does so only when the flag was
// not modified yet (succeeding without change otherwise), 2 sets the default
// and, for an unmodified flag, the current value too. Returns
// "<name> set to <new current value>\n", or the empty text when the name is
// unknown or retired, the mode is none of these, or the value does not parse or
// is refused by the flag's validator (the reason goes to standard error).
std::string SetFlagValueWithMode(absl::string_view name,
                                 absl::string_view value, int mode);
// SetFlagValueWithMode in mode 0.
std::string SetFlagValue(absl::string_view name, absl::string_view value);

// Sets flags from flag text: one flag per line, "--name=value" or "-name=value"
// ("--name" and "--noname" for a bool flag); blank lines and comment lines
// (starting with "#") are ignored. A line that does not start with "-" opens a
// program-name section, blank-separated names: the flag lines after it apply
// only when a name equals the recorded invocation name or its short name (flag
// lines before the first section always apply). The Abseil list flags
// `flagfile` (files read and processed at once, in order), `fromenv` and
// `tryfromenv` (flags read from the variables FLAGS_<name>; missing ones are
// errors only for `fromenv`) and `undefok` (names whose absence is forgiven)
// are honoured. A help or version flag set this way prints its text and ends
// the process, as on the command line. An unknown flag name is reported
// ("ERROR: flag '...' specified in ... does not exist") but is no error of the
// run.
//
// Returns true when no error was collected. Otherwise the errors go to standard
// error and, with `errors_are_fatal`, the process ends with exit code 1;
// without it every flag gets back the value it had before the call and the
// result is false. Flag files that name themselves, directly or through others,
// or that nest deeper than 32 files, are errors of the run. `program_name` is
// not used.
bool ReadFlagsFromText(absl::string_view text, const char* program_name,
                       bool errors_are_fatal);
// ReadFlagsFromText on the contents of the file `path`. A file that cannot be
// read ends the process with exit code 1 after the C library's message for it.
bool ReadFlagsFromFile(const std::string& path, const char* program_name,
                       bool errors_are_fatal);

// Records the process arguments, on the first call only: the invocation name,
// the argument list, the command line (the arguments joined by single blanks)
// and its checksum (the sum of its bytes, modulo 2^32). Also hands argv[0] to
// Abseil as the program's invocation name.
void RecordArguments(int argc, const char* const* argv);
// The recorded arguments; empty until recorded.
const std::vector<std::string>& GetArguments();
// The recorded command line; empty until recorded.
std::string GetCommandLineText();
// The recorded first argument; "UNKNOWN" until recorded.
std::string GetInvocationName();
// The first argument after its last slash, or else after its last backslash.
std::string GetInvocationShortName();
uint32_t GetCommandLineChecksum();

// Command-line entry points: install the base library's usage configuration,
// record the arguments (first call only) and parse the command line with
// Abseil's parser. ParseFlagsOnly and ParseFlags handle the usage flags (help,
// version: print and exit), ParseNonHelpFlags leaves them for later. An
// undefined flag ends the process unless AllowFlagReparsing was called.
//
// ParseFlagsOnly, and the others with `remove_flags`: *argv is advanced so that
// it starts with argv[0] followed by the positional arguments, *argc their
// number; the others return 1. Without `remove_flags`, argv keeps all arguments
// but in the order argv[0], the flag arguments, the positional arguments, and
// the index of the first positional argument is returned.
void ParseFlagsOnly(int* argc, char*** argv);
int ParseFlags(int* argc, char*** argv, bool remove_flags);
int ParseNonHelpFlags(int* argc, char*** argv, bool remove_flags);

// From now on, undefined flags on the command line and unknown names in
// `fromenv`/`tryfromenv` are ignored.
void AllowFlagReparsing();

// Writes `text` to standard error and flushes it; never ends the process.
void ReportFlagError(absl::string_view text);
// printf-style form; the formatted text is cut to 254 characters.
void ReportFlagErrorF(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

}  // namespace quarn::base

#endif  // QUARN_BASE_COMMANDLINEFLAGS_SOURCES_H_
