/*
 * Lists the process's Abseil flags and supplies the filters, the file-name normalizer and the
 * version text that Abseil's help output calls. GetAllFlags gathers the flags that are not
 * retired, fills a record for each through FillFlagInfo and sorts the records by file, then name.
 * FlagListAsText turns them into "--name=value" lines for FlagsAsText and AppendFlagsToFile.
 * InstallUsageConfig installs the callbacks and then builds the cached set of package directories
 * that ContainsHelppackageFlags compares against.
 */
#include "base/flag_listing.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "absl/flags/commandlineflag.h"
#include "absl/flags/internal/program_name.h"
#include "absl/flags/internal/registry.h"
#include "absl/flags/usage_config.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "base/buildinfo.h"

namespace quarn::base {
namespace {

// The text up to and including the last slash or backslash; empty without one.
absl::string_view DirectoryOf(absl::string_view file) {
  // "a/b/c.cc" gives "a/b/"; "c.cc" gives an empty view.
  size_t pos = file.find_last_of("/\\");
  return pos == absl::string_view::npos ? absl::string_view()
                                        : file.substr(0, pos + 1);
}

// Every registered flag that is not retired. The records are filled after the
// walk, outside the registry's lock.
std::vector<absl::CommandLineFlag*> LiveFlags() {
  std::vector<absl::CommandLineFlag*> flags;
  absl::flags_internal::ForEachFlag([&flags](absl::CommandLineFlag& flag) {
    if (!flag.IsRetired()) flags.push_back(&flag);
  });
  return flags;
}

std::once_flag candidate_dirs_once;
std::set<std::string>* candidate_dirs = nullptr;

const std::set<std::string>& CandidateDirs() {
  // Built once even when several threads ask at the same time. The set is heap-allocated and never
  // freed.
  std::call_once(candidate_dirs_once, [] {
    candidate_dirs = new std::set<std::string>(GetCandidatePackageDirs());
  });
  return *candidate_dirs;
}

}  // namespace

// Appends to whatever `*flags` already holds, and the sort covers those entries too. For example
// (b.cc, a), (a.cc, z), (a.cc, b) become (a.cc, b), (a.cc, z), (b.cc, a).
void GetAllFlags(std::vector<CommandLineFlagInfo>* flags) {
  for (absl::CommandLineFlag* flag : LiveFlags()) {
    flags->emplace_back();
    FillFlagInfo(*flag, &flags->back());
  }
  std::sort(flags->begin(), flags->end(),
            [](const CommandLineFlagInfo& a, const CommandLineFlagInfo& b) {
              if (a.file != b.file) return a.file < b.file;
              return a.name < b.name;
            });
}

std::string FlagListAsText(const std::vector<CommandLineFlagInfo>& flags) {
  std::string text;
  for (const CommandLineFlagInfo& info : flags) {
    absl::StrAppend(&text, "--", info.name, "=", info.current_value, "\n");
  }
  return text;
}

std::string FlagsAsText() {
  std::vector<CommandLineFlagInfo> flags;
  GetAllFlags(&flags);
  return FlagListAsText(flags);
}

// Opened for appending, so each call adds one more block: the program name line when one is given,
// then the flag lines. Returns false only when the file cannot be opened.
bool AppendFlagsToFile(const std::string& path, const char* program_name) {
  FILE* file = std::fopen(path.c_str(), "a");
  if (file == nullptr) return false;
  std::string text;
  if (program_name != nullptr) absl::StrAppend(&text, program_name, "\n");
  std::vector<CommandLineFlagInfo> flags;
  GetAllFlags(&flags);
  auto flagfile = std::find_if(
      flags.begin(), flags.end(),
      [](const CommandLineFlagInfo& info) { return info.name == "flagfile"; });
  // Only the first entry named "flagfile" is removed; GetAllFlags lists each live flag once.
  if (flagfile != flags.end()) flags.erase(flagfile);
  text += FlagListAsText(flags);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return true;
}

std::string NormalizeFlagFile(absl::string_view file) {
  std::string name(file);
  std::replace(name.begin(), name.end(), '\\', '/');
  constexpr absl::string_view kMarker = "/corvane3/";
  // Cuts at the last marker. "C:\src\corvane3\base\x.cc" becomes "base/x.cc". Without a marker
  // only leading slashes go, so "/abs/x.cc" becomes "abs/x.cc" and "//" becomes empty.
  size_t marker = name.rfind(kMarker.data(), std::string::npos, kMarker.size());
  if (marker != std::string::npos) name.erase(0, marker + kMarker.size());
  size_t first = name.find_first_not_of('/');
  return first == std::string::npos ? std::string() : name.substr(first);
}

bool HelpshortFilter(absl::string_view file) {
  size_t slash = file.find_last_of("/\\");
  absl::string_view base =
      slash == absl::string_view::npos ? file : file.substr(slash + 1);
  std::string program = absl::flags_internal::ShortProgramInvocationName();
  if (!program.empty()) {
    if (!absl::StartsWith(base, program)) return false;
    base.remove_prefix(program.size());
  }
  // With the program "server", "a/server.cc" leaves ".cc" and "a/server_main.cc" leaves
  // "_main.cc", both accepted, while "a/serverx.cc" leaves "x.cc" and is refused. With no program
  // name, the file's own base name must start with one of the three prefixes.
  return !base.empty() &&
         (absl::StartsWith(base, ".") || absl::StartsWith(base, "-main.") ||
          absl::StartsWith(base, "_main."));
}

std::set<std::string> GetCandidatePackageDirs() {
  std::set<std::string> dirs;
  absl::string_view label = BuildTargetLabel();
  // The label "//a/b:c" adds "a/b/". A label without the leading "//" or without a colon adds
  // nothing.
  if (absl::StartsWith(label, "//")) {
    label.remove_prefix(2);
    size_t colon = label.find(':');
    if (colon != absl::string_view::npos) {
      dirs.insert(absl::StrCat(label.substr(0, colon), "/"));
    }
  }
  for (absl::CommandLineFlag* flag : LiveFlags()) {
    // Filename() is normalized already by the configuration in force.
    std::string file = flag->Filename();
    if (HelpshortFilter(file)) dirs.insert(std::string(DirectoryOf(file)));
  }
  return dirs;
}

bool ContainsHelppackageFlags(absl::string_view file) {
  absl::string_view dir = DirectoryOf(file);
  for (const std::string& candidate : CandidateDirs()) {
    // A flag file without a slash adds the empty directory, which matches every file, so every
    // flag then counts.
    if (candidate.empty() || absl::StartsWith(dir, candidate)) return true;
  }
  return false;
}

std::string VersionText() {
  std::string text = absl::StrCat(
      absl::flags_internal::ShortProgramInvocationName(), "\n", BuildTimeText(),
      "\nBuilt by ", BuildBuilder(), "\nBuilt as ", BuildTargetLabel());
  // The description and label lines appear only when these return a non-null value.
  if (BuildDescription() != nullptr) {
    absl::StrAppend(&text, "\nBuilt from ", BuildDescription());
  }
  if (BuildLabel() != nullptr) {
    absl::StrAppend(&text, "\nBuild label: ", BuildLabel());
  }
  absl::StrAppend(
      &text, "\nBuild tool: ", BuildTool(), "\nBuild target ",
      BuildOutputPath(),
      "\nBuilt with --verifiable=", BuildVerifiable() ? "true" : "false",
      "\nBuild FDO type: ", BuildFdoType(),
      "\nBuild LTO type: ", BuildLtoType(), "\nNo RKV version info\n");
  return text;
}

void InstallUsageConfig() {
  absl::FlagsUsageConfig config;
  config.contains_helpshort_flags = &HelpshortFilter;
  config.contains_help_flags = &ContainsHelppackageFlags;
  config.contains_helppackage_flags = &ContainsHelppackageFlags;
  config.version_string = &VersionText;
  config.normalize_filename = &NormalizeFlagFile;
  absl::SetFlagsUsageConfig(config);
  // Settled now, outside the registry's lock: the help output calls the
  // filters while it walks the registry, and a second walk from inside would
  // wait for that lock for ever. After the installation above, so that the
  // directories come from file names as the listings show them.
  CandidateDirs();
}

}  // namespace quarn::base
