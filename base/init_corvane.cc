/*
 * Runs the process start-up routine once per process and keeps the facts later code asks about:
 * whether flags are parsed, which thread is the main one, the start time and the kernel version.
 * InitCorvaneImpl moves a state guarded by init_lock from before, to running, to finished. In
 * between it requires the command_line_flags_parsing step, parses flags, sets up logging and
 * handles --help and --version, requires the command_line_flags_parsed step, logs start-up facts
 * and runs the "module" initializers. ReportCallBeforeInitCorvane reads that state to report calls
 * made too early, and lets known early callers through exemption tables that each act once.
 */
#include "base/init_corvane.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <iostream>
#include <mutex>
#include <set>
#include <string>

#include "absl/base/const_init.h"
#include "absl/base/internal/spinlock.h"
#include "absl/debugging/symbolize.h"
#include "absl/flags/flag.h"
#include "absl/flags/internal/usage.h"
#include "absl/flags/usage.h"
#include "absl/synchronization/mutex.h"
#include "base/buildinfo.h"
#include "base/check.h"
#include "base/commandlineflags_sources.h"
#include "base/corvaneinit.h"
#include "base/examine_stack.h"
#include "base/logging.h"
#include "base/raw_logging.h"
#include "base/vlog_is_on.h"

namespace quarn::base {

QUARN_DEFINE_string(
    uid, "", "If root, switch to this user id (or empty-string not to switch)");
// The default "=uid" is a marker: RootAndUserStep replaces it with the value of --uid. An empty
// --gid skips the group step altogether.
QUARN_DEFINE_string(
    gid, "=uid",
    "If root, switch to this group id (matches --uid unless overridden)");

}  // namespace quarn::base

// Defined outside the namespace with ABSL_FLAG, so it is read through absl::GetFlag rather than as
// a FLAGS_ variable.
ABSL_FLAG(std::string, chroot, "",
          "If root, chroot to this directory.  If \"env\", use (and erase) env "
          "var $CHROOT instead.");

