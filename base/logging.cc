/*
 * Builds each log message in a per-message buffer and delivers it once, when Flush runs from the
 * destructor: messages below --minloglevel are dropped, the local time is filled in, errno text is
 * appended for WithPerror, and the prefixed line goes to standard error when the flags ask for it.
 * Then the first FATAL message's text is kept as the crash reason, the entry goes to the message's
 * own sinks and the registered ones, and a FATAL message aborts. Shared state is the sink list,
 * the per-severity counts, the crash reason and the die-on-fatal switch; a flush nested on one
 * thread writes bare text only.
 */
#include "base/logging.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "absl/base/const_init.h"
#include "absl/base/internal/strerror.h"
#include "absl/base/internal/sysinfo.h"
#include "absl/base/thread_annotations.h"
#include "absl/container/inlined_vector.h"
#include "absl/flags/flag.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/clock.h"
#include "base/examine_stack.h"
#include "base/logging_flags.h"

namespace quarn {
namespace base {

namespace {

// Text streamed past this many bytes is silently dropped by SpanStreambuf.
constexpr size_t kBufferSize = 15000;
// Room before the text for the prefix, so that a whole line goes to standard
// error in one write without copying the text. A prefix with a base name too
// long for it is written separately.
constexpr size_t kPrefixRoom = 256;

// Taken for reading through every delivery, Send and Flush included, so AddLogSink and
// RemoveLogSink wait until no message is being delivered.
ABSL_CONST_INIT absl::Mutex sinks_mutex(absl::kConstInit);
// Created by the first AddLogSink, never freed.
std::vector<LogSink*>* sinks ABSL_GUARDED_BY(sinks_mutex) = nullptr;
// Serialises every LogSink::Send.
ABSL_CONST_INIT absl::Mutex send_mutex(absl::kConstInit);

// Counts are indexed by normalised severity and grow only when a flush passes --minloglevel and is
// not nested; byte counts hold only bytes written to standard error.
ABSL_CONST_INIT absl::Mutex counter_mutex(absl::kConstInit);
int message_counts[NUM_SEVERITIES] ABSL_GUARDED_BY(counter_mutex) = {};
int byte_counts[NUM_SEVERITIES] ABSL_GUARDED_BY(counter_mutex) = {};

// The first FATAL message's text (at most 510 bytes), a newline and a NUL.
char crash_reason[512];
// The first FATAL message constructed while die_on_fatal holds swaps this from 0 to 1 and alone
// records the crash reason.
std::atomic<int32_t> first_fatal_latch{0};
// When false, FATAL messages neither record a crash reason nor abort in HandleFatal.
std::atomic<bool> die_on_fatal{true};
std::atomic<bool> logging_initialized{false};

thread_local bool inside_flush = false;

// A '/' wins over any '\\': "a\\b/c.cc" gives "c.cc", "d\\e.cc" gives "e.cc", "f.cc" stays whole.
const char* BaseName(const char* file) {
  const char* slash = strrchr(file, '/');
  if (slash != nullptr) return slash + 1;
  const char* backslash = strrchr(file, '\\');
  return backslash != nullptr ? backslash + 1 : file;
}

// Writes `value` as exactly two decimal digits.
char* PutTwoDigits(char* p, int value) {
  unsigned v = static_cast<unsigned>(value) % 100;
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
  return p + 2;
}

// Writes `value` in decimal, right-aligned with blanks to `width` characters
// (more when it has more digits).
char* PutUnsigned(char* p, uint32_t value, int width) {
  // Ten digits hold any uint32_t; PutUnsigned(p, 42, 7) writes five blanks then "42".
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = n; i < width; ++i) *p++ = ' ';
  while (n > 0) *p++ = digits[--n];
  return p;
}

// The longest prefix apart from the base name: letter, date, time, thread id
// of 10 digits, separators, line of 10 digits and "] ".
constexpr size_t kPrefixFixedMax = 1 + 4 + 1 + 15 + 1 + 10 + 1 + 1 + 10 + 2;

// An upper bound, not the length: WritePrefix returns the real length, usually shorter since the
// thread id and line rarely use all ten digits.
size_t PrefixSizeBound(const LogEntry& entry) {
  return kPrefixFixedMax + strlen(entry.base_filename);
}

// Line -1 means no location, so such entries get no prefix even with --log_prefix.
bool PrefixWanted(const LogEntry& entry) {
  return FLAGS_log_prefix && entry.prefix && entry.line != -1;
}

// Writes the prefix into `out`, which must hold PrefixSizeBound bytes;
// returns its length.
size_t WritePrefix(const LogEntry& entry, uint32_t thread_id, char* out) {
  char* p = out;
  *p++ = LogSeverityName(entry.severity)[0];
  p = PutTwoDigits(p, entry.tm.tm_mon + 1);
  p = PutTwoDigits(p, entry.tm.tm_mday);
  *p++ = ' ';
  p = PutTwoDigits(p, entry.tm.tm_hour);
  *p++ = ':';
  p = PutTwoDigits(p, entry.tm.tm_min);
  *p++ = ':';
  p = PutTwoDigits(p, entry.tm.tm_sec);
  *p++ = '.';
  // Before the epoch the remainder is negative; adding 1000000 maps -1 µs to 999999.
  int64_t micros = absl::ToUnixMicros(entry.timestamp) % 1000000;
  if (micros < 0) micros += 1000000;
  char micro_digits[6];
  for (int i = 5; i >= 0; --i) {
    micro_digits[i] = static_cast<char>('0' + micros % 10);
    micros /= 10;
  }
  memcpy(p, micro_digits, 6);
  p += 6;
  *p++ = ' ';
  p = PutUnsigned(p, thread_id, 7);
  *p++ = ' ';
  size_t name_size = strlen(entry.base_filename);
  memcpy(p, entry.base_filename, name_size);
  p += name_size;
  *p++ = ':';
  p = PutUnsigned(p, static_cast<uint32_t>(entry.line), 0);
  *p++ = ']';
  *p++ = ' ';
  return static_cast<size_t>(p - out);
}

// Retries after EINTR and continues after partial writes; any other error drops the rest. It
// bypasses the stdio buffer of stderr.
void WriteRawToStderr(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(STDERR_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

// Copies only what fits between pptr() and epptr(): with 10 bytes left, a 25-byte write stores 10
// and still reports 25.
std::streamsize SpanStreambuf::xsputn(const char* s, std::streamsize n) {
  std::streamsize room = epptr() - pptr();
  std::streamsize take = n < room ? n : room;
  if (take > 0) {
    memcpy(pptr(), s, static_cast<size_t>(take));
    pbump(static_cast<int>(take));
  }
  // Report everything as written: the rest is dropped, the stream stays good.
  return n;
}

// Per-message state, allocated once per LogMessage and freed in the destructor after Flush.
struct LogMessage::Data {
  LogEntry entry;
  bool has_been_flushed = false;
  bool first_fatal = false;
  bool fail_quietly = false;
  bool is_perror = false;
  absl::InlinedVector<LogSink*, 16> extra_sinks;
  bool extra_sinks_only = false;
  // The local-time conversion of the timestamp is done on first need: a
  // message below `minloglevel` never pays for it.
  bool has_broken_down_time = false;
  // Prefix room, the text buffer and one byte for the newline; left
  // uninitialised (only written bytes are read).
  char line[kPrefixRoom + kBufferSize + 1];
  SpanStreambuf streambuf{line + kPrefixRoom, kBufferSize};

  char* text() { return line + kPrefixRoom; }

  // A failed conversion leaves the default time (day 1, all else 0) rather than a partly filled
  // one.
  void FillBrokenDownTime() {
    if (has_broken_down_time) return;
    has_broken_down_time = true;
    const time_t seconds = absl::ToTimeT(entry.timestamp);
    if (localtime_r(&seconds, &entry.tm) == nullptr) {
      entry.tm = internal::DefaultBrokenDownTime();
    }
  }
};

// errno is captured at construction, so WithPerror describes the caller's failing call and the
// destructor can restore it.
LogMessage::LogMessage(const char* file, int line, int severity)
    : saved_errno_(errno), data_(new Data), stream_(&data_->streambuf) {
  Init(file, line, severity);
}

LogMessage::LogMessage(const char* file, int line, int severity,
                       absl::string_view condition)
    : saved_errno_(errno), data_(new Data), stream_(&data_->streambuf) {
  Init(file, line, severity);
  stream_ << "Check failed: ";
  stream_.write(condition.data(),
                static_cast<std::streamsize>(condition.size()));
  stream_ << ' ';
}

void LogMessage::Init(const char* file, int line, int severity) {
  LogEntry& e = data_->entry;
  e.full_filename = file;
  e.base_filename = BaseName(file);
  e.line = line;
  e.severity = NormalizeSeverity(severity);
  e.timestamp = absl::Now();
  stream_.setf(std::ios_base::boolalpha | std::ios_base::showbase);
  if (e.severity == FATAL && die_on_fatal.load(std::memory_order_relaxed)) {
    data_->first_fatal = first_fatal_latch.exchange(1) == 0;
  }
}

// Restores errno after the flush and the buffer's release, so logging never changes the caller's
// errno.
LogMessage::~LogMessage() {
  Flush();
  int saved = saved_errno_;
  data_.reset();
  errno = saved;
}

LogMessage& LogMessage::operator<<(const std::string& value) {
  stream_.write(value.data(), static_cast<std::streamsize>(value.size()));
  return *this;
}

LogMessage& LogMessage::AtLocation(const char* file, int line) {
  data_->entry.full_filename = file;
  data_->entry.base_filename = BaseName(file);
  data_->entry.line = line;
  return *this;
}

LogMessage& LogMessage::SetFileName(const char* file) {
  data_->entry.full_filename = file;
  data_->entry.base_filename = BaseName(file);
  return *this;
}

LogMessage& LogMessage::NoPrefix() {
  data_->entry.prefix = false;
  return *this;
}

LogMessage& LogMessage::WithPerror() {
  data_->is_perror = true;
  return *this;
}

LogMessage& LogMessage::WithVerbosity(int verbosity) {
  // -1 keeps "not verbose"; every other negative becomes 0, so -5 is stored as 0.
  data_->entry.verbosity = verbosity == -1 ? -1 : verbosity < 0 ? 0 : verbosity;
  return *this;
}

LogMessage& LogMessage::ToSinkAlso(LogSink* sink) {
  if (sink != nullptr) data_->extra_sinks.push_back(sink);
  return *this;
}

// Drops sinks added earlier; with a null sink the message reaches neither a sink nor standard
// error.
LogMessage& LogMessage::ToSinkOnly(LogSink* sink) {
  data_->extra_sinks.clear();
  if (sink != nullptr) data_->extra_sinks.push_back(sink);
  data_->extra_sinks_only = true;
  return *this;
}

LogMessage& LogMessage::OutputToSink(LogSink* sink, bool also) {
  if (!also) {
    data_->extra_sinks.clear();
    data_->extra_sinks_only = true;
  }
  if (sink != nullptr) data_->extra_sinks.push_back(sink);
  return *this;
}

LogMessage& LogMessage::SetFailQuietly() {
  data_->fail_quietly = true;
  return *this;
}

// Fills the local time on first call; text stays empty until the message is flushed.
const LogEntry& LogMessage::entry() const {
  data_->FillBrokenDownTime();
  return data_->entry;
}

void LogMessage::AppendPerror() {
  // Appends ": <description> [<errno>]", e.g. ": No such file or directory [2]".
  stream_ << ": " << absl::base_internal::StrError(saved_errno_) << " ["
          << std::noshowbase << saved_errno_ << "]";
}

void LogMessage::Flush() {
  Data& d = *data_;
  LogEntry& e = d.entry;
  // A second flush, or a message below --minloglevel, does nothing: no output, no sinks, no count,
  // and for a plain LogMessage no FATAL handling either.
  if (d.has_been_flushed || e.severity < absl::GetFlag(FLAGS_minloglevel)) {
    return;
  }
  d.FillBrokenDownTime();
  // Appended before the text view is taken, so both standard error and the sinks see it.
  if (d.is_perror) AppendPerror();
  e.text = d.streambuf.data();

  // A nested flush on this thread (a sink that logs, a log statement inside
  // an operand's stream operator run from a sink) writes its bare text and
  // takes none of the locks. It is tested before the standard-error write so
  // that the nested text is written once.
  if (inside_flush) {
    // Nested text is written without prefix or newline, and reaches no sink and no count.
    if (!d.extra_sinks_only) WriteRawToStderr(e.text.data(), e.text.size());
    return;
  }

  int byte_count = 0;
  if (!d.extra_sinks_only && (FLAGS_alsologtostderr || FLAGS_logtostderr ||
                              e.severity >= FLAGS_stderrthreshold)) {
    // Written with explicit lengths: the text is not NUL-terminated when it
    // fills the buffer.
    char* text = d.text();
    size_t text_size = e.text.size();
    // The extra byte of the buffer leaves room for this newline even when the text fills all 15000
    // bytes.
    text[text_size] = '\n';
    size_t prefix_size = 0;
    if (PrefixWanted(e)) {
      const uint32_t tid = CurrentThreadId();
      // When the prefix fits the room, it is copied in front of the text and the whole line is one
      // fwrite; otherwise the two writes are kept together under the stream lock.
      if (PrefixSizeBound(e) <= kPrefixRoom) {
        char prefix[kPrefixRoom];
        prefix_size = WritePrefix(e, tid, prefix);
        memcpy(text - prefix_size, prefix, prefix_size);
        fwrite(text - prefix_size, 1, prefix_size + text_size + 1, stderr);
      } else {
        std::string prefix(PrefixSizeBound(e), '\0');
        prefix_size = WritePrefix(e, tid, &prefix[0]);
        flockfile(stderr);
        fwrite_unlocked(prefix.data(), 1, prefix_size, stderr);
        fwrite_unlocked(text, 1, text_size + 1, stderr);
        funlockfile(stderr);
      }
    } else {
      fwrite(text, 1, text_size + 1, stderr);
    }
    // WARNING and above are flushed at once; INFO may stay in the stdio buffer.
    if (e.severity > INFO) fflush(stderr);
    byte_count = static_cast<int>(prefix_size + text_size + 1);
  }

  // Sinks run with inside_flush set, so anything they log takes the nested path; HandleFatal comes
  // last, so sinks receive a FATAL entry before the process ends.
  inside_flush = true;
  SaveCrashReason();
  SendToSinks();
  HandleFatal();
  inside_flush = false;
  {
    // Reached only when HandleFatal returned, so a FATAL message that aborts is never counted.
    absl::MutexLock lock(&counter_mutex);
    message_counts[e.severity] += 1;
    byte_counts[e.severity] += byte_count;
  }
  d.has_been_flushed = true;
}

void LogMessage::SaveCrashReason() {
  Data& d = *data_;
  if (d.entry.severity != FATAL || !die_on_fatal.load() || !d.first_fatal) {
    return;
  }
  const absl::string_view text = d.streambuf.data();
  // At most 510 text bytes, a newline unless the text already ends in one, and the NUL fill the
  // 512-byte buffer; text "x" becomes "x\n".
  size_t n = text.size() < 510 ? text.size() : 510;
  memcpy(crash_reason, text.data(), n);
  if (n == 0 || crash_reason[n - 1] != '\n') crash_reason[n++] = '\n';
  crash_reason[n] = '\0';
}

// Skips the --minloglevel check, the standard-error write, the counts and the nesting flag that
// Flush applies.
void LogMessage::SendToSinksAndHandleFatal() {
  data_->FillBrokenDownTime();
  data_->entry.text = data_->streambuf.data();
  SaveCrashReason();
  SendToSinks();
  HandleFatal();
}

void LogMessage::SendToSinks() {
  Data& d = *data_;
  if (!d.extra_sinks_only) sinks_mutex.ReaderLock();
  const std::vector<LogSink*>* registered =
      d.extra_sinks_only ? nullptr : sinks;
  if (d.extra_sinks.empty() && (registered == nullptr || registered->empty())) {
    if (!d.extra_sinks_only) sinks_mutex.ReaderUnlock();
    return;
  }
  {
    // Serialises Send across all messages and threads; Flush runs after this lock is released but
    // while the list's reader lock is still held.
    absl::MutexLock lock(&send_mutex);
    for (LogSink* sink : d.extra_sinks) sink->Send(d.entry);
    if (registered != nullptr) {
      for (LogSink* sink : *registered) sink->Send(d.entry);
    }
  }
  for (LogSink* sink : d.extra_sinks) sink->Flush();
  if (registered != nullptr) {
    for (LogSink* sink : *registered) sink->Flush();
  }
  if (!d.extra_sinks_only) sinks_mutex.ReaderUnlock();
}

void LogMessage::HandleFatal() {
  Data& d = *data_;
  if (d.entry.severity != FATAL || !die_on_fatal.load()) return;
  // A quiet failure exits with status 1, with no stack trace and no abort.
  if (d.fail_quietly) _exit(1);
  if (!d.extra_sinks_only) {
    // The banner and stack trace go to standard error unless the message excluded it with
    // ToSinkOnly.
    static const char kBanner[] = "*** Check failure stack trace: ***\n";
    WriteRawToStderr(kBanner, sizeof(kBanner) - 1);
    DumpStackTrace(0, WriteToStderr, nullptr);
  }
  inside_flush = false;
  abort();
}

FatalLogMessage::FatalLogMessage(const char* file, int line)
    : LogMessage(file, line, FATAL) {}

FatalLogMessage::FatalLogMessage(const char* file, int line,
                                 absl::string_view condition)
    : LogMessage(file, line, FATAL, condition) {}

// Aborts even when die_on_fatal is false or the message was below --minloglevel.
FatalLogMessage::~FatalLogMessage() {
  Flush();
  abort();
}

QuietFatalLogMessage::QuietFatalLogMessage(const char* file, int line)
    : LogMessage(file, line, FATAL) {
  SetFailQuietly();
}

QuietFatalLogMessage::QuietFatalLogMessage(const char* file, int line,
                                           absl::string_view condition)
    : LogMessage(file, line, FATAL, condition) {
  SetFailQuietly();
}

QuietFatalLogMessage::~QuietFatalLogMessage() {
  Flush();
  _exit(1);
}

// Duplicates are kept, so a sink added twice receives each entry twice; RemoveLogSink removes one
// entry per call.
void AddLogSink(LogSink* sink) {
  absl::MutexLock lock(&sinks_mutex);
  if (sinks == nullptr) sinks = new std::vector<LogSink*>;
  sinks->push_back(sink);
}

void RemoveLogSink(LogSink* sink) {
  absl::MutexLock lock(&sinks_mutex);
  if (sinks == nullptr) return;
  for (auto it = sinks->begin(); it != sinks->end(); ++it) {
    if (*it == sink) {
      sinks->erase(it);
      return;
    }
  }
}

int GetLogMessageCount(int severity) {
  absl::MutexLock lock(&counter_mutex);
  return message_counts[NormalizeSeverity(severity)];
}

int GetLogByteCount(int severity) {
  absl::MutexLock lock(&counter_mutex);
  return byte_counts[NormalizeSeverity(severity)];
}

// Empty when no prefix is wanted; otherwise the bound-sized string is cut to the written length.
std::string FormatLogPrefix(const LogEntry& entry, uint32_t thread_id) {
  if (!PrefixWanted(entry)) return std::string();
  std::string out(PrefixSizeBound(entry), '\0');
  out.resize(WritePrefix(entry, thread_id, &out[0]));
  return out;
}

// The thread id is the caller's, not the one that logged the entry; no newline is added.
std::string FormatLogLine(const LogEntry& entry) {
  std::string line = FormatLogPrefix(entry, CurrentThreadId());
  line.append(entry.text.data(), entry.text.size());
  return line;
}

uint32_t CurrentThreadId() { return absl::base_internal::GetCachedTID(); }

// With TMPDIR set to "/scratch" the candidates are "/scratch/", "/tmp/" and "/var/tmp/", kept only
// if stat succeeds; with TMPDIR unset or empty, "/tmp/" can appear twice.
void GetLoggingDirectories(std::vector<std::string>* out) {
  std::vector<std::string> candidates;
  // The system's temporary directory, with its trailing separator.
  const char* tmpdir = getenv("TMPDIR");
  std::string temp = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  if (temp.back() != '/') temp += '/';
  if (!temp.empty() && temp.size() <= 260) candidates.push_back(temp);
  candidates.push_back("/tmp/");
  candidates.push_back("/var/tmp/");
  out->clear();
  for (std::string& dir : candidates) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) out->push_back(std::move(dir));
  }
}

void WriteToStderrAndDebugger(const char* data, size_t size) {
  fwrite(data, 1, size, stderr);
  fflush(stderr);
}

// Writes nothing before the first FATAL message with die_on_fatal set.
void DumpCrashReason() {
  if (crash_reason[0] != '\0') {
    WriteToStderrAndDebugger(crash_reason, strlen(crash_reason));
  }
}

void SetDieOnFatal(bool die) { die_on_fatal.store(die); }
bool DieOnFatal() { return die_on_fatal.load(); }

// Only marks logging as initialised; the returned function is empty.
std::function<void()> InitLogging() {
  logging_initialized.store(true);
  return std::function<void()>();
}

bool LoggingInitialized() { return logging_initialized.load(); }

void LogEnumCastError(int64_t value) {
  LOG(ERROR) << "enum_cast error for value " << value;
}

namespace internal {
absl::string_view CrashReasonForTest() { return crash_reason; }
}  // namespace internal

}  // namespace base
}  // namespace quarn
