// The hooks that route Abseil's raw logging through the base library, and the
// small file helpers of the raw-log code. The hooks are installed at load time
// (logging_flags.cc); Abseil keeps the first function installed for each hook.
//
// A raw log line reads like a base-logger line with "RAW: " after the prefix.
// Until LoadRawLogTimeZone has run, its date and time fields are 0000 00:00
// followed by the whole seconds since the epoch.
#ifndef QUARN_BASE_RAW_LOGGING_H_
#define QUARN_BASE_RAW_LOGGING_H_

#include <cstddef>

#include "absl/base/log_severity.h"

namespace quarn {
namespace base {

// Abseil's raw-log prefix and filter hook: returns false (and writes nothing)
// for a line that is filtered out; otherwise writes the prefix at *buf when it
// fits in *buf_size bytes, advancing both, and returns true. A prefix that
// does not fit leaves both unchanged.
bool RawLogPrefixHook(absl::LogSeverity severity, const char* file, int line,
                      char** buf, int* buf_size);

// Abseil's raw-log abort hook: writes a stack dump to standard error and
// aborts.
void RawLogAbortHook(const char* file, int line, const char* buf_start,
                     const char* prefix_end, const char* buf_end);

// Loads the local time zone for the raw-log prefix. Call once, before other
// threads log (the pointer is read without a lock).
void LoadRawLogTimeZone();

// The handle of the file helpers; kInvalidFileHandle on failure.
using FileHandle = int;
constexpr FileHandle kInvalidFileHandle = -1;
// Opens `path` for writing, creating it or cutting an existing file to length
// zero.
FileHandle CreateTruncatedFile(const char* path);
// Writes all `size` bytes, stopping silently at the first failed write.
void WriteFully(FileHandle handle, const void* data, size_t size);
// Closes the handle; returns true on success.
bool CloseFile(FileHandle handle);

}  // namespace base
}  // namespace quarn

#endif  // QUARN_BASE_RAW_LOGGING_H_
