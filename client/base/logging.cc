#include "client/base/logging.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "client/base/instrumentation.h"
#include "client/base/platform.h"
#include "client/base/redaction.h"

namespace quarn {
namespace {

// Room for the prefix, and for the message at the first formatting attempt.
constexpr size_t kFormatRoom = 1000;

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Formats the "[thread] file:line:function " prefix into `out` (`room` bytes)
// and returns its full length, which may exceed the room.
size_t FormatPrefix(const Location* site, unsigned long long thread_id,
                    char* out, size_t room) {
  int length;
  if (site == nullptr) {
    length = std::snprintf(out, room, "[%llu] ", thread_id);
  } else if (site->line != 0) {
    length = std::snprintf(out, room, "[%llu] %s:%i:%s ", thread_id,
                           OrEmpty(site->file_basename), site->line,
                           OrEmpty(site->function));
  } else {
    length =
        std::snprintf(out, room, "[%llu] %s:%s ", thread_id,
                      OrEmpty(site->file_basename), OrEmpty(site->function));
  }
  return length < 0 ? 0 : static_cast<size_t>(length);
}

std::unique_ptr<char[]> ZeroedArray(size_t size) {
  std::unique_ptr<char[]> array(new char[size]);
  std::memset(array.get(), 0, size);
  return array;
}

}  // namespace

Logger::Logger() = default;
Logger::~Logger() = default;

std::unique_ptr<Logger>& Logger::EnsureLoggerCreated() {
  static std::once_flag once;
  // Never destroyed, so that logging from other objects' static destructors
  // finds a valid (possibly empty) cell.
  static std::unique_ptr<Logger>* cell = nullptr;
  std::call_once(once,
                 [] { cell = new std::unique_ptr<Logger>(new Logger()); });
  return *cell;
}

Logger* Logger::Get() {
  Logger* logger = EnsureLoggerCreated().get();
  if (logger == nullptr) {
    std::fprintf(stderr, "WARNING: Quarn %s is being used after Cleanup!\n",
                 "logger");
    std::fflush(stderr);
  }
  return logger;
}

void Logger::SetLevel(LogLevel level) {
  std::lock_guard<std::mutex> lock(mutex_);
  default_level_.store(level, std::memory_order_relaxed);
}

LogLevel Logger::GetLevel() const {
  return default_level_.load(std::memory_order_relaxed);
}

void Logger::SetFileLevel(const std::string& glob, LogLevel level) {
  std::lock_guard<std::mutex> lock(mutex_);
  file_levels_.emplace_back(glob, level);
}

void Logger::RemoveFileLevel(const std::string& glob) {
  std::lock_guard<std::mutex> lock(mutex_);
  file_levels_.erase(
      std::remove_if(file_levels_.begin(), file_levels_.end(),
                     [&glob](const std::pair<std::string, LogLevel>& entry) {
                       return entry.first == glob;
                     }),
      file_levels_.end());
}

LogLevel Logger::LevelForFile(const char* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  LogLevel level = default_level_.load(std::memory_order_relaxed);
  if (name == nullptr) return level;
  const char* dot = std::strchr(name, '.');
  const size_t stem_length =
      dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name);
  // Every entry is tested: the last match wins.
  for (const auto& entry : file_levels_) {
    if (internal::MatchesGlob(entry.first.data(), entry.first.size(), name,
                              stem_length)) {
      level = entry.second;
    }
  }
  return level;
}

