#include "python/version_check.h"

#include <cstring>

namespace quarn {
namespace internal {

bool PythonVersionMatches(const char* compiled_version,
                          const char* runtime_version) {
  const size_t length = std::strlen(compiled_version);
  if (std::strncmp(runtime_version, compiled_version, length) != 0) {
    return false;
  }
  // strncmp matched `length` characters, so none of them is the terminator
  // and the next one can be read.
  const char next = runtime_version[length];
  return next < '0' || next > '9';
}

std::string PythonVersionMismatchMessage(const char* compiled_version,
                                         const char* runtime_version) {
  return std::string(
             "Python version mismatch: module was compiled for Python ") +
         compiled_version +
         ", but the interpreter version is incompatible: " + runtime_version +
         ".";
}

}  // namespace internal
}  // namespace quarn
