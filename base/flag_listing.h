// Listing the registered flags, and the base library's usage configuration for
// Abseil's help and version output.
//
//   std::vector<CommandLineFlagInfo> flags;
//   GetAllFlags(&flags);          // every flag, base and Abseil, sorted
//   std::string text = FlagsAsText();   // "--name=value" lines
//
// InstallUsageConfig hands Abseil five callbacks: the flags shown by
// --helpshort (those of the program's main file), by --help and --helppackage
// (those of the program's package directories), the --version text and the
// normalization of the defining file names shown in listings. The command-line
// entry points of commandlineflags_sources.h install it each time they run.

#ifndef QUARN_BASE_FLAG_LISTING_H_
#define QUARN_BASE_FLAG_LISTING_H_

#include <set>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "base/commandlineflags.h"

namespace quarn::base {

// Appends one record per registered flag that is not retired, then sorts the
// whole list, earlier records included, by file and then by name (bytes
// compared unsigned, a prefix first). The sort is not stable.
void GetAllFlags(std::vector<CommandLineFlagInfo>* flags);

// "--<name>=<current value>\n" for every flag, in GetAllFlags order.
std::string FlagsAsText();
// The same lines for the given records, in their order.
std::string FlagListAsText(const std::vector<CommandLineFlagInfo>& flags);

// Appends `program_name` (when not null) and a line feed, then the lines of
// FlagsAsText without the `flagfile` flag, to the file `path`. False when the
// file cannot be opened for appending.
bool AppendFlagsToFile(const std::string& path, const char* program_name);

// Installs the base library's usage configuration in Abseil, replacing the one
// in force. Also settles the package directories of --help from the flags
// registered now (the help output must not walk the registry itself).
void InstallUsageConfig();

// Backslashes become slashes; a name holding "/corvane3/" keeps what follows
// its last occurrence; leading slashes are dropped.
std::string NormalizeFlagFile(absl::string_view file);

// Whether `file` is the program's main file: its base name is the short program
// name followed by ".", "-main." or "_main." and more.
bool HelpshortFilter(absl::string_view file);

// Whether `file` lies in one of the program's package directories
// (GetCandidatePackageDirs, built once on first use).
bool ContainsHelppackageFlags(absl::string_view file);

// The package directory of the build target label ("//dir:target" gives
// "dir/") and the directories of the files that HelpshortFilter accepts.
// REQUIRES: not called while Abseil walks its registry (from a filter).
std::set<std::string> GetCandidatePackageDirs();

// The --version text: the program name and the build information record.
std::string VersionText();

}  // namespace quarn::base

#endif  // QUARN_BASE_FLAG_LISTING_H_
