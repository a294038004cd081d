#include "base/examine_stack.h"

#include <execinfo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "absl/base/attributes.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/debugging/symbolize.h"
#include "absl/flags/flag.h"
#include "base/examine_stack_flags.h"

ABSL_FLAG(bool, dump_all_maps_on_failure, false,
          "Include all mappings (rather than just code files) from"
          "/proc/self/maps in a failure dump");

namespace quarn {
namespace base {

QUARN_DEFINE_bool(symbolize_stacktrace, true,
                  "Symbolize the stack trace in the tombstone (and any stack "
                  "trace dumped with various Dump*StackTrace() functions)");
QUARN_DEFINE_bool(skip_address_map, false,
                  "Skip the address map in the tombstone");

namespace {

DebugStackTraceHook debug_stack_trace_hook = nullptr;

// Captures up to `max_depth` return addresses of the caller's stack, skipping
// `skip_frames` frames beyond this one; returns the depth, and in
// `*dropped` (when not null) how many further frames were seen. Abseil's
// unwinder follows frame pointers, which this build omits, so it finds no
// frames; glibc's unwinder reads the call-frame information instead.
ABSL_ATTRIBUTE_NOINLINE int CaptureFrames(void** pcs, int max_depth,
                                          int skip_frames, int* dropped) {
  constexpr int kCapacity = 2 * kMaxStackDepth + 8;
  void* frames[kCapacity];
  const int wanted =
      max_depth + skip_frames + 1 + (dropped ? kMaxStackDepth : 0);
  const int depth = backtrace(frames, wanted < kCapacity ? wanted : kCapacity);
  // Frames are counted from our caller's entry (the return address into
  // it), not from the top: sanitizer builds replace backtrace() by an
  // unwinder that leaves out a different number of its own frames.
  void* const caller = __builtin_return_address(0);
  int first = skip_frames + 1;
  for (int i = 0; i < depth && i < 4; ++i) {
    if (frames[i] == caller) {
      first = i + skip_frames;
      break;
    }
  }
  int n = depth - first;
  if (n < 0) n = 0;
  int taken = n < max_depth ? n : max_depth;
  memcpy(pcs, frames + first, sizeof(void*) * static_cast<size_t>(taken));
  if (dropped != nullptr) *dropped = n - taken;
  return taken;
}

// Field width of the address column.
constexpr int kAddressWidth = 10;

// The symbol of `pc`, or "(unknown)".
const char* SymbolOf(void* pc, char* buf, int size) {
  if (absl::Symbolize(pc, buf, size)) return buf;
  return "(unknown)";
}

// The symbol of the call instruction before the return address `pc`, else of
// `pc` itself, else "(unknown)".
const char* CallerSymbolOf(void* pc, char* buf, int size) {
  void* before = static_cast<char*>(pc) - 1;
  if (absl::Symbolize(before, buf, size)) return buf;
  return SymbolOf(pc, buf, size);
}

void DumpPCAndSymbol(DebugWriter* writer, void* arg, void* pc,
                     const char* prefix) {
  if (FLAGS_symbolize_stacktrace) {
    char symbol[1024];
    const char* name = CallerSymbolOf(pc, symbol, sizeof(symbol));
    char line[1024];
    snprintf(line, sizeof(line), "%s@ %*p  %s\n", prefix, kAddressWidth, pc,
             name);
    writer(line, arg);
  } else {
    char line[100];
    snprintf(line, sizeof(line), "%s@ %*p\n", prefix, kAddressWidth, pc);
    writer(line, arg);
  }
}

}  // namespace

void WriteToStderr(const char* line, void*) {
  int saved = errno;
  absl::raw_logging_internal::AsyncSignalSafeWriteToStderr(line, strlen(line));
  errno = saved;
}

void AppendToString(const char* line, void* arg) {
  static_cast<std::string*>(arg)->append(line);
}

void WriteToStream(const char* line, void* arg) {
  *static_cast<std::ostream*>(arg) << line;
}

void WriteToFile(const char* line, void* arg) {
  fputs(line, static_cast<FILE*>(arg));
}

void SetDebugStackTraceHook(DebugStackTraceHook hook) {
  debug_stack_trace_hook = hook;
}

DebugStackTraceHook GetDebugStackTraceHook() { return debug_stack_trace_hook; }

ABSL_ATTRIBUTE_NOINLINE void DumpStackTrace(int skip_frames,
                                            DebugWriter* writer, void* arg) {
  void* pcs[kMaxStackDepth];
  int depth = CaptureFrames(pcs, kMaxStackDepth, skip_frames + 1, nullptr);
  for (int i = 0; i < depth; ++i) DumpPCAndSymbol(writer, arg, pcs[i], "    ");
  if (DebugStackTraceHook hook = debug_stack_trace_hook) {
    hook(pcs, depth, writer, arg);
  }
}

ABSL_ATTRIBUTE_NOINLINE std::string CurrentStackTrace() {
  std::string out = "Stack trace:\n";
  DumpStackTrace(1, AppendToString, &out);
  return out;
}

ABSL_ATTRIBUTE_NOINLINE void CaptureStackTrace(StackTraceRecord* record,
                                               int skip_frames) {
  record->depth =
      CaptureFrames(record->pcs, kMaxStackDepth, skip_frames + 1, nullptr);
}

void DumpPCAndStackTrace(void* pc, void* const pcs[], int depth,
                         DebugWriter* writer, void* arg) {
  if (pc != nullptr) DumpPCAndSymbol(writer, arg, pc, "PC: ");
  for (int i = 0; i < depth; ++i) DumpPCAndSymbol(writer, arg, pcs[i], "    ");
}

void DumpPCAndFrameSizesAndStackTrace(void* pc, void* const pcs[],
                                      const int frame_sizes[], int depth,
                                      int min_dropped_frames, bool symbolize,
                                      DebugWriter* writer, void* arg) {
  char line[1024];
  char symbol[1024];
  if (pc != nullptr) {
    if (symbolize) {
      snprintf(line, sizeof(line), "%s@ %*p  (unknown)  %s\n",
               "PC: ", kAddressWidth, pc, SymbolOf(pc, symbol, sizeof(symbol)));
    } else {
      snprintf(line, sizeof(line), "%s@ %*p  (unknown)\n",
               "PC: ", kAddressWidth, pc);
    }
    writer(line, arg);
  }
  for (int i = 0; i < depth; ++i) {
    const int size = frame_sizes[i];
    if (symbolize) {
      const char* name = CallerSymbolOf(pcs[i], symbol, sizeof(symbol));
      if (size <= 0) {
        snprintf(line, sizeof(line), "%s@ %*p  (unknown)  %s\n", "    ",
                 kAddressWidth, pcs[i], name);
      } else {
        snprintf(line, sizeof(line), "%s@ %*p  %9d  %s\n", "    ",
                 kAddressWidth, pcs[i], size, name);
      }
    } else if (size <= 0) {
      snprintf(line, sizeof(line), "%s@ %*p  (unknown)\n", "    ",
               kAddressWidth, pcs[i]);
    } else {
      snprintf(line, sizeof(line), "%s@ %*p  %9d\n", "    ", kAddressWidth,
               pcs[i], size);
    }
    writer(line, arg);
  }
  if (min_dropped_frames > 0) {
    snprintf(line, sizeof(line), "    @ ... and at least %d more frames\n",
             min_dropped_frames);
    writer(line, arg);
  }
}

ABSL_ATTRIBUTE_NOINLINE void DumpStackTraceWithFrameSizes(void* context,
                                                          DebugWriter* writer,
                                                          void* arg) {
  // The program counter of a signal context is not read on this platform:
  // no "PC: " line.
  void* pc = nullptr;
  // Frame sizes are not known without frame pointers: every size is 0 and
  // prints as "(unknown)".
  (void)context;
  void* pcs[kMaxStackDepth];
  int sizes[kMaxStackDepth] = {};
  int dropped = 0;
  int depth = CaptureFrames(pcs, kMaxStackDepth, 1, &dropped);
  DumpPCAndFrameSizesAndStackTrace(pc, pcs, sizes, depth, dropped,
                                   FLAGS_symbolize_stacktrace, writer, arg);
  if (DebugStackTraceHook hook = debug_stack_trace_hook) {
    hook(pcs, depth, writer, arg);
  }
}

void DumpRegisters(void*, DebugWriter* writer, void* arg) {
  writer("Register dump on this platform in not yet supported\n", arg);
}

}  // namespace base
}  // namespace quarn