namespace quarn::base {

QUARN_DEFINE_int32(nice_priority_level, 0,
                   "Nice priority level of the program");
// InitCorvaneImpl sets this back to false after the module initializers run, so it silences only
// the start-up logs.
QUARN_DEFINE_bool(silent_init, false, "No log message on initialization");
QUARN_DEFINE_bool(syslog_on_start, true,
                  "syslog() on program start-up.  We collect these logs to "
                  "identify used (vs obsolete) binaries");
QUARN_DEFINE_string(data_version, "", "Data version of the server");
// Used for calls that match no exemption. Any value other than 0, 1 or 2 reaches the LOG(FATAL)
// branch of ReportCallBeforeInitCorvane.
QUARN_DEFINE_int32(
    temp_bad_calls_before_init_corvane_returns_action, 3,
    "behaviour on an illegal call before InitCorvane() returns.  0=ignore; "
    "1=INFO log; 2=ERROR log; 3=FATAL.  This flag may be removed at will, and "
    "the behaviour will be FATAL.  Please do not count on the flag continuing "
    "to exist; instead fix your code not to make illegal calls before "
    "InitCorvane() returns.");
// Applies only to the first matching call of each exemption row. With -1, that row's own action is
// used.
QUARN_DEFINE_int32(
    temp_grandfathered_bad_calls_before_init_corvane_returns_action, -1,
    "behaviour on an illegal, but temporarily permitted calls before "
    "InitCorvane() returns.  -1 is default for the whitelist entry.  0=ignore; "
    "1=INFO log; 2=ERROR log; 3=FATAL.  This flag may be removed at will, and "
    "the behaviour will be FATAL.  Please do not count on the flag continuing "
    "to exist; instead fix your code not to make illegal calls before "
    "InitCorvane() returns.");

namespace {

// The state only moves forward. InitCorvaneImpl CHECKs that it found the first value, so a second
// call dies even while the first is still running.
constexpr int BEFORE_INIT_CORVANE = 0;
constexpr int INIT_CORVANE_RUNNING = 1;
constexpr int INIT_CORVANE_FINISHED = 2;

// Guards the start-up state and the phantom-detection hook.
ABSL_CONST_INIT absl::base_internal::SpinLock init_lock(
    absl::kConstInit, absl::base_internal::SCHEDULE_KERNEL_ONLY);
int init_corvane_state = BEFORE_INIT_CORVANE;
// Installed once through KelbrinLibPhantomDetectionInit::Set. It is read once, at the moment the
// state becomes finished.
void (*phantom_detection_hook)() = nullptr;

// Set right after ParseNonHelpFlags, before logging is set up and before usage flags are handled.
std::atomic<bool> flags_parsed{false};
// Until this is set, IsMainThread answers true on every thread.
std::atomic<bool> main_thread_recorded{false};
std::atomic<uint32_t> main_thread_id{0};
// The ctime text of the start, without its line feed. It stays empty until InitCorvaneImpl fills
// it.
char start_time[64] = "";

// True only while the routine requires the matching step.
bool doing_command_line_flags_parsing = false;
bool after_command_line_flags_parsing = false;

// The handler that was in force when InitCorvaneImpl installed ChainedTerminateHandler.
void (*previous_terminate_handler)() = nullptr;

// Runs the earlier handler first, then aborts in case that handler returns.
void ChainedTerminateHandler() {
  if (previous_terminate_handler != nullptr) previous_terminate_handler();
  std::abort();
}

// Registered with atexit. At exit it blocks until no thread holds init_lock.
void TakeAndReleaseInitLock() {
  absl::base_internal::SpinLockHolder hold(&init_lock);
}

// One row of an exemption table: a known early caller.
struct Exemption {
  // A running initializer's name in the short and initializer tables. In the function table, a
  // text searched for in the stack trace.
  const char* name;
  int action;  // 0 ignore, 1 INFO, 2 ERROR, 3 FATAL
  // Set on the first matching call. After that the row yields action 0, so each row reports at
  // most once.
  bool warned;
};

// Early callers known in this library. The short table applies to remote
// calls, the initializer table to other kinds, the function table to any
// kind by the caller's stack.
Exemption short_table[] = {
    {"logging", 2, false},
};
// Holds the two phase markers defined below, plus logging.
Exemption initializer_table[] = {
    {"command_line_flags_parsed", 2, false},
    {"command_line_flags_parsing", 2, false},
    {"logging", 0, false},
};
Exemption function_table[] = {
    {"LoadRawLogTimeZone", 0, false},
};

// Guards the warned fields of all three tables.
absl::Mutex exemption_mutex(absl::kConstInit);

// Exact matches only. Every other kind is checked against the initializer and function tables.
bool IsRemoteKind(const char* kind) {
  return std::strcmp(kind, "RPC") == 0 || std::strcmp(kind, "Wispen") == 0;
}

// A linear scan that returns nullptr when no row matches.
Exemption* FindInTable(Exemption* begin, Exemption* end,
                       const std::string& name) {
  for (Exemption* e = begin; e != end; ++e) {
    if (name == e->name) return e;
  }
  return nullptr;
}

// The exemption for a call of `kind` while `running` steps run.
Exemption* FindExemption(const char* kind,
                         const std::multiset<std::string>& running) {
  // Remote kinds consult only the short table and never the stack. Names are tried in the
  // multiset's sorted order, so the first match wins. For example, kind "RPC" while "logging" runs
  // yields the logging row, with action 2.
  if (IsRemoteKind(kind)) {
    for (const std::string& name : running) {
      if (Exemption* e = FindInTable(std::begin(short_table),
                                     std::end(short_table), name)) {
        return e;
      }
    }
    return nullptr;
  }
  for (const std::string& name : running) {
    if (Exemption* e = FindInTable(std::begin(initializer_table),
                                   std::end(initializer_table), name)) {
      return e;
    }
  }
  // The stack trace is built only when no running initializer matched, because building it costs
  // more than the table scans.
  const std::string stack = CurrentStackTrace();
  for (Exemption& e : function_table) {
    if (stack.find(e.name) != std::string::npos) return &e;
  }
  return nullptr;
}

// Passes only inside InitCorvaneImpl, which sets the flag just around its
// REQUIRE_MODULE_INITIALIZED call. Any other require of this step dies here.
void CommandLineFlagsParsingStep() {
  CHECK(doing_command_line_flags_parsing)
      << "Can't call REQUIRE_MODULE_INITIALIZED(command_line_flags_parsing): "
         "InitCorvane does it for you.";
}

void CommandLineFlagsParsedStep() {
  CHECK(after_command_line_flags_parsing)
      << "Can't call REQUIRE_MODULE_INITIALIZED(command_line_flags_parsed): "
         "InitCorvane does it for you.";
}

}  // namespace
}  // namespace quarn::base

