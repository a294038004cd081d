// Stack dumps: the current call stack as text lines, one per frame, handed to
// a writer callback so that the same dump can go to standard error, into a
// string or into a stream.
//
//   DumpStackTrace(0, WriteToStderr, nullptr);
//   std::string s = CurrentStackTrace();   // "Stack trace:\n" + frame lines
//
// A frame line is four blanks, "@ ", the address right-aligned in 10
// characters and, while `symbolize_stacktrace` is on (the default), two blanks
// and the symbol ("(unknown)" when the symbolizer finds none). At most 32
// frames are captured.
//
// Thread-safety: the dumps use only stack buffers; any thread may dump. The
// debug hook is a plain variable: set it before other threads dump.
#ifndef QUARN_BASE_EXAMINE_STACK_H_
#define QUARN_BASE_EXAMINE_STACK_H_

#include <cstdio>
#include <ostream>
#include <string>

namespace quarn {
namespace base {

// Receives one NUL-terminated line and the dump's opaque argument.
using DebugWriter = void(const char* line, void* arg);

// Writes to file descriptor 2; ignores `arg`; leaves errno unchanged.
void WriteToStderr(const char* line, void* arg);
// `arg` is a std::string*; appends the line.
void AppendToString(const char* line, void* arg);
// `arg` is a std::ostream*.
void WriteToStream(const char* line, void* arg);
// `arg` is a FILE*.
void WriteToFile(const char* line, void* arg);

// Called after DumpStackTrace and DumpStackTraceWithFrameSizes with the
// program counters of the dump, its depth, the writer and its argument.
using DebugStackTraceHook = void (*)(void* const pcs[], int depth,
                                     DebugWriter* writer, void* arg);
void SetDebugStackTraceHook(DebugStackTraceHook hook);
DebugStackTraceHook GetDebugStackTraceHook();

constexpr int kMaxStackDepth = 32;

// Captures up to 32 frames of the caller's stack, skipping `skip_frames`
// frames beyond itself, writes one line per frame and then calls the hook.
void DumpStackTrace(int skip_frames, DebugWriter* writer, void* arg);

// "Stack trace:\n" followed by the caller's frame lines.
std::string CurrentStackTrace();

// A captured stack: its depth and up to 32 program counters.
struct StackTraceRecord {
  int depth = 0;
  void* pcs[kMaxStackDepth] = {};
};
// Captures the current stack, skipping `skip_frames` beyond itself.
void CaptureStackTrace(StackTraceRecord* record, int skip_frames);

// A "PC: " line for `pc` when it is not null, then one line per frame of
// `pcs[0..depth)`. Does not call the hook.
void DumpPCAndStackTrace(void* pc, void* const pcs[], int depth,
                         DebugWriter* writer, void* arg);

// Like DumpPCAndStackTrace with a frame-size column ("(unknown)" for sizes of
// 0 or less, else the size right-aligned in 9 characters), symbols only when
// `symbolize`, and a last line "    @ ... and at least N more frames" when
// `min_dropped_frames` is above 0.
void DumpPCAndFrameSizesAndStackTrace(void* pc, void* const pcs[],
                                      const int frame_sizes[], int depth,
                                      int min_dropped_frames, bool symbolize,
                                      DebugWriter* writer, void* arg);

// Dumps the caller's stack with frame sizes. `context` (a ucontext_t*) may be
// null; no program counter is taken from it on this platform.
void DumpStackTraceWithFrameSizes(void* context, DebugWriter* writer,
                                  void* arg);

// Writes that register dumps are not supported.
void DumpRegisters(void* context, DebugWriter* writer, void* arg);

}  // namespace base
}  // namespace quarn

#endif  // QUARN_BASE_EXAMINE_STACK_H_
