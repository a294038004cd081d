#include "base/vlog_is_on.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "absl/base/const_init.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/base/internal/spinlock.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"

namespace quarn {
namespace base {

int32_t FLAGS_v = 0;
int32_t FLAGS_v_default = 0;
uint64_t FLAGS_vlog_burst = 0;
uint64_t FLAGS_vlog_burst_default = 0;
std::string FLAGS_vmodule;
std::string FLAGS_vmodule_default;

namespace internal {
// Starts at 1 so that a fresh site word (generation 0) is never current.
std::atomic<uint32_t> vlog_generation{1};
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
  size_t p = 0;
  size_t t = 0;
  while (p < pattern_size) {
    if (t == text_size) {
      // The text ended first: only stars may remain.
      for (; p < pattern_size; ++p) {
        if (pattern[p] != '*') return false;
      }
      return true;
    }
    const char c = pattern[p];
    if (c == '*') {
      if (p + 1 == pattern_size) return true;
      for (size_t start = t; start < text_size; ++start) {
        if (GlobMatch(pattern + p + 1, pattern_size - p - 1, text + start,
                      text_size - start)) {
          return true;
        }
      }
      return false;
    }
    if (c != '?' && c != text[t]) return false;
    ++p;
    ++t;
  }
  return t == text_size;
}

bool VlogBurstOn() {
  const uint64_t mask = FLAGS_vlog_burst;
  const uint64_t millis = static_cast<uint64_t>(absl::ToUnixMillis(absl::Now()));
  return (millis & mask) == mask;
}

int VlogSiteLevel(std::atomic<uint32_t>* site, const char* file) {
  const int saved_errno = errno;
  uint32_t old_word = site->load(std::memory_order_acquire);

  const char* backslash = strrchr(file, '\\');
  const char* base = backslash != nullptr ? backslash + 1 : file;
  const char* dot = strchr(base, '.');
  size_t stem_size = dot != nullptr ? static_cast<size_t>(dot - base)
                                    : strlen(base);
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
  const uint32_t word = (static_cast<uint32_t>(static_cast<uint16_t>(level))
                         << 16) |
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
  internal::vlog_generation.fetch_add(1, std::memory_order_acq_rel);
  if (VLOG_IS_ON(1)) {
    ABSL_RAW_LOG(INFO, "Set VLOG level for \"%s\" to %d", pattern, level);
  }
  return result;
}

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
