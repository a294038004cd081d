#include "client/common/check.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quarn {
namespace internal {
namespace {

// Whether a tracer (a debugger) is attached: Linux reports it as a non-zero
// "TracerPid:" in /proc/self/status.
bool DebuggerAttached() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return false;
  bool attached = false;
  char line[256];
  while (std::fgets(line, sizeof(line), status) != nullptr) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      attached = std::strtol(line + 10, nullptr, 10) != 0;
      break;
    }
  }
  std::fclose(status);
  return attached;
}

}  // namespace

void BreakIntoDebuggerIfAttached() {
  if (DebuggerAttached()) std::raise(SIGTRAP);
}

}  // namespace internal
}  // namespace quarn
