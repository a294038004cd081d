/*
 * Formats the prefix of Abseil's raw log lines, filters them by severity and the standard-error
 * flags, and on a fatal raw line dumps the stack to standard error and aborts. The prefix hook
 * reads a process-wide time-zone pointer that LoadRawLogTimeZone sets; until then the date fields
 * print as zeros and the seconds field carries the whole epoch seconds. The remaining functions
 * wrap POSIX open, write and close for callers that need only a handle.
 */
#include "base/raw_logging.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "absl/base/internal/sysinfo.h"
#include "absl/time/civil_time.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "base/examine_stack.h"
#include "base/init_corvane.h"
#include "base/logging_flags.h"

namespace quarn {
namespace base {

namespace {
// Null until LoadRawLogTimeZone stores a zone; the prefix hook loads it on every line without a
// lock.
std::atomic<absl::TimeZone*> raw_log_time_zone{nullptr};

// After the last '/' or '\\', whichever comes last.
const char* RawBaseName(const char* file) {
  // Either separator counts: "dir\\sub/file" yields "file".
  const char* base = file;
  for (const char* p = file; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}
}  // namespace

bool RawLogPrefixHook(absl::LogSeverity severity, const char* file, int line,
                      char** buf, int* buf_size) {
  // Abseil's severities as ints: 0 INFO, 1 WARNING, 2 ERROR, 3 FATAL.
  const int level = static_cast<int>(severity);
  // Once flags are parsed, WARNING and INFO lines obey the standard-error
  // flags like the logger's own lines; before that they always go out.
  if (level < FLAGS_stderrthreshold && !FLAGS_alsologtostderr &&
      !FLAGS_logtostderr && level <= 1 && CommandLineFlagsParsed()) {
    return false;
  }
  // silent_init suppresses INFO lines even before the flags are parsed.
  if (level <= 0 && FLAGS_silent_init) return false;
  const absl::Time now = absl::Now();
  const int64_t seconds = absl::ToUnixSeconds(now);
  // The sub-second remainder: at 5.123456 s, ToUnixMicros gives 5123456 and seconds is 5, so
  // micros is 123456.
  const long micros =  // NOLINT(runtime/int): the %06ld of the line format
      static_cast<long>(absl::ToUnixMicros(now) - seconds * 1000000);  // NOLINT
  int month = 0, day = 0, hour = 0, minute = 0;
  // Without a zone the month and day stay 0 and this field prints every epoch second, widening
  // past the two digits of %02d.
  int second = static_cast<int>(seconds);
  if (const absl::TimeZone* zone = raw_log_time_zone.load()) {
    const absl::CivilSecond civil = absl::ToCivilSecond(now, *zone);
    month = civil.month();
    day = civil.day();
    hour = civil.hour();
    minute = civil.minute();
    second = civil.second();
  }
  // Any severity outside 0..3 prints as 'U'.
  const char letter = level >= 0 && level <= 3 ? "IWEF"[level] : 'U';
  const int n =
      snprintf(*buf, static_cast<size_t>(*buf_size),
               "%c%02d%02d %02d:%02d:%02d.%06ld %7u %s:%d] RAW: ", letter,
               month, day, hour, minute, second, micros,
               static_cast<unsigned>(absl::base_internal::GetCachedTID()),
               RawBaseName(file), line);
  // snprintf returns the length it needed. When that does not fit, the truncated text is left in
  // place but the position is not advanced, so the message overwrites it; the line is still
  // accepted.
  if (n >= 0 && n < *buf_size) {
    *buf += n;
    *buf_size -= n;
  }
  return true;
}

void RawLogAbortHook(const char*, int, const char*, const char*, const char*) {
  DumpStackTrace(1, WriteToStderr, nullptr);
  abort();
}

void LoadRawLogTimeZone() {
  raw_log_time_zone.store(new absl::TimeZone(absl::LocalTimeZone()));
}

FileHandle CreateTruncatedFile(const char* path) {
  // O_CLOEXEC keeps the descriptor from leaking into exec'd children; 0644 is reduced by the
  // umask.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd < 0 ? kInvalidFileHandle : fd;
}

void WriteFully(FileHandle handle, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(handle, p, size);
    // A signal interrupting write is retried; any other error or a zero-byte write ends the loop,
    // dropping the remaining bytes.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

bool CloseFile(FileHandle handle) { return close(handle) == 0; }

}  // namespace base
}  // namespace quarn
