// Log entries and the log-sink interface of the base logger.
//
// A sink receives every message of the base logger that reaches it (registered
// with AddLogSink, or attached to one message with LogMessage::ToSinkAlso /
// ToSinkOnly), as a LogEntry that is valid only for the call:
//
//   class CollectingSink : public quarn::base::LogSink {
//    public:
//     void Send(const quarn::base::LogEntry& e) override {
//       lines_.emplace_back(e.text.data(), e.text.size());
//     }
//     std::vector<std::string> lines_;
//   };
//
// Thread-safety: the logger serialises all Send calls with one process-wide
// mutex, so a sink never receives two entries at once. Flush runs after that
// mutex is released. A sink may log itself; such nested messages go to
// standard error only (see logging.h).
#ifndef QUARN_BASE_LOG_SINK_H_
#define QUARN_BASE_LOG_SINK_H_

#include <ctime>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "base/log_severity.h"

namespace quarn {
namespace base {

namespace internal {
constexpr std::tm DefaultBrokenDownTime() {
  std::tm t{};
  t.tm_mday = 1;
  return t;
}
}  // namespace internal

// One message as the sinks see it. The pointers borrow the message's storage.
struct LogEntry {
  // The source path given at the site; never null.
  const char* full_filename = "";
  // Points into full_filename: after the last '/', else after the last '\\',
  // else the whole name.
  const char* base_filename = "";
  // Source line; -1 means "no location" and suppresses the prefix.
  int line = 0;
  // False when the site asked for no prefix.
  bool prefix = true;
  // Normalised severity (log_severity.h).
  int severity = INFO;
  // -1 when the message is not a verbose one.
  int verbosity = -1;
  // When the message was constructed, and that time in local time.
  absl::Time timestamp = absl::UnixEpoch();
  std::tm tm = internal::DefaultBrokenDownTime();
  // The streamed text, without prefix or newline; set when the message is
  // flushed.
  absl::string_view text;
};

// Receives log entries. Implementations must outlive their registration.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // Called with the send mutex held; `entry` is valid only for the call.
  virtual void Send(const LogEntry& entry) = 0;
  // Called after the send mutex is released. Does nothing by default.
  virtual void Flush() {}
};

// Appends the text of every entry it receives (no prefix, no newline) to a
// vector it borrows; a null vector discards everything. Takes no lock of its
// own: the logger serialises Send.
class AppendToVectorSink : public LogSink {
 public:
  // `out` may be null; when not, it must outlive the sink's use.
  explicit AppendToVectorSink(std::vector<std::string>* out) : out_(out) {}
  void Send(const LogEntry& entry) override;

 private:
  std::vector<std::string>* out_;
};

}  // namespace base
}  // namespace quarn

#endif  // QUARN_BASE_LOG_SINK_H_
