/*
 * Implements the recording provider, the scoped installer and the standard-error capture. Every
 * recording method and every reader takes the same mutex, so events from any thread land in their
 * own vector in arrival order, and readers get copies made under the lock. Messages builds on
 * Lines, taking the copy first and stripping prefixes outside the lock. StderrCapture points file
 * descriptor 2 at a temporary file in its constructor and points it back in Finish, which the
 * destructor also calls.
 */
#include "testing/recording_instrumentation.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace quarn {
namespace testing {

void RecordingInstrumentationProvider::RecordTraceEvent(
    const TraceEvent& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  trace_events_.push_back(event);
}

void RecordingInstrumentationProvider::BeginFieldEvent(FieldEvent event,
                                                       uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Begins and ends share one vector, told apart by the first member; a begin always stores
  // cancelled as false.
  field_events_.push_back({true, event, false, id});
}

void RecordingInstrumentationProvider::EndFieldEvent(FieldEvent event,
                                                     bool cancelled,
                                                     uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  field_events_.push_back({false, event, cancelled, id});
}

void RecordingInstrumentationProvider::Log(LogLevel log_level,
                                           std::unique_ptr<char[]> line) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The text is copied into a std::string because the buffer `line` owns is freed when this call
  // returns.
  lines_.push_back({log_level, std::string(line.get())});
}

// Returns by value, so the caller's copy stays valid after the lock is released and while more
// lines arrive.
std::vector<RecordingInstrumentationProvider::LogLine>
RecordingInstrumentationProvider::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<TraceEvent> RecordingInstrumentationProvider::TraceEvents() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return trace_events_;
}

std::vector<RecordingInstrumentationProvider::FieldEventRecord>
RecordingInstrumentationProvider::FieldEvents() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return field_events_;
}

std::vector<std::string> RecordingInstrumentationProvider::Messages() const {
  std::vector<std::string> messages;
  // Lines() takes the lock once for a snapshot; the stripping below runs without holding it.
  for (const LogLine& line : Lines()) {
    messages.push_back(StripLogPrefix(line.text));
  }
  return messages;
}

void RecordingInstrumentationProvider::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
  trace_events_.clear();
  field_events_.clear();
}

// For "[7] a.cc:12:Run Connected", "] " is found at index 2, the blank search starts at index 4
// and finds the blank at 15, and the result is "Connected". A line not starting with '[' or
// lacking either separator comes back whole.
std::string StripLogPrefix(const std::string& line) {
  if (line.empty() || line[0] != '[') return line;
  const size_t first = line.find("] ");
  if (first == std::string::npos) return line;
  const size_t second = line.find(' ', first + 2);
  if (second == std::string::npos) return line;
  return line.substr(second + 1);
}

ScopedRecordingInstrumentation::ScopedRecordingInstrumentation()
    : provider_(std::make_shared<RecordingInstrumentationProvider>()) {
  Instrumentation::Cleanup();
  Instrumentation::Initialize(provider_);
}

ScopedRecordingInstrumentation::~ScopedRecordingInstrumentation() {
  // Initialize with nullptr leaves logging on standard error; the provider object itself lives on
  // while any copy of shared_provider() is held.
  Instrumentation::Cleanup();
  Instrumentation::Initialize(nullptr);
}

StderrCapture::StderrCapture() {
  // Flushing both streams first sends text already buffered to the real standard error instead of
  // into the capture.
  std::fflush(stderr);
  std::cerr.flush();
  file_ = std::tmpfile();
  // With no temporary file, nothing is redirected and saved_fd_ stays -1; Finish then returns the
  // empty string.
  if (file_ == nullptr) return;
  saved_fd_ = ::dup(STDERR_FILENO);
  ::dup2(::fileno(file_), STDERR_FILENO);
}

StderrCapture::~StderrCapture() { Finish(); }

std::string StderrCapture::Finish() {
  if (file_ == nullptr) return std::string();
  // Flushing before the descriptor is restored makes text still buffered in either stream land in
  // the file.
  std::fflush(stderr);
  std::cerr.flush();
  ::dup2(saved_fd_, STDERR_FILENO);
  ::close(saved_fd_);
  saved_fd_ = -1;
  std::string text;
  // The file position is at the end of what was written, so it is rewound before reading it back
  // in 4096-byte chunks until fread returns 0.
  std::rewind(file_);
  char chunk[4096];
  size_t read;
  while ((read = std::fread(chunk, 1, sizeof(chunk), file_)) > 0) {
    text.append(chunk, read);
  }
  std::fclose(file_);
  // A null file_ is what makes later Finish calls, the destructor's included, return the empty
  // string at once.
  file_ = nullptr;
  return text;
}

}  // namespace testing
}  // namespace quarn
