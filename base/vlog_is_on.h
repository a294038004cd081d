// Verbose-log levels: whether a verbose statement of a given verbosity is on
// at its site.
//
//   VLOG(2) << "frame " << n;                 // an INFO line when on
//   if (VLOG_IS_ON(1)) DumpState();
//
// A site is on when the level of its source file is at least the verbosity
// and the burst test passes (flag `vlog_burst`, 0 = always). The level of a
// file comes from the first matching entry of the module list (flag
// `vmodule`, "pattern=level,..." with ? and * globs, or SetVlogLevel), else
// from the flag `v`. Patterns are matched against the file's stem: the name
// after its last backslash up to its first '.', without a "-inl" suffix;
// a pattern with a backslash is matched against the name up to the end of the
// stem. Only backslashes separate directories here, so a name written with
// slashes keeps its directories in the stem ("*logging" matches
// "base/logging.cc", "logging" does not).
//
// Each site caches its level in one 32-bit word (level in the high half,
// list generation in the low half); after a list change every site recomputes
// on its next use. A statement above `v` and above every level the list has
// held costs two loads and two compares; one whose site level is current a few
// more.
//
// Thread-safety: any thread may ask; SetVlogLevel serialises changes with a
// spin lock, readers take no lock.
#ifndef QUARN_BASE_VLOG_IS_ON_H_
#define QUARN_BASE_VLOG_IS_ON_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/base/optimization.h"
#include "base/commandlineflags.h"
#include "base/logging.h"

namespace quarn {
namespace base {

QUARN_DECLARE_int32(v);
QUARN_DECLARE_uint64(vlog_burst);
QUARN_DECLARE_string(vmodule);

// A site word starts here: generation 0 (never current), no level.
constexpr uint32_t kVlogSiteUninitialized = 0x80000000u;
// A site level that means "no pattern matched: use `v`".
constexpr int kVlogLevelUnset = -32768;

// Whether a statement of `verbosity` at the site owning `site` (in source file
// `file`) is on. Recomputes the site's level when the list changed.
bool VlogIsOn(std::atomic<uint32_t>* site, int verbosity, const char* file);

// The level of `file` from the module list (kVlogLevelUnset when no pattern
// matches); stores it with the current generation in `site`.
int VlogSiteLevel(std::atomic<uint32_t>* site, const char* file);

// Sets the level of the module pattern `pattern` (adding an entry when no
// entry matches it) and returns the level that applied to it before: that of
// an entry equal to it or matching it as a glob, else `v`.
int SetVlogLevel(const char* pattern, int level);

// Applies every "pattern=level" item of `value` (comma-separated); items
// whose level does not read as a number are skipped. Always true: the
// validator of `vmodule`.
bool ApplyVmodule(const char* flag_name, const std::string& value);

// The burst test alone: (milliseconds since the epoch & vlog_burst) ==
// vlog_burst.
bool VlogBurstOn();

// Whether `pattern` ('?' one character, '*' any sequence, both across
// slashes) matches the whole of `text`.
bool GlobMatch(const char* pattern, size_t pattern_size, const char* text,
               size_t text_size);

namespace internal {
extern std::atomic<uint32_t> vlog_generation;
// The highest level that the module list has given (as a site reads it), or
// kVlogLevelUnset while it has given none. Only grows.
extern std::atomic<int> vlog_highest_module_level;

// The test inline at every site. A statement above both `v` and every level
// the module list ever held is off whatever the site's level, without reading
// the site: with an empty list that is one compare against `v`. Otherwise a
// current site word decides with two loads and a compare.
inline bool VlogSiteIsOn(std::atomic<uint32_t>* site, int verbosity,
                         const char* file) {
  if (ABSL_PREDICT_TRUE(verbosity > FLAGS_v &&
                        verbosity > vlog_highest_module_level.load(
                                        std::memory_order_relaxed))) {
    return false;
  }
  const uint32_t word = site->load(std::memory_order_acquire);
  if (ABSL_PREDICT_TRUE(
          ((word ^ vlog_generation.load(std::memory_order_acquire)) &
           0xffffu) == 0)) {
    int level = static_cast<int16_t>(word >> 16);
    if (level == kVlogLevelUnset) level = FLAGS_v;
    if (level < verbosity) return false;
    return FLAGS_vlog_burst == 0 || VlogBurstOn();
  }
  return VlogIsOn(site, verbosity, file);
}
}  // namespace internal

}  // namespace base
}  // namespace quarn

#define VLOG_IS_ON(verbosity)                                \
  ([](int quarn_vlog_verbosity_) {                           \
    static std::atomic<uint32_t> quarn_vlog_site_{           \
        ::quarn::base::kVlogSiteUninitialized};              \
    return ::quarn::base::internal::VlogSiteIsOn(            \
        &quarn_vlog_site_, quarn_vlog_verbosity_, __FILE__); \
  }(verbosity))

// An INFO line of the given verbosity, written only when VLOG_IS_ON.
#define VLOG(verbosity)                                              \
  QUARN_BASE_IF_OR_SKIP(VLOG_IS_ON(verbosity))                       \
  ::quarn::base::LogMessage(__FILE__, __LINE__, ::quarn::base::INFO) \
      .WithVerbosity(verbosity)

#endif  // QUARN_BASE_VLOG_IS_ON_H_
