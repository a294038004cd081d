// Tracing: scopes of work (a posted task run, a field event such as a service
// call) become BEGIN and END events for the host's TraceRecorder, together with
// the names of the threads they run on.
//
//   // Both switches start off.
//   std::unique_ptr<Tracer> tracer = Tracer::Create(recorder);
//   tracer->EnableTraceEvents();
//   {
//     // BEGIN now.
//     Trace trace = tracer->StartTrace(location, "Fetch", {{"id", "17"}});
//     trace.AddArguments({{"bytes", "512"}});  // sent with the END event
//   }  // last reference gone: END
//
// A scope begins inside StartTrace and ends when the last Trace handle sharing
// it is dropped (or Trace::End releases it), on whichever thread that happens.
//
// Begin and end events carry steady-clock microseconds since the Tracer was
// created; thread-name events carry the absolute steady-clock reading in
// microseconds. CPU time stamps are always 0: there is no CPU-time source.
//
// Event ids come from one process-wide counter starting at 1, shared by every
// trace and thread-name event of every Tracer.
//
// Thread-safety: a Tracer may be used from any thread. Its recorder is called
// on the thread that begins, ends or names, with no lock of this file held.
#ifndef QUARN_CLIENT_BASE_TRACING_H_
#define QUARN_CLIENT_BASE_TRACING_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/base/clock.h"
#include "client/base/instrumentation.h"
#include "client/base/location.h"

namespace quarn {

// Key-value arguments of a trace, in order.
using TraceArguments = std::vector<std::pair<std::string, std::string>>;

class TraceImpl;
class Tracer;

// A handle on one trace scope, or empty. Copies share the scope; the scope ends
// when the last handle goes. Every operation on an empty handle does nothing.
class Trace {
 public:
  Trace() = default;

  // Releases this handle's share of the scope (ending it when this was the last
  // one) and leaves the handle empty.
  void End();
  // Sets the scope's cancelled flag, reported with its end field event.
  void SetCancelled(bool cancelled);
  // Appends `arguments` to the pending ones; they go out with the next event of
  // the scope (its END event, once it has begun).
  void AddArguments(TraceArguments arguments);

  bool empty() const { return impl_ == nullptr; }

 private:
  friend class Tracer;
  explicit Trace(std::shared_ptr<TraceImpl> impl) : impl_(std::move(impl)) {}

  std::shared_ptr<TraceImpl> impl_;
};

// Starts trace scopes and records thread names for one TraceRecorder.
class Tracer {
 public:
  // A Tracer for `recorder`, held weakly: the Tracer never keeps it alive. Both
  // switches start off. The calling thread is the creator thread.
  static std::unique_ptr<Tracer> Create(std::weak_ptr<TraceRecorder> recorder);

  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;
  // REQUIRES: every scope this Tracer started has ended.
  ~Tracer();

  // Turns trace events on when the recorder is alive, off otherwise.
  void EnableTraceEvents();
  // Turns field events on when `enable` and the recorder is alive, off
  // otherwise.
  void SetFieldEventsEnabled(bool enable);

  // Opens a plain scope named `name`. Returns an empty Trace while trace events
  // are off.
  Trace StartTrace(Location location, std::string name,
                   TraceArguments arguments);
  // Opens a scope for `event`, named after the enumerator. Returns an empty
  // Trace while both trace and field events are off.
  Trace StartTrace(Location location, FieldEvent event,
                   TraceArguments arguments);

  // Names the calling thread, time-stamped with the steady clock's current
  // reading.
  void RecordCurrentThread(const std::string& name);
  // Records a THREAD_NAME event. The first call with a non-zero `thread_id` is
  // preceded by a "Quarn" event for the creator thread; `thread_id` 0 stands
  // for the creator thread. Logs an error and does nothing when the recorder is
  // gone.
  void RecordNewThread(const std::string& name, uint64_t thread_id,
                       uint64_t wall_timestamp_usec);

 private:
  friend class TraceImpl;
  explicit Tracer(std::weak_ptr<TraceRecorder> recorder);

  const CpuTimer cpu_timer_;
  // Its start is the origin of the begin and end time stamps.
  const ElapsedTimer wall_timer_;
  const uint64_t creator_thread_id_;
  // Written once at creation; each use takes its own strong reference for the
  // call.
  const std::weak_ptr<TraceRecorder> recorder_;
  std::atomic<bool> trace_events_enabled_{false};
  std::atomic<bool> field_events_enabled_{false};
  std::mutex mutex_;
  bool creator_recorded_ = false;  // guarded by mutex_
};

}  // namespace quarn

#endif  // QUARN_CLIENT_BASE_TRACING_H_
