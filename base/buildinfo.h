// The build information record: constants stamped into the program when it is
// built (who built it, when, from which source state, with which tool and
// configuration) and their accessors. The version text (flag_listing.h) and the
// start-up facts (init_corvane.h) print them; the flag help derives the
// program's package directories from the build target label.
//
// This build stamps what it knows (the compiler, the configuration, the compile
// date of this library, the module's target label); every other item holds a
// "not set" placeholder (an empty text, 0 or -1).
//
// Thread-safety: every accessor returns a constant; call from any thread.

#ifndef QUARN_BASE_BUILDINFO_H_
#define QUARN_BASE_BUILDINFO_H_

#include <cstdint>

namespace quarn::base {

// The changelist as text; null when the changelist is -1 (unknown), the text
// "<unknown>" when it is 0 (not set).
const char* BuildChangelistText();
// The changelist when above 0, else -1.
int32_t BuildChangelist();
// As BuildChangelistText and BuildChangelist, for the second changelist.
const char* BuildSecondChangelistText();
int32_t BuildSecondChangelist();
// The changelist the source client is based on when above 0, else -1.
int32_t BuildBaselineChangelist();
// 0 for a client without local changes, 1 for one with local changes, 2 when
// unknown.
int32_t BuildClientStatus();
// "mint", "modified" or "unknown", as BuildClientStatus.
const char* BuildClientStatusText();
// Null when the item is empty.
const char* BuildClientInfo();
const char* BuildLabel();
const char* BuildDescription();
// Seconds since the epoch.
int64_t BuildTimestamp();
// A sentence with the build date and, in parentheses, the timestamp.
const char* BuildTimeText();
const char* BuildBuilder();
const char* BuildTool();
const char* BuildId();
const char* BuildClientRoot();
const char* BuildHost();
const char* BuildOutputPath();
// The build system's label of the built target, "//package:target".
const char* BuildTargetLabel();
const char* BuildConfiguration();
const char* BuildDepotPath();
const char* BuildFdoType();
const char* BuildLtoType();
bool BuildVerifiable();
bool BuildFurtherSwitch();
// An item this build does not stamp: always null.
const char* BuildUnsetField();

namespace internal {
// The text accessors' rules, testable with other values than this build's.
const char* ChangelistText(int64_t changelist, const char* text);
int32_t ChangelistNumber(int64_t changelist);
const char* TextOrNull(const char* text);
}  // namespace internal

}  // namespace quarn::base

#endif  // QUARN_BASE_BUILDINFO_H_