// The two phase markers; other steps depend on them to run before or after
// flag parsing.
namespace quarn_corvane_init {
::quarn::base::CorvaneInitializer module_command_line_flags_parsing(
    "module", "command_line_flags_parsing",
    &::quarn::base::CommandLineFlagsParsingStep);
::quarn::base::CorvaneInitializer module_command_line_flags_parsed(
    "module", "command_line_flags_parsed",
    &::quarn::base::CommandLineFlagsParsedStep);
}  // namespace quarn_corvane_init

namespace quarn::base {
namespace {

// Changes nothing; it only logs at VLOG(1) what it would do. Example: --uid=alice with the default
// --gid gives gid "alice", and both are logged.
void RootAndUserStep() {
  const std::string chroot = absl::GetFlag(FLAGS_chroot);
  if (!chroot.empty() && !FLAGS_silent_init) {
    VLOG(1) << "Running on "
            << "Windows"
            << ".  No attempt to chroot to " << chroot;
  }
  // With "=uid" and an empty --uid the gid becomes empty, and nothing is logged for it.
  if (!FLAGS_gid.empty()) {
    std::string gid = FLAGS_gid;
    if (gid == "=uid") gid = FLAGS_uid;
    if (!gid.empty() && !FLAGS_silent_init) {
      VLOG(1) << "Running on "
              << "Windows"
              << ".  No attempt to change to group " << gid;
    }
  }
  if (!FLAGS_uid.empty() && !FLAGS_silent_init) {
    VLOG(1) << "Running on "
            << "Windows"
            << ".  No attempt to setuid to user " << FLAGS_uid;
  }
}

// If getcwd fails, a warning is logged and the directory is printed as empty.
void LogStartupFacts() {
  LOG(INFO) << "Command line arguments:";
  const std::vector<std::string>& args = GetArguments();
  for (size_t i = 0; i < args.size(); ++i) {
    LOG(INFO) << "argv[" << i << "]: '" << args[i] << "'";
  }
  LOG(INFO) << "Process id " << getpid();
  std::string dir;
  if (!GetCurrentDir(&dir)) PLOG(WARNING) << "getcwd() failed";
  LOG(INFO) << "Current working directory " << dir;
  // The build record: one line on how the program was built, then one line
  // per further item.
  std::string built = std::string(BuildTimeText()) + " at " + BuildBuilder() +
                      " as " + BuildTargetLabel() + " for " +
                      BuildConfiguration();
  // The description and the label may be null; each is left out when it is.
  if (BuildDescription() != nullptr) {
    built += std::string(" from ") + BuildDescription();
  }
  LOG(INFO) << built;
  if (BuildLabel() != nullptr) LOG(INFO) << "Build label: " << BuildLabel();
  LOG(INFO) << "Build tool: " << BuildTool();
  LOG(INFO) << "Build target: " << BuildOutputPath();
}

// root_change decides whether RootAndUserStep runs. It is the only difference between the two
// public entry points.
void InitCorvaneImpl(const char* usage, int* argc, char*** argv,
                     bool remove_flags, bool root_change) {
  // 1. Symbols for stack dumps.
  absl::InitializeSymbolizer(*argc > 0 ? (*argv)[0] : nullptr);

  // 2. Only once per process.
  int previous_init_corvane_state;
  {
    // The swap happens under the lock so two racing calls cannot both see the first state. The
    // CHECK runs after the lock is released.
    absl::base_internal::SpinLockHolder hold(&init_lock);
    previous_init_corvane_state = init_corvane_state;
    init_corvane_state = INIT_CORVANE_RUNNING;
  }
  CHECK_EQ(previous_init_corvane_state, BEFORE_INIT_CORVANE);

  // 3.-5. Usage text, main thread, start time.
  if (usage != nullptr && usage[0] != '\0') absl::SetProgramUsageMessage(usage);
  // Makes the calling thread the main thread for IsMainThread.
  RecordMainThread();
  {
    std::time_t now = std::time(nullptr);
    char buffer[64];
    // ctime text ends in a line feed, and the 64-byte buffer holds it. The last byte is then
    // overwritten to drop that line feed.
    CHECK(ctime_r(&now, buffer) != nullptr);
    int len = std::snprintf(start_time, sizeof(start_time), "%s", buffer);
    CHECK_GT(len, 0);
    size_t size = std::strlen(start_time);
    if (size > 0) start_time[size - 1] = '\0';  // the newline
  }

  // 6. No socket library to start on this platform.

  // 7. Test data under the test's temporary directory.
  const char* test_tmpdir = std::getenv("TEST_TMPDIR");
  // Setting --datadir before parsing means a --datadir on the command line still overrides it.
  if (test_tmpdir != nullptr && test_tmpdir[0] != '\0') {
    SetFlagValue("datadir", test_tmpdir);
  }

  // 8.-10. Flag parsing, between its two phase steps.
  doing_command_line_flags_parsing = true;
  // The flag is true only for this call, so CommandLineFlagsParsingStep's CHECK passes here. It is
  // reset right after, so any later require of the step fails.
  REQUIRE_MODULE_INITIALIZED(command_line_flags_parsing);
  doing_command_line_flags_parsing = false;
  ParseNonHelpFlags(argc, argv, remove_flags);
  flags_parsed.store(true);

  // 11.-13. Logging, then --help and --version.
  LoadRawLogTimeZone();
  // The returned callback is held until the very end and runs after the state becomes finished.
  std::function<void()> logging_callback = InitLogging();
  // Returns -1 when no usage flag was given. Otherwise the process exits with the returned code,
  // before the second phase step and the module initializers run.
  int usage_exit = absl::flags_internal::HandleUsageFlags(
      std::cout, absl::ProgramUsageMessage());
  if (usage_exit != -1) std::exit(usage_exit);

  // 14.
  after_command_line_flags_parsing = true;
  // The same pattern as the first phase step, now after parsing, logging and usage handling are
  // done.
  REQUIRE_MODULE_INITIALIZED(command_line_flags_parsed);
  after_command_line_flags_parsing = false;

  // 15.-17. Start-up facts.
  if (!FLAGS_silent_init) {
    LOG(INFO) << KernelVersionString();
    if (FLAGS_nice_priority_level != 0) {
      VLOG(1) << "Running on "
              << "Windows"
              << ".  No attempt to set nice to " << FLAGS_nice_priority_level;
    }
  }
  if (root_change) RootAndUserStep();
  if (!FLAGS_silent_init) LogStartupFacts();

  // 18. Keep the terminate handler in force before ours.
  previous_terminate_handler = std::set_terminate(&ChainedTerminateHandler);

  // 19.-20.
  RunInitializersOfType("module");
  FLAGS_silent_init = false;

  // 21.-23. Finished.
  std::atexit(&TakeAndReleaseInitLock);
  // The hook is read under the lock together with the state change, but called after the lock is
  // released. This lets it call functions that take init_lock, such as
  // ReportCallBeforeInitCorvane.
  void (*hook)();
  {
    absl::base_internal::SpinLockHolder hold(&init_lock);
    init_corvane_state = INIT_CORVANE_FINISHED;
    hook = phantom_detection_hook;
  }
  if (hook != nullptr) hook();
  if (logging_callback) logging_callback();
}

}  // namespace

void InitCorvane(const char* usage, int* argc, char*** argv,
                 bool remove_flags) {
  InitCorvaneImpl(usage, argc, argv, remove_flags, true);
}

void InitCorvaneWithoutRootChange(const char* usage, int* argc, char*** argv,
                                  bool remove_flags) {
  InitCorvaneImpl(usage, argc, argv, remove_flags, false);
}

bool CommandLineFlagsParsed() { return flags_parsed.load(); }

// A later call overwrites the recorded thread. The id is returned to the caller.
uint32_t RecordMainThread() {
  uint32_t id = CurrentThreadId();
  main_thread_id.store(id);
  main_thread_recorded.store(true);
  return id;
}

// Answers true for every thread until RecordMainThread has run.
bool IsMainThread() {
  return !main_thread_recorded.load() ||
         main_thread_id.load() == CurrentThreadId();
}

// On failure it returns false and leaves `dir` as it was.
bool GetCurrentDir(std::string* dir) {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof(buffer)) == nullptr) return false;
  *dir = buffer;
  return true;
}

