#include "base/commandlineflags_sources.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "absl/flags/marshalling.h"

namespace quarn::base {
namespace {

// Reads the variable `name` as T; false when it is not set. A text that does
// not parse ends the process, as a start-up error of the program.
template <typename T>
T EnvValue(const char* name, T default_value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return default_value;
  T value{};
  std::string error;
  if (absl::ParseFlag(text, &value, &error)) return value;
  ReportFlagErrorF("ERROR: error parsing env variable '%s' with value '%s'%s%s\n",
                   name, text, error.empty() ? "" : "; ", error.c_str());
  std::exit(1);
}

}  // namespace

void ReportFlagError(absl::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void ReportFlagErrorF(const char* format, ...) {
  char buffer[255];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  ReportFlagError(buffer);
}

bool EnvBool(const char* name, bool default_value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return default_value;
  bool value = false;
  std::string error;
  if (absl::ParseFlag(text, &value, &error)) return value;
  // This runs while a host process (the Python interpreter) loads the
  // library: a stray variable must not end the host.
  ReportFlagErrorF(
      "WARNING: error parsing env variable '%s' with value '%s'%s%s; using "
      "the default %s\n",
      name, text, error.empty() ? "" : "; ", error.c_str(),
      default_value ? "true" : "false");
  return default_value;
}

int32_t EnvInt32(const char* name, int32_t default_value) {
  return EnvValue<int32_t>(name, default_value);
}

int64_t EnvInt64(const char* name, int64_t default_value) {
  return EnvValue<int64_t>(name, default_value);
}

uint64_t EnvUint64(const char* name, uint64_t default_value) {
  return EnvValue<uint64_t>(name, default_value);
}

double EnvDouble(const char* name, double default_value) {
  return EnvValue<double>(name, default_value);
}

const char* EnvString(const char* name, const char* default_value) {
  const char* text = std::getenv(name);
  return text != nullptr ? text : default_value;
}

}  // namespace quarn::base