void Logger::Emit(LogLevel severity, const Location* site, const char* format,
                  va_list args) {
  const unsigned long long thread_id = platform::CurrentThreadId();
  char prefix_area[kFormatRoom];
  const char* prefix = prefix_area;
  const size_t prefix_length =
      FormatPrefix(site, thread_id, prefix_area, kFormatRoom);
  // Names of code locations are short literals, but a prefix that does not fit
  // the area is formatted again, whole, rather than cut.
  std::unique_ptr<char[]> long_prefix;
  if (prefix_length >= kFormatRoom) {
    long_prefix.reset(new char[prefix_length + 1]);
    FormatPrefix(site, thread_id, long_prefix.get(), prefix_length + 1);
    prefix = long_prefix.get();
  }

  // The message goes in after the room left for the prefix; one allocation in
  // the common case, and this same array is handed to the provider.
  size_t size = prefix_length + kFormatRoom;
  std::unique_ptr<char[]> line = ZeroedArray(size);
  va_list retry_args;
  va_copy(retry_args, args);
  int length =
      std::vsnprintf(line.get() + prefix_length, kFormatRoom, format, args);
  if (length >= 0 && static_cast<size_t>(length) >= kFormatRoom) {
    // Too long for the first attempt: format again into an array that fits
    // exactly.
    size = prefix_length + static_cast<size_t>(length) + 1;
    line = ZeroedArray(size);
    length =
        std::vsnprintf(line.get() + prefix_length,
                       static_cast<size_t>(length) + 1, format, retry_args);
  }
  va_end(retry_args);
  // A formatting error leaves the prefix alone (the formatter may have written
  // part of the message before failing).
  if (length < 0) {
    line[prefix_length] = '\0';
    length = 0;
  }

  // The sink is locked before the redaction reads the message back: its
  // atomic increment waits for the formatter's stores to land, which the
  // redaction's reads would otherwise wait for one by one.
  std::shared_ptr<InstrumentationProvider> sink = sink_.lock();
  // The formatter has measured the message: the redaction need not.
  RedactSecretsOfLength(line.get() + prefix_length,
                        static_cast<size_t>(length));
  std::memcpy(line.get(), prefix, prefix_length);

  if (sink != nullptr) {
    sink->Log(severity, std::move(line));
  } else {
    std::fprintf(stderr, "%s\n", line.get());
    std::fflush(stderr);
  }
}

void Logger::SetSink(std::weak_ptr<InstrumentationProvider> sink) {
  sink_ = std::move(sink);
}

void LogFormattedV(LogLevel severity, const Location* site, const char* format,
                   va_list args) {
  Logger* logger = Logger::Get();
  if (logger != nullptr) logger->Emit(severity, site, format, args);
}

void LogFormatted(LogLevel severity, const Location* site, const char* format,
                  ...) {
  va_list args;
  va_start(args, format);
  LogFormattedV(severity, site, format, args);
  va_end(args);
}

void SetLogLevel(LogLevel level) {
  Logger* logger = Logger::Get();
  if (logger != nullptr) logger->SetLevel(level);
}

void SetFileLogLevel(const std::string& glob, LogLevel level) {
  Logger* logger = Logger::Get();
  if (logger != nullptr) logger->SetFileLevel(glob, level);
}

void RemoveFileLogLevel(const std::string& glob) {
  Logger* logger = Logger::Get();
  if (logger != nullptr) logger->RemoveFileLevel(glob);
}

LogLevel GetLogLevel() {
  Logger* logger = Logger::Get();
  return logger != nullptr ? logger->GetLevel() : kUnassigned;
}

namespace internal {

bool MatchesGlob(const char* pattern, size_t pattern_length, const char* name,
                 size_t name_length) {
  if (pattern_length == 0) return name_length == 0;
  if (name_length == 0) return pattern_length == 1 && pattern[0] == '*';
  // A pattern character that is '?' or equals the name's character takes that
  // one character, a '*' included. A '*' that does not takes any run of the
  // name that leaves at least one character for the rest of the pattern (all
  // of it when it is the last one). When the name is used up right after a
  // character, only a single trailing '*' may remain.
  //
  // Only the latest wildcard '*' needs to be retried with a longer run:
  // whatever an earlier one could still absorb, the later one can absorb as
  // well. So the match keeps one retry point and takes
  // O(pattern_length * name_length) steps, where a recursive search is
  // exponential in the number of stars.
  size_t p = 0;
  size_t n = 0;
  bool seen_star = false;
  size_t star_p = 0;  // the pattern after the latest wildcard '*'
  size_t star_n = 0;  // where the name after that '*' starts
  while (true) {
    const char c = pattern[p];
    if (c == '?' || c == name[n]) {
      ++p;
      ++n;
      if (p == pattern_length) {
        if (n == name_length) return true;
      } else if (n == name_length) {
        if (pattern_length - p == 1 && pattern[p] == '*') return true;
      } else {
        continue;
      }
    } else if (c == '*') {
      if (p + 1 == pattern_length) return true;
      seen_star = true;
      star_p = ++p;
      star_n = n;
      continue;
    }
    // No match from here: let the latest wildcard take one more character,
    // as long as one is left for the rest of the pattern.
    if (!seen_star || ++star_n == name_length) return false;
    p = star_p;
    n = star_n;
  }
}

}  // namespace internal
}  // namespace quarn