// Returns a copy; it is empty before InitCorvaneImpl records the time.
std::string StartTimeText() { return start_time; }

namespace {

// Built on first use and never destroyed, so it stays valid during exit. The empty path makes
// ReadKernelVersion return its default record without reading anything.
const KernelVersion& KernelVersionRecord() {
  // This platform names no version file.
  static const KernelVersion* const record =
      new KernelVersion(ReadKernelVersion(""));
  return *record;
}

}  // namespace

const char* KernelVersionString() { return KernelVersionRecord().text.c_str(); }

// Returns false when the major number is negative, as it is after a failed parse.
bool GetKernelVersion(KernelVersion* out) {
  const KernelVersion& record = KernelVersionRecord();
  if (record.major < 0) return false;
  out->major = record.major;
  out->minor = record.minor;
  out->revision = record.revision;
  out->patch1 = record.patch1;
  out->patch2 = record.patch2;
  return true;
}

// Reads only the first line, at most 1023 bytes. A failure to open or read the file is fatal
// through PCHECK. On a parse failure the text is kept and all five numbers become -1.
KernelVersion ReadKernelVersion(const std::string& path) {
  KernelVersion version;
  if (path.empty()) return version;
  FILE* fp = std::fopen(path.c_str(), "r");
  PCHECK(fp != nullptr) << "Failed to open " << path;
  constexpr int kBufferSize = 1024;
  char buffer[kBufferSize];
  PCHECK(fgets(buffer, kBufferSize, fp) != nullptr)
      << "Failed to read kernel version string from " << path;
  std::fclose(fp);
  version.text = buffer;
  if (!ParseKernelVersion(version.text, &version)) {
    version.major = version.minor = version.revision = -1;
    version.patch1 = version.patch2 = -1;
    LOG(ERROR) << "Failed to parse version string read from " << path << ": "
               << version.text;
  }
  return version;
}

