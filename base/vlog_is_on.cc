#include "base/vlog_is_on.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "absl/base/const_init.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/base/internal/spinlock.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "base/corvaneinit.h"

namespace quarn {
namespace base {

QUARN_DEFINE_int32(v, 0,
                   "Show all VLOG(m) messages for m <= this. Overridable by "
                   "--vmodule.");
QUARN_DEFINE_uint64(
    vlog_burst, 0,
    "Vlogging is only on when (ToUnixMillis(absl::Now()) & this_flag) == "
    "this_flag. This property can be used to collect all vlog messages in a "
    "burst and then skip all vlog messages in a burst.  Consequently, we get "
    "an alternation of bursts where one burst collects all vlogs and the "
    "other drops all vlogs. Some common values you might want to set this "
    "to:\n  0x0    [default] always collect\n  0x1    Burst for 1ms; drop "
    "for 1ms (and so on)\n  0xf    Burst for 1ms (when t & 0xf == 0xf); drop "
    "for 15ms\n  0xd    Burst for 2ms; drop for 14ms.\n");
QUARN_DEFINE_string(
    vmodule, "",
    "per-module verbose level. Argument is a comma-separated list of <module "
    "name>=<log level>. <module name> is a glob pattern, matched against the "
    "filename base (that is, name ignoring .cc/.h/-inl.h). A pattern without "
    "slashes matches just the file name portion, otherwise the whole file "
    "path below corvane3 (still without .cc/.h/-inl.h) is matched. ? and * "
    "in the glob pattern match any single or sequence of characters "
    "respectively including slashes. <log level> overrides any value given "
    "by --v.");

namespace internal {
// Starts at 1 so that a fresh site word (generation 0) is never current.
std::atomic<uint32_t> vlog_generation{1};
std::atomic<int> vlog_highest_module_level{kVlogLevelUnset};
}  // namespace internal

namespace {

// One entry of the module list. Entries are fully built before they are
// published at the front and never removed, so readers walk without a lock.
struct VmoduleEntry {
  std::string pattern;
  std::atomic<int32_t> level;
  VmoduleEntry* next;
};

std::atomic<VmoduleEntry*> vmodule_list{nullptr};
ABSL_CONST_INIT absl::base_internal::SpinLock vmodule_lock(
    absl::kConstInit, absl::base_internal::SCHEDULE_KERNEL_ONLY);

bool Contains(const std::string& text, char c) {
  return text.find(c) != std::string::npos;
}

// Reads the level after "=" as "=%d" would: white space, an optional sign and
// decimal digits. A value outside the int range is refused rather than
// wrapped.
bool ParseLevel(const char* text, int* level) {
  char* end = nullptr;
  errno = 0;
  long value = strtol(text, &end, 10);  // NOLINT(runtime/int)
  if (end == text || errno == ERANGE || value < INT32_MIN ||
      value > INT32_MAX) {
    return false;
  }
  *level = static_cast<int>(value);
  return true;
}

}  // namespace

bool GlobMatch(const char* pattern, size_t pattern_size, const char* text,
               size_t text_size) {
  // Only the latest star needs to be retried: whatever an earlier star could
  // still absorb, the later one can absorb as well. So the match keeps one
  // retry point and takes O(pattern_size * text_size) steps, where a
  // recursive search is exponential in the number of stars.
  size_t p = 0;
  size_t t = 0;
  bool seen_star = false;
  size_t star_p = 0;  // the pattern after the latest star
  size_t star_t = 0;  // where the text after that star starts
  while (t < text_size) {
    if (p < pattern_size && pattern[p] == '*') {
      // Always a wildcard, also against a '*' in the text.
      seen_star = true;
      star_p = ++p;
      star_t = t;
    } else if (p < pattern_size &&
               (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (seen_star) {
      // Let the latest star absorb one more character.
      p = star_p;
      t = ++star_t;
    } else {
      return false;
    }
  }
  // The text ended: only stars may remain.
  while (p < pattern_size && pattern[p] == '*') ++p;
  return p == pattern_size;
}

bool VlogBurstOn() {
  const uint64_t mask = FLAGS_vlog_burst;
  const uint64_t millis =
      static_cast<uint64_t>(absl::ToUnixMillis(absl::Now()));
  return (millis & mask) == mask;
}

int VlogSiteLevel(std::atomic<uint32_t>* site, const char* file) {
  const int saved_errno = errno;
  uint32_t old_word = site->load(std::memory_order_acquire);

  const char* backslash = strrchr(file, '\\');
  const char* base = backslash != nullptr ? backslash + 1 : file;
  const char* dot = strchr(base, '.');
  size_t stem_size =
      dot != nullptr ? static_cast<size_t>(dot - base) : strlen(base);
  if (stem_size >= 4 && memcmp(base + stem_size - 4, "-inl", 4) == 0) {
    stem_size -= 4;
  }
  // The path up to the end of the stem, for patterns with directories.
  const size_t path_size = static_cast<size_t>(base - file) + stem_size;

  const uint32_t generation =
      internal::vlog_generation.load(std::memory_order_acquire);
  int level = kVlogLevelUnset;
  for (VmoduleEntry* e = vmodule_list.load(std::memory_order_acquire);
       e != nullptr; e = e->next) {
    const bool matches =
        Contains(e->pattern, '\\')
            ? GlobMatch(e->pattern.data(), e->pattern.size(), file, path_size)
            : GlobMatch(e->pattern.data(), e->pattern.size(), base, stem_size);
    if (matches) {
      level = e->level.load(std::memory_order_relaxed);
      break;
    }
  }
  // Only the low 16 bits of a level reach a site.
  level = static_cast<int16_t>(static_cast<uint16_t>(level));
  const uint32_t word =
      (static_cast<uint32_t>(static_cast<uint16_t>(level)) << 16) |
      (generation & 0xffffu);
  // When another thread updated the word meanwhile, its value stays.
  site->compare_exchange_strong(old_word, word, std::memory_order_release,
                                std::memory_order_relaxed);
  errno = saved_errno;
  return level;
}

bool VlogIsOn(std::atomic<uint32_t>* site, int verbosity, const char* file) {
  const uint32_t word = site->load(std::memory_order_acquire);
  const uint32_t generation =
      internal::vlog_generation.load(std::memory_order_acquire);
  int level = ((word ^ generation) & 0xffffu) == 0
                  ? static_cast<int16_t>(word >> 16)
                  : VlogSiteLevel(site, file);
  if (level == kVlogLevelUnset) level = FLAGS_v;
  if (level < verbosity) return false;
  return VlogBurstOn();
}

int SetVlogLevel(const char* pattern, int level) {
  int result = FLAGS_v;
  const size_t pattern_size = strlen(pattern);
  absl::base_internal::SpinLockHolder lock(&vmodule_lock);
  bool found = false;
  VmoduleEntry* head = vmodule_list.load(std::memory_order_acquire);
  for (VmoduleEntry* e = head; e != nullptr; e = e->next) {
    if (e->pattern == pattern) {
      if (!found) result = e->level.load(std::memory_order_relaxed);
      found = true;
      e->level.store(level, std::memory_order_relaxed);
    } else if (GlobMatch(e->pattern.data(), e->pattern.size(), pattern,
                         pattern_size)) {
      if (!found) result = e->level.load(std::memory_order_relaxed);
      found = true;
    }
  }
  if (!found) {
    vmodule_list.store(new VmoduleEntry{pattern, {level}, head},
                       std::memory_order_release);
  }
  // Sites see the level's low 16 bits; a site test above the highest of
  // those (and above `v`) needs no site word.
  const int site_level = static_cast<int16_t>(static_cast<uint16_t>(level));
  if (site_level >
      internal::vlog_highest_module_level.load(std::memory_order_relaxed)) {
    internal::vlog_highest_module_level.store(site_level,
                                              std::memory_order_relaxed);
  }
  internal::vlog_generation.fetch_add(1, std::memory_order_acq_rel);
  if (VLOG_IS_ON(1)) {
    ABSL_RAW_LOG(INFO, "Set VLOG level for \"%s\" to %d", pattern, level);
  }
  return result;
}

// Every later setting of `vmodule` through the flags applies its pairs before
// the new value is stored.
const bool vmodule_validator_registered =
    RegisterValidateFunction(&FLAGS_vmodule, &ApplyVmodule);

bool ApplyVmodule(const char*, const std::string& value) {
  const char* p = value.c_str();
  while (true) {
    const char* eq = strchr(p, '=');
    if (eq == nullptr) break;
    const std::string pattern(p, eq);
    int level;
    if (ParseLevel(eq + 1, &level)) SetVlogLevel(pattern.c_str(), level);
    const char* comma = strchr(eq, ',');
    if (comma == nullptr) break;
    p = comma + 1;
  }
  return true;
}

}  // namespace base
}  // namespace quarn

// Applies `vmodule` as it stands when the start-up routine runs, after the
// flags have been parsed.
REGISTER_MODULE_INITIALIZER(
    logging,
    ::quarn::base::ApplyVmodule("vmodule", ::quarn::base::FLAGS_vmodule));
