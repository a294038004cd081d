/*
 * Sets flags registered with Abseil from sources other than the command line, and wraps Abseil's
 * command-line parser. Flag text is handled by a FlagParser, whose ProcessFlagText and
 * ProcessSingleFlag call each other through ProcessFlagFiles and ProcessEnvironmentFlags whenever
 * flagfile, fromenv or tryfromenv is set; errors are collected by flag name until CollectErrors
 * joins them. ReadFlagsFromText saves every flag's state first and restores it when errors remain
 * and are not fatal. One lazily created RecordedArguments is shared by the getters,
 * NamesThisProgram and RunParser, which records the arguments before installing the usage
 * configuration and parsing. PlaceArguments then rearranges argv from Abseil's positional list.
 */
#include "base/commandlineflags_sources.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/flags/commandlineflag.h"
#include "absl/flags/internal/commandlineflag.h"
#include "absl/flags/internal/parse.h"
#include "absl/flags/internal/private_handle_accessor.h"
#include "absl/flags/internal/program_name.h"
#include "absl/flags/internal/registry.h"
#include "absl/flags/internal/usage.h"
#include "absl/flags/marshalling.h"
#include "absl/flags/reflection.h"
#include "absl/flags/usage.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "base/flag_listing.h"
#include "base/logging.h"

