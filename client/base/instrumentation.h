// The host's instrumentation interfaces and the two entry points that install
// them.
//
// The host implements InstrumentationProvider (log lines, and through
// TraceRecorder trace and field events) and calls Instrumentation::Initialize
// once at start-up:
//
//   quarn::Instrumentation::Initialize(std::make_shared<MyProvider>());
//   ...
//   quarn::Instrumentation::Cleanup();  // logging stops; later log calls warn
#ifndef QUARN_CLIENT_BASE_INSTRUMENTATION_H_
#define QUARN_CLIENT_BASE_INSTRUMENTATION_H_

#include <cstdint>
#include <memory>

#include "client/base/location.h"
#include "client/proto/field_event.pb.h"
#include "client/proto/trace_event.pb.h"

namespace quarn {

// Receives low-level trace events and field events (see tracing.h for who calls
// it).
class TraceRecorder {
 public:
  virtual ~TraceRecorder() = default;
  // One thread-name, begin or end event; borrowed for the call only.
  virtual void RecordTraceEvent(const TraceEvent& event) = 0;
  // Field event `event` with `id` began; called only while field events are
  // enabled.
  virtual void BeginFieldEvent(FieldEvent event, uint64_t id) = 0;
  // That field event ended; `cancelled` when it did not complete successfully.
  virtual void EndFieldEvent(FieldEvent event, bool cancelled, uint64_t id) = 0;
};

class InstrumentationProvider : public TraceRecorder {
 public:
  // One finished line: NUL-terminated, prefix included, no trailing newline.
  // The provider takes ownership. Called from whatever thread logged, with no
  // lock of the logger held, possibly from several threads at once.
  virtual void Log(LogLevel log_level, std::unique_ptr<char[]> line) = 0;
};

class Instrumentation {
 public:
  // Creates the logger if there is none (after Cleanup) and points its sink at
  // `provider`, held weakly (an empty pointer clears the sink). A second call
  // keeps the logger and its thresholds and only replaces the sink.
  static void Initialize(std::shared_ptr<InstrumentationProvider> provider);
  // Destroys the logger. Until the next Initialize every log call, level
  // function and new Location writes "WARNING: Quarn logger is being used after
  // Cleanup!" to standard error and logs nothing. Does nothing when there is no
  // logger.
  static void Cleanup();
};

}  // namespace quarn

#endif  // QUARN_CLIENT_BASE_INSTRUMENTATION_H_