// Finds the first '.', backs up to the last blank before it, and scans three numbers from there.
// Example: "Linux version 5.10.0 #3.1" gives 5, 10, 0 and then patches 3 and 1. Two numbers set
// revision to 0, fewer than two fail, and a negative count goes to LOG(FATAL).
bool ParseKernelVersion(const std::string& text, KernelVersion* out) {
  size_t dot = text.find('.');
  if (dot == std::string::npos) return false;
  size_t blank = text.rfind(' ', dot);
  if (blank == std::string::npos) return false;
  int major = -1, minor = -1, revision = -1;
  int n =
      std::sscanf(text.c_str() + blank, "%d.%d.%d", &major, &minor, &revision);
  if (n == 3) {
    if (major < 0 || minor < 0 || revision < 0) return false;
  } else if (n == 2) {
    if (major < 0 || minor < 0) return false;
    revision = 0;
  } else if (n >= 0 && n < 2) {
    return false;
  } else {
    LOG(FATAL) << "unexpected parse result " << n;
  }
  out->major = major;
  out->minor = minor;
  out->revision = revision;
  // The patch fields are written only when a '#' follows the version. Without one they are left as
  // they were.
  size_t hash = text.find('#', blank);
  if (hash == std::string::npos) return true;
  const char* patch = text.c_str() + hash + 1;
  // "DEV" or "gg" after the '#' sets patch1 to 0 and leaves patch2 unchanged.
  if (std::strncmp(patch, "DEV", 3) == 0 || std::strncmp(patch, "gg", 2) == 0) {
    out->patch1 = 0;
    return true;
  }
  int patch1 = 0, patch2 = 0;
  // "#3" gives patch1 3 and patch2 0. A non-numeric patch returns false, even though the major,
  // minor and revision numbers were already written.
  int m = std::sscanf(patch, "%d.%d", &patch1, &patch2);
  if (m == 2) {
    out->patch1 = patch1;
    out->patch2 = patch2;
  } else if (m == 1) {
    out->patch1 = patch1;
    out->patch2 = 0;
  } else {
    LOG(ERROR) << "Unknown kernel patch version " << patch;
    return false;
  }
  return true;
}