namespace quarn::base {
namespace {

using absl::flags_internal::FlagSettingMode;
using absl::flags_internal::PrivateHandleAccessor;

// A flag file names itself when it is already being read; deeper chains of
// distinct names are cut here too, since one file can be spelled many ways.
constexpr size_t kMaxFlagFileDepth = 32;

// Whether flag text may name flags that do not exist (AllowFlagReparsing).
bool reparsing_allowed = false;

// The process arguments as RecordArguments first saw them; once `recorded` is set, later calls
// change nothing, and until then the other fields keep these initial values.
struct RecordedArguments {
  bool recorded = false;
  std::string invocation_name = "UNKNOWN";
  std::vector<std::string> arguments;
  std::string command_line;
  uint32_t checksum = 0;
};

// Created on first use and never deleted, so the getters also work from static initializers and
// during static destruction.
RecordedArguments& Recorded() {
  static RecordedArguments* const recorded = new RecordedArguments;
  return *recorded;
}

// The text after the last slash, else after the last backslash, else all.
std::string ShortName(const std::string& path) {
  // For "/usr/bin/flagprog" this gives "flagprog"; a backslash is searched for only when the text
  // has no slash at all, so "a\b/c" gives "c".
  size_t pos = path.rfind('/');
  if (pos == std::string::npos) pos = path.rfind('\\');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

// The value of one of Abseil's list flags (flagfile, fromenv, ...).
std::vector<std::string> ListFlagValue(absl::string_view name) {
  absl::CommandLineFlag* flag = absl::FindCommandLineFlag(name);
  // A name Abseil does not register, or a flag whose value is not a string list, gives an empty
  // list.
  if (flag == nullptr) return {};
  return flag->TryGet<std::vector<std::string>>().value_or(
      std::vector<std::string>());
}

// The contents of the file `path`; a file that cannot be read ends the process.
std::string ReadFileText(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  // A failed open and a read error both print the C library's message prefixed by the path and
  // exit with code 1, so callers never see a failure.
  if (file == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::string contents;
  char buffer[8092];
  size_t n;
  // fread returns 0 both at end of file and on error; ferror below tells the two apart.
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    contents.append(buffer, n);
  }
  if (std::ferror(file)) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fclose(file);
  return contents;
}

// The state of one run of flag text processing.
class FlagParser {
 public:
  // Processes flag text (see ReadFlagsFromText); returns the "<name> set to
  // <value>" lines of the flags it set. `source` names the text in messages.
  std::string ProcessFlagText(absl::string_view text, absl::string_view source);

  // The error texts, in name order, forgiving the names not found that
  // `undefok` lists (or all of them when reparsing is allowed).
  std::string CollectErrors();

 private:
  std::string ProcessSingleFlag(absl::CommandLineFlag& flag,
                                absl::string_view value);
  std::string ProcessFlagFiles(const std::vector<std::string>& files);
  std::string ProcessEnvironmentFlags(const std::vector<std::string>& names,
                                      bool missing_is_error);
  bool NamesThisProgram(absl::string_view words) const;

  // Error text per flag name; being a map, a later error for the same name replaces an earlier
  // one, and CollectErrors emits them sorted by name.
  std::map<std::string, std::string> errors_;
  // Names from fromenv/tryfromenv that no live flag has; only the keys matter, and only these
  // errors can be forgiven by undefok or AllowFlagReparsing.
  std::map<std::string, std::string> not_found_;
  // Innermost last; each file is pushed only while its own text is processed, which lets
  // ProcessFlagFiles detect cycles and bound the nesting.
  std::vector<std::string> open_files_;  // the flag files being read
};

std::string FlagParser::ProcessFlagText(absl::string_view text,
                                        absl::string_view source) {
  std::string messages;
  bool flags_apply = true;
  bool in_program_section = false;
  size_t pos = 0;
  // Each pass skips leading whitespace, which also skips blank lines, then takes the rest of the
  // line up to the newline; trailing characters such as "\r" stay part of the value.
  while (pos < text.size()) {
    while (pos < text.size() &&
           std::isspace(static_cast<unsigned char>(text[pos]))) {
      ++pos;
    }
    size_t end = text.find('\n', pos);
    if (end == absl::string_view::npos) end = text.size();
    absl::string_view line = text.substr(pos, end - pos);
    // When no newline remains, pos becomes text.size() + 1 and the loop ends.
    pos = end + 1;

    if (line.empty() || line[0] == '#') continue;
    if (line[0] != '-') {
      // A program-name line; consecutive ones form one section.
      if (!in_program_section) flags_apply = false;
      in_program_section = true;
      // flags_apply is cleared at the first line of a run and set again by any line of that run
      // naming this program: for "other" then "flagprog" then a flag line, the flag applies.
      if (!flags_apply && NamesThisProgram(line)) flags_apply = true;
      continue;
    }
    in_program_section = false;
    // Flag lines before the first section always apply; after a section they apply only if it
    // matched, until the next section begins.
    if (!flags_apply) continue;

    // Strips one or two leading dashes, so "---ff_int" becomes the unknown name "-ff_int".
    line.remove_prefix(1);
    if (!line.empty() && line[0] == '-') line.remove_prefix(1);
    absl::string_view key = line;
    absl::string_view value;
    bool has_value = false;
    // Splits at the first '=', so "ff_str=a=b" gives the value "a=b"; "ff_str=" gives an empty
    // value that still counts as given.
    size_t eq = line.find('=');
    if (eq != absl::string_view::npos) {
      key = line.substr(0, eq);
      value = line.substr(eq + 1);
      has_value = true;
    }

    absl::CommandLineFlag* flag =
        key.empty() ? nullptr : absl::FindCommandLineFlag(key);
    if (flag != nullptr) {
      if (!has_value) {
        // A non-bool flag written without "=value" is skipped silently, neither set nor reported.
        if (!flag->IsOfType<bool>()) continue;
        value = "1";
      }
    } else {
      absl::CommandLineFlag* negated = nullptr;
      // The "no" prefix is tried only when the full name is unknown, and only a bool flag accepts
      // it; "noff_int=3" for an int flag is reported as the unknown name "noff_int".
      if (key.size() > 2 && key.substr(0, 2) == "no") {
        negated = absl::FindCommandLineFlag(key.substr(2));
      }
      if (negated == nullptr || !negated->IsOfType<bool>()) {
        // Abseil's usage flags (help, version, ...) are no registered flags:
        // its parser recognizes them by name, and so do we.
        if (absl::flags_internal::DeduceUsageFlags(key, value)) continue;
        // Unknown names are reported at once but never enter errors_, so they do not fail the run.
        std::string key_text(key), source_text(source);
        ReportFlagErrorF("ERROR: flag '%s' specified in %s does not exist\n",
                         key_text.c_str(), source_text.c_str());
        continue;
      }
      flag = negated;
      // A negated flag is always set to false, even when the line gave a value after '='.
      value = "0";
    }
    // Retired flags are accepted and ignored without a message.
    if (flag->IsRetired()) continue;
    messages += ProcessSingleFlag(*flag, value);
  }
  return messages;
}

bool FlagParser::NamesThisProgram(absl::string_view words) const {
  const std::string invocation = Recorded().invocation_name;
  const std::string short_name = ShortName(invocation);
  size_t pos = 0;
  // Words are split at single blanks; each is compared with the full recorded invocation name and
  // with its short name, so "/usr/bin/flagprog" and "flagprog" both match, and before
  // RecordArguments only "UNKNOWN" does.
  while (pos <= words.size()) {
    size_t end = words.find(' ', pos);
    if (end == absl::string_view::npos) end = words.size();
    absl::string_view word = words.substr(pos, end - pos);
    if (word == invocation || word == short_name) return true;
    // Program names are compared literally; patterns are not supported.
    LOG(INFO) << "MatchPath called when not supported";
    LOG(INFO) << "MatchPath called when not supported";
    pos = end + 1;
  }
  return false;
}

std::string FlagParser::ProcessSingleFlag(absl::CommandLineFlag& flag,
                                          absl::string_view value) {
  std::string name(flag.Name());
  std::string error;
  // Set as a programmatic change, so the flag is not counted as specified on the command line; on
  // failure the parser's or validator's text is stored and no message is returned.
  if (!PrivateHandleAccessor::ParseFrom(
          flag, value, absl::flags_internal::SET_FLAGS_VALUE,
          absl::flags_internal::kProgrammaticChange, error)) {
    errors_[name] = absl::StrCat("ERROR: ", error, "\n");
    return std::string();
  }
  std::string message =
      absl::StrCat(name, " set to ", flag.CurrentValue(), "\n");
  // After a list flag is set, its whole current list is processed in order; the vector is a
  // temporary that lives until the call returns, so nested settings of the same flag do not
  // disturb the loop over it.
  if (name == "flagfile") {
    message += ProcessFlagFiles(ListFlagValue("flagfile"));
  } else if (name == "fromenv") {
    message += ProcessEnvironmentFlags(ListFlagValue("fromenv"), true);
  } else if (name == "tryfromenv") {
    message += ProcessEnvironmentFlags(ListFlagValue("tryfromenv"), false);
  }
  return message;
}

std::string FlagParser::ProcessFlagFiles(
    const std::vector<std::string>& files) {
  std::string messages;
  for (const std::string& file : files) {
    // Without this check a file that names itself would be read again and
    // again until the stack runs out.
    bool cycle = false;
    // Files are compared by exact text, so one file spelled two ways is not caught here; the depth
    // limit below bounds that case.
    for (const std::string& open : open_files_) cycle = cycle || open == file;
    if (cycle) {
      errors_["flagfile"] = absl::StrCat(
          "ERROR: flag file '", file, "' names itself (read through ",
          absl::StrJoin(open_files_, " -> "), " -> ", file, ")\n");
      continue;
    }
    // With 32 files open, a 33rd is refused; this and the cycle error are both stored under
    // "flagfile", so only the last such error is reported.
    if (open_files_.size() >= kMaxFlagFileDepth) {
      errors_["flagfile"] = absl::StrCat(
          "ERROR: flag file '", file, "' not read: flag files nest more than ",
          kMaxFlagFileDepth, " deep\n");
      continue;
    }
    std::string contents = ReadFileText(file);
    // Because a file stays on the stack only during its own processing, a file named twice in
    // sequence, rather than nested, is read both times.
    open_files_.push_back(file);
    messages += ProcessFlagText(contents, file);
    open_files_.pop_back();
  }
  return messages;
}

std::string FlagParser::ProcessEnvironmentFlags(
    const std::vector<std::string>& names, bool missing_is_error) {
  std::string messages;
  for (const std::string& name : names) {
    absl::CommandLineFlag* flag = absl::FindCommandLineFlag(name);
    // An unknown or retired name is both an error and a not-found entry, so undefok or
    // AllowFlagReparsing can clear it later.
    if (flag == nullptr || flag->IsRetired()) {
      errors_[name] = absl::StrCat("ERROR: Unknown command line flag '", name,
                                   "' (via --fromenv or --tryfromenv)\n");
      not_found_[name] = "";
      continue;
    }
    // For the name "ff_int" the variable read is FLAGS_ff_int.
    std::string variable = "FLAGS_" + name;
    const char* text = std::getenv(variable.c_str());
    // A missing variable is an error only for fromenv; tryfromenv skips it.
    if (text == nullptr) {
      if (missing_is_error) {
        errors_[name] =
            absl::StrCat("ERROR: ", variable, " not found in environment\n");
      }
      continue;
    }
    // A variable whose whole text is "fromenv" or "tryfromenv" is refused rather than used as a
    // value.
    if (std::strcmp(text, "fromenv") == 0 ||
        std::strcmp(text, "tryfromenv") == 0) {
      errors_[name] = absl::StrCat(
          "ERROR: infinite recursion on environment flag '", text, "'\n");
      continue;
    }
    messages += ProcessSingleFlag(*flag, text);
  }
  return messages;
}

std::string FlagParser::CollectErrors() {
  for (const std::string& name : ListFlagValue("undefok")) {
    // Clearing leaves the entry with empty text, which adds nothing below; undefok=x forgives both
    // "x" and "nox".
    if (not_found_.count(name) != 0) errors_[name].clear();
    if (not_found_.count("no" + name) != 0) errors_["no" + name].clear();
  }
  // With reparsing allowed every not-found name is forgiven, while other errors such as bad values
  // still count.
  if (reparsing_allowed) {
    for (const auto& entry : not_found_) errors_[entry.first].clear();
  }
  std::string all;
  // An empty result means the run succeeded.
  for (const auto& entry : errors_) all += entry.second;
  return all;
}

// Positional arguments (argv[0] first) of Abseil's parser, placed as the
// entry points promise; returns the index of the first positional argument.
int PlaceArguments(int* argc, char*** argv, bool remove_flags,
                   const std::vector<char*>& positional) {
  char** args = *argv;
  int count = *argc;
  // For prog pos1 --ff_bool pos2, Abseil gives {prog, pos1, pos2}: first is 4 - 3 = 1, args[1..3]
  // become prog, pos1, pos2, and argv advances to args + 1 with argc 3.
  if (remove_flags) {
    int first = count - static_cast<int>(positional.size());
    for (size_t i = 0; i < positional.size(); ++i) {
      args[first + static_cast<int>(i)] = positional[i];
    }
    *argv = args + first;
    *argc = static_cast<int>(positional.size());
    return 1;
  }
  // Without removal, flag arguments keep their relative order after argv[0] and the positional
  // ones follow: prog pos1 --ff_int=4 pos2 becomes prog --ff_int=4 pos1 pos2, and 2 is returned.
  std::vector<char*> reordered;
  reordered.push_back(args[0]);
  for (int i = 1; i < count; ++i) {
    bool is_positional = false;
    // Positional arguments are recognized by pointer identity with Abseil's list, not by their
    // text.
    for (char* p : positional) is_positional = is_positional || p == args[i];
    if (!is_positional) reordered.push_back(args[i]);
  }
  int first_positional = static_cast<int>(reordered.size());
  // Starts at 1 because positional[0] is argv[0], which is already first.
  for (size_t i = 1; i < positional.size(); ++i) {
    reordered.push_back(positional[i]);
  }
  for (size_t i = 0; i < reordered.size(); ++i) args[i] = reordered[i];
  *argc = static_cast<int>(reordered.size());
  return first_positional;
}

std::vector<char*> RunParser(int* argc, char*** argv,
                             absl::flags_internal::UsageFlagsAction usage,
                             bool undefined_allowed) {
  // Recorded first: the usage configuration picks the program's own flags by
  // the program name.
  RecordArguments(*argc, *argv);
  InstallUsageConfig();
  // kRemoveParsedArgs makes Abseil return argv[0] followed by the positional arguments; an
  // undefined flag is ignored or ends the process depending on `undefined_allowed`.
  return absl::flags_internal::ParseCommandLineImpl(
      *argc, *argv, absl::flags_internal::ArgvListAction::kRemoveParsedArgs,
      usage,
      undefined_allowed
          ? absl::flags_internal::OnUndefinedFlag::kIgnoreUndefined
          : absl::flags_internal::OnUndefinedFlag::kAbortIfUndefined);
}

// Reads the variable `name` as T; the default when it is not set. A text that
// does not parse ends the process, as a start-up error of the program.
template <typename T>
T EnvValue(const char* name, T default_value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return default_value;
  // Parsed with Abseil's flag parser for T, so integers accept a 0x prefix: "0x10" gives 16.
  T value{};
  std::string error;
  if (absl::ParseFlag(text, &value, &error)) return value;
  ReportFlagErrorF(
      "ERROR: error parsing env variable '%s' with value '%s'%s%s\n", name,
      text, error.empty() ? "" : "; ", error.c_str());
  std::exit(1);
}

}  // namespace

void ReportFlagError(absl::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  // Flushed at once so the text appears before any exit that follows.
  std::fflush(stderr);
}

void ReportFlagErrorF(const char* format, ...) {
  char buffer[255];
  va_list args;
  va_start(args, format);
  // vsnprintf writes at most 254 characters plus the terminator; longer text is cut.
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  ReportFlagError(buffer);
}

bool EnvBool(const char* name, bool default_value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return default_value;
  bool value = false;
  std::string error;
  if (absl::ParseFlag(text, &value, &error)) return value;
  // This runs while a host process (the Python interpreter) loads the
  // library: a stray variable must not end the host.
  ReportFlagErrorF(
      "WARNING: error parsing env variable '%s' with value '%s'%s%s; using "
      "the default %s\n",
      name, text, error.empty() ? "" : "; ", error.c_str(),
      default_value ? "true" : "false");
  return default_value;
}

int32_t EnvInt32(const char* name, int32_t default_value) {
  return EnvValue<int32_t>(name, default_value);
}

int64_t EnvInt64(const char* name, int64_t default_value) {
  return EnvValue<int64_t>(name, default_value);
}

uint64_t EnvUint64(const char* name, uint64_t default_value) {
  return EnvValue<uint64_t>(name, default_value);
}

double EnvDouble(const char* name, double default_value) {
  return EnvValue<double>(name, default_value);
}

const char* EnvString(const char* name, const char* default_value) {
  const char* text = std::getenv(name);
  return text != nullptr ? text : default_value;
}

}  // namespace quarn::base

namespace quarn::base {

std::string SetFlagValueWithMode(absl::string_view name,
                                 absl::string_view value, int mode) {
  // Modes outside SET_FLAGS_VALUE..SET_FLAGS_DEFAULT, such as 3, return empty without any message.
  if (mode < absl::flags_internal::SET_FLAGS_VALUE ||
      mode > absl::flags_internal::SET_FLAGS_DEFAULT) {
    return std::string();
  }
  absl::CommandLineFlag* flag =
      name.empty() ? nullptr : absl::FindCommandLineFlag(name);
  // Unknown and retired names also fail silently; only parse or validator failures write to
  // standard error.
  if (flag == nullptr || flag->IsRetired()) return std::string();
  std::string error;
  if (!PrivateHandleAccessor::ParseFrom(
          *flag, value, static_cast<FlagSettingMode>(mode),
          absl::flags_internal::kProgrammaticChange, error)) {
    ReportFlagError(absl::StrCat("ERROR: ", error, "\n"));
    return std::string();
  }
  return absl::StrCat(flag->Name(), " set to ", flag->CurrentValue(), "\n");
}

std::string SetFlagValue(absl::string_view name, absl::string_view value) {
  // Mode 0 is SET_FLAGS_VALUE, the lower end of the range checked above.
  return SetFlagValueWithMode(name, value, 0);
}

bool ReadFlagsFromText(absl::string_view text, const char* /*program_name*/,
                       bool errors_are_fatal) {
  // Saved by hand rather than with absl::FlagSaver, which always restores:
  // here the new values are kept when the run succeeds.
  std::vector<std::unique_ptr<absl::flags_internal::FlagStateInterface>> saved;
  // Only flags that return a state are saved, so only those can be restored below.
  absl::flags_internal::ForEachFlag([&saved](absl::CommandLineFlag& flag) {
    if (auto state = PrivateHandleAccessor::SaveState(flag)) {
      saved.push_back(std::move(state));
    }
  });

  FlagParser parser;
  // The "set to" messages are discarded; only the collected errors decide the result.
  parser.ProcessFlagText(text, "user-provided string");

  // HandleUsageFlags returns -1 when no usage flag such as help or version was set, else an exit
  // code; because this runs before errors are checked, a usage flag ends the process even when
  // other lines failed.
  int exit_code = absl::flags_internal::HandleUsageFlags(
      std::cout, absl::ProgramUsageMessage());
  if (exit_code != -1) std::exit(exit_code);

  std::string errors = parser.CollectErrors();
  if (errors.empty()) return true;
  ReportFlagError(errors);
  if (errors_are_fatal) std::exit(1);
  // Every saved flag goes back to its state before the call, including flags this text never
  // touched.
  for (const auto& state : saved) state->Restore();
  return false;
}

bool ReadFlagsFromFile(const std::string& path, const char* program_name,
                       bool errors_are_fatal) {
  return ReadFlagsFromText(ReadFileText(path), program_name, errors_are_fatal);
}

void RecordArguments(int argc, const char* const* argv) {
  RecordedArguments& recorded = Recorded();
  if (recorded.recorded) return;
  recorded.recorded = true;
  // With argc 0 the name stays "UNKNOWN" and Abseil is given none.
  if (argc > 0) {
    absl::flags_internal::SetProgramInvocationName(argv[0]);
    recorded.invocation_name = argv[0];
  }
  recorded.arguments.assign(argv, argv + (argc > 0 ? argc : 0));
  recorded.command_line = absl::StrJoin(recorded.arguments, " ");
  uint32_t checksum = 0;
  // Bytes are added as unsigned so those above 127 count positively; uint32_t wraps, giving the
  // sum modulo 2^32 (for "ab", 97 + 98 = 195).
  for (char c : recorded.command_line)
    checksum += static_cast<unsigned char>(c);
  recorded.checksum = checksum;
}

const std::vector<std::string>& GetArguments() { return Recorded().arguments; }

std::string GetCommandLineText() { return Recorded().command_line; }

std::string GetInvocationName() { return Recorded().invocation_name; }

std::string GetInvocationShortName() {
  return ShortName(Recorded().invocation_name);
}

uint32_t GetCommandLineChecksum() { return Recorded().checksum; }

void ParseFlagsOnly(int* argc, char*** argv) {
  // Undefined flags always end the process here, whatever AllowFlagReparsing set, and
  // PlaceArguments' index is dropped.
  std::vector<char*> positional = RunParser(
      argc, argv, absl::flags_internal::UsageFlagsAction::kHandleUsage, false);
  PlaceArguments(argc, argv, true, positional);
}

int ParseFlags(int* argc, char*** argv, bool remove_flags) {
  std::vector<char*> positional = RunParser(
      argc, argv, absl::flags_internal::UsageFlagsAction::kHandleUsage,
      reparsing_allowed);
  return PlaceArguments(argc, argv, remove_flags, positional);
}

int ParseNonHelpFlags(int* argc, char*** argv, bool remove_flags) {
  // kIgnoreUsage leaves help and version flags unhandled by this parse.
  std::vector<char*> positional = RunParser(
      argc, argv, absl::flags_internal::UsageFlagsAction::kIgnoreUsage,
      reparsing_allowed);
  return PlaceArguments(argc, argv, remove_flags, positional);
}

// Read only by later parses and flag-text runs; results already produced are unaffected.
void AllowFlagReparsing() { reparsing_allowed = true; }

}  // namespace quarn::base
