// Test doubles for the runtime's instrumentation.
//
// RecordingInstrumentationProvider keeps every log line, trace event and field
// event it receives. ScopedRecordingInstrumentation installs one for the length
// of a test, on a fresh logger (default threshold kInfo, no per-file levels):
//
//   quarn::testing::ScopedRecordingInstrumentation instrumentation;
//   DoSomethingThatLogs();
//   EXPECT_THAT(instrumentation.provider().Messages(),
//               ::testing::ElementsAre("Connected"));
//
// StderrCapture collects what the process writes to standard error meanwhile:
//
//   quarn::testing::StderrCapture capture;
//   LogSomethingWithoutProvider();
//   EXPECT_EQ(capture.Finish(), "...\n");
#ifndef QUARN_TESTING_RECORDING_INSTRUMENTATION_H_
#define QUARN_TESTING_RECORDING_INSTRUMENTATION_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/base/instrumentation.h"
#include "client/base/location.h"

namespace quarn {
namespace testing {

// Records everything it is given. Thread-safe: lines may arrive from any
// thread.
class RecordingInstrumentationProvider : public InstrumentationProvider {
 public:
  struct LogLine {
    LogLevel level;
    std::string text;  // the whole line, prefix included
  };

  struct FieldEventRecord {
    bool begin;  // BeginFieldEvent (true) or EndFieldEvent (false)
    FieldEvent event;
    bool cancelled;  // always false for a begin
    uint64_t id;
  };

  void RecordTraceEvent(const TraceEvent& event) override;
  void BeginFieldEvent(FieldEvent event, uint64_t id) override;
  void EndFieldEvent(FieldEvent event, bool cancelled, uint64_t id) override;
  void Log(LogLevel log_level, std::unique_ptr<char[]> line) override;

  // Copies of what arrived so far, in order of arrival.
  std::vector<LogLine> Lines() const;
  std::vector<TraceEvent> TraceEvents() const;
  std::vector<FieldEventRecord> FieldEvents() const;

  // The lines' texts with their "[thread] file:line:function " prefix removed.
  // Meant for lines logged from a code location (not with a null site).
  std::vector<std::string> Messages() const;

  // Forgets everything recorded so far.
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
  std::vector<TraceEvent> trace_events_;
  std::vector<FieldEventRecord> field_events_;
};

// The text after a "[thread] file:line:function " prefix (after the second
// blank); the whole `line` when it has no such prefix.
std::string StripLogPrefix(const std::string& line);

// Installs a new RecordingInstrumentationProvider on a fresh logger (Cleanup,
// then Initialize); on destruction, leaves a fresh logger writing to standard
// error. REQUIRES: no other thread logs while it is constructed or destroyed.
class ScopedRecordingInstrumentation {
 public:
  ScopedRecordingInstrumentation();
  ~ScopedRecordingInstrumentation();
  ScopedRecordingInstrumentation(const ScopedRecordingInstrumentation&) =
      delete;
  ScopedRecordingInstrumentation& operator=(
      const ScopedRecordingInstrumentation&) = delete;

  RecordingInstrumentationProvider& provider() { return *provider_; }
  const std::shared_ptr<RecordingInstrumentationProvider>& shared_provider() {
    return provider_;
  }

 private:
  std::shared_ptr<RecordingInstrumentationProvider> provider_;
};

// Redirects the process's standard error (file descriptor 2, and the C and C++
// streams on it) into a temporary file until Finish or destruction.
// REQUIRES: at most one capture at a time.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Restores standard error and returns everything written meanwhile. Later
  // calls return the empty string.
  std::string Finish();

 private:
  int saved_fd_ = -1;
  std::FILE* file_ = nullptr;
};

}  // namespace testing
}  // namespace quarn

#endif  // QUARN_TESTING_RECORDING_INSTRUMENTATION_H_