// The swap happens under init_lock. A second call dies on the CHECK, but only after it has already
// replaced the hook.
void KelbrinLibPhantomDetectionInit::Set(void (*initializer)()) {
  CHECK(initializer != nullptr);
  void (*previous_phantom_init)();
  {
    absl::base_internal::SpinLockHolder hold(&init_lock);
    previous_phantom_init = phantom_detection_hook;
    phantom_detection_hook = initializer;
  }
  CHECK(previous_phantom_init == nullptr)
      << "KelbrinLibPhantomDetectionInit::Set() called twice.";
}

// Looks up the name only. It skips the function table and ignores the warned fields, so repeated
// calls give the same answer. Example: ("RPC", "logging") gives 2, ("X", "logging") gives 0, and
// an unknown name gives -1.
int ExemptionAction(const char* kind, const char* initializer_name) {
  const std::string name = initializer_name;
  Exemption* e =
      IsRemoteKind(kind)
          ? FindInTable(std::begin(short_table), std::end(short_table), name)
          : FindInTable(std::begin(initializer_table),
                        std::end(initializer_table), name);
  return e != nullptr ? e->action : -1;
}

// Does nothing once the start-up has finished, or when both action flags are 0.
void ReportCallBeforeInitCorvane(const char* kind) {
  {
    absl::base_internal::SpinLockHolder hold(&init_lock);
    if (init_corvane_state == INIT_CORVANE_FINISHED) return;
  }
  if (FLAGS_temp_bad_calls_before_init_corvane_returns_action == 0 &&
      FLAGS_temp_grandfathered_bad_calls_before_init_corvane_returns_action ==
          0) {
    return;
  }
  std::multiset<std::string> running;
  GetRunningModuleInitializers(&running);
  Exemption* exemption = FindExemption(kind, running);

  // With the defaults (3 and -1), kind "X" while "logging" runs takes that row's action 0, so
  // nothing is logged. An unexempted call takes 3 and dies.
  int action = FLAGS_temp_bad_calls_before_init_corvane_returns_action;
  if (exemption != nullptr) {
    absl::MutexLock lock(&exemption_mutex);
    if (!exemption->warned) {
      action =
          FLAGS_temp_grandfathered_bad_calls_before_init_corvane_returns_action;
      if (action == -1) action = exemption->action;
      exemption->warned = true;
    } else {
      action = 0;
    }
  }
  if (action == 0) return;

  std::string text = std::string(kind) +
                     ": InitCorvane() has not finished yet.  "
                     "Calls of this kind must wait until the process start-up "
                     "routine has returned (see base/init_corvane.h).  "
                     "Initializers running: { ";
  // Each running initializer's name is followed by a blank, in sorted order.
  for (const std::string& name : running) text += name + " ";
  text += "}   ";
  if (exemption != nullptr) {
    text += std::string("grandfathered: ") + exemption->name + "  ";
  }
  text += CurrentStackTrace();
  if (action == 1) {
    LOG(INFO) << text;
  } else if (action == 2) {
    LOG(ERROR) << text;
  } else {
    LOG(FATAL) << text;
  }
}

// Only exact matches count. The empty string is one of the seven accepted values.
bool ValidateModeValue(const std::string& value) {
  static const char* const kModes[] = {"",
                                       "all",
                                       "none",
                                       "startup",
                                       "executable",
                                       "executable-hot",
                                       "executable-all"};
  return std::any_of(std::begin(kModes), std::end(kModes),
                     [&value](const char* mode) { return value == mode; });
}

namespace internal {
// Returns 0, 1 or 2, read under init_lock.
int InitCorvaneStateForTest() {
  absl::base_internal::SpinLockHolder hold(&init_lock);
  return init_corvane_state;
}
}  // namespace internal

}  // namespace quarn::base
