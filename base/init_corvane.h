// Process start-up for a program built on the base library: its main function
// calls InitCorvane first.
//
//   int main(int argc, char** argv) {
//     quarn::base::InitCorvane(argv[0], &argc, &argv, /*remove_flags=*/true);
//     ...
//   }
//
// The routine records the start time and the main thread, parses the command
// line (commandlineflags_sources.h), completes the logging set-up, runs the
// named start-up steps of type "module" (corvaneinit.h) and logs the start-up
// facts (arguments, process id, directory, build record). --help and
// --version print and end the process.
//
// A library loaded into a host process (the Python module) never calls it;
// only this file's load-time part runs there: its flags and the two named
// steps "command_line_flags_parsing" and "command_line_flags_parsed", which
// other steps can depend on to run before or after flag parsing (requiring
// them outside the routine is a FATAL error).
//
// On this platform the user, group, root-directory and priority changes are
// only reported (verbose level 1), never made.

#ifndef QUARN_BASE_INIT_CORVANE_H_
#define QUARN_BASE_INIT_CORVANE_H_

#include <cstdint>
#include <string>

#include "absl/flags/declare.h"
#include "base/commandlineflags.h"

namespace quarn::base {

QUARN_DECLARE_string(uid);
QUARN_DECLARE_string(gid);
QUARN_DECLARE_int32(nice_priority_level);
// No start-up log lines, and no raw INFO lines, while start-up runs; cleared
// when the routine finishes.
QUARN_DECLARE_bool(silent_init);
QUARN_DECLARE_bool(syslog_on_start);
QUARN_DECLARE_string(data_version);
QUARN_DECLARE_int32(temp_bad_calls_before_init_corvane_returns_action);
QUARN_DECLARE_int32(
    temp_grandfathered_bad_calls_before_init_corvane_returns_action);

// The start-up routine. `usage` (may be empty) becomes Abseil's program usage
// message; the arguments are parsed as ParseNonHelpFlags(argc, argv,
// remove_flags) does. A second call ends the process (FATAL check).
void InitCorvane(const char* usage, int* argc, char*** argv, bool remove_flags);
// The same without the user and root-directory step.
void InitCorvaneWithoutRootChange(const char* usage, int* argc, char*** argv,
                                  bool remove_flags);

// Whether the start-up routine has parsed the command line.
bool CommandLineFlagsParsed();

// Records the calling thread as the main thread and returns its id.
uint32_t RecordMainThread();
// True when no main thread is recorded or the caller is it.
bool IsMainThread();

// The process's current directory; false (leaving `dir` unchanged) when it
// cannot be read.
bool GetCurrentDir(std::string* dir);

// The local start time in ctime form without its newline; empty before the
// routine ran.
std::string StartTimeText();

struct KernelVersion {
  std::string text = "<The kernel version is not available on this platform>";
  int32_t major = -1;
  int32_t minor = -1;
  int32_t revision = -1;
  int32_t patch1 = -1;
  int32_t patch2 = -1;
};
// The record of this platform, read once on first use: no version file is
// read here, so it holds the unavailable text and -1.
const char* KernelVersionString();
// Copies the record's numbers when its major number is not negative.
bool GetKernelVersion(KernelVersion* out);
// The record read from the first line of the file `path` (empty: the
// unavailable record). A file that cannot be opened or read is a FATAL error.
KernelVersion ReadKernelVersion(const std::string& path);
// Parses "... <major>.<minor>[.<revision>] ... [#<patch1>[.<patch2>]]" into
// `out`'s numbers; false when the text holds no such version.
bool ParseKernelVersion(const std::string& text, KernelVersion* out);

// A hook run once at the end of start-up. Set at most once (a second call, or
// a null function, is a FATAL error).
class KelbrinLibPhantomDetectionInit {
 public:
  static void Set(void (*initializer)());
};

// For calls that must wait until start-up has finished (file or remote
// calls): before the routine has finished, logs "<kind>: InitCorvane() has
// not finished yet. ..." at the severity the temp_* flags choose (0 ignore,
// 1 INFO, 2 ERROR, 3 FATAL), naming the running "module" steps and the stack.
// Known early callers (exemption tables) are reported once, at their own
// action.
void ReportCallBeforeInitCorvane(const char* kind);
// The action of the exemption entry for `initializer_name` (in the table of
// `kind`), or -1.
int ExemptionAction(const char* kind, const char* initializer_name);

// True for "", "all", "none", "startup", "executable", "executable-hot" and
// "executable-all".
bool ValidateModeValue(const std::string& value);

namespace internal {
// The start-up state: 0 before the routine, 1 running, 2 finished.
int InitCorvaneStateForTest();
}  // namespace internal

}  // namespace quarn::base

ABSL_DECLARE_FLAG(std::string, chroot);

#endif  // QUARN_BASE_INIT_CORVANE_H_
