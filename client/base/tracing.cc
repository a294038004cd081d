/*
 * TraceImpl is the single object shared by all Trace handles of one scope. Its constructor records
 * the beginning (a fine-level log, a field-event begin and a BEGIN trace event, each as the
 * switches and level allow), and its destructor records the matching end. Tracer holds the
 * switches, the time origin and a weak recorder, and builds a TraceImpl only when a relevant
 * switch is on. Every recorder use locks the weak pointer for that call; when the recorder is
 * gone, it logs an error and records nothing. RecordNewThread emits THREAD_NAME events and names
 * the creator thread once, before the first other thread.
 */
#include "client/base/tracing.h"

#include <google/protobuf/descriptor.h>

#include <iterator>

#include "client/base/logging.h"
#include "client/base/platform.h"

namespace quarn {

namespace {

// Shared by every Tracer of the process; 0 is never handed out.
std::atomic<uint64_t> g_next_event_id{1};

// fetch_add returns the value before the increment, so the first id handed out is 1.
uint64_t NextEventId() { return g_next_event_id.fetch_add(1); }

// Looks the number up in the protobuf enum descriptor, so VARNEL_FILES_GET becomes
// "VARNEL_FILES_GET"; a number not in the enum gives an empty name.
std::string FieldEventName(FieldEvent event) {
  const google::protobuf::EnumValueDescriptor* value =
      FieldEvent_descriptor()->FindValueByNumber(event);
  return value != nullptr ? value->name() : std::string();
}

}  // namespace

// One trace scope. Begins in its constructor and ends in its destructor, so the
// scope lasts exactly as long as the shared handles on it.
class TraceImpl {
 public:
  // REQUIRES: `tracer` outlives the scope.
  TraceImpl(Location location, std::string name, TraceArguments arguments,
            Tracer* tracer, FieldEvent field_event)
      : location_(location),
        name_(std::move(name)),
        arguments_(std::move(arguments)),
        id_(NextEventId()),
        tracer_(tracer),
        field_event_(field_event) {
    // The switches are read here, at construction; the timers were already started by the member
    // initializers just before.
    Begin();
  }

  TraceImpl(const TraceImpl&) = delete;
  TraceImpl& operator=(const TraceImpl&) = delete;

  // Runs when the last shared_ptr is released, which is how dropping the final Trace handle ends
  // the scope.
  ~TraceImpl() { End(); }

  // Read only by End; the last value set wins, so setting true, then false, then true reports
  // true.
  void SetCancelled(bool cancelled) { cancelled_ = cancelled; }

  // An empty list takes the new vector whole; otherwise the new arguments are appended in order.
  // After a recorded BEGIN has emptied the list, whatever is added here goes out with END.
  void AddArguments(TraceArguments arguments) {
    if (arguments_.empty()) {
      arguments_ = std::move(arguments);
    } else {
      arguments_.insert(arguments_.end(),
                        std::make_move_iterator(arguments.begin()),
                        std::make_move_iterator(arguments.end()));
    }
  }

 private:
  void Begin();
  void End();
  void MoveArgumentsTo(TraceEvent* event);

  const Location location_;
  const std::string name_;
  TraceArguments arguments_;  // pending until the next recorded event
  // Shared by BEGIN, END and both field events of this scope.
  const uint64_t id_;
  Tracer* const tracer_;
  const FieldEvent field_event_;
  // Both timers start while the object is built, so their starts are the scope's begin time.
  const CpuTimer cpu_timer_;
  const ElapsedTimer wall_timer_;
  bool cancelled_ = false;
  // Set only when BEGIN was actually sent. End tests this flag, not the switch, so turning trace
  // events on mid-scope yields no lone END, and turning them off still closes the pair.
  bool begin_recorded_ = false;
};

void TraceImpl::Begin() {
  // The strong reference keeps the recorder alive for this call. If the recorder is gone, nothing
  // is recorded and begin_recorded_ stays false.
  std::shared_ptr<TraceRecorder> recorder = tracer_->recorder_.lock();
  if (recorder == nullptr) {
    QUARN_LOG_ERROR("Beginning trace events beyond trace recorder's lifetime.");
    return;
  }
  // Logs the name, the id and each initial argument only for locations at or below kFine.
  if (location_.level <= kFine) {
    LogFormatted(kFine, &location_, "> %s[%llu]", name_.c_str(),
                 static_cast<unsigned long long>(id_));
    for (const auto& argument : arguments_) {
      LogFormatted(kFine, &location_, ": %s = %s", argument.first.c_str(),
                   argument.second.c_str());
    }
  }
  // Only scopes started with a FieldEvent carry a value other than UNKNOWN_FIELD_EVENT, and they
  // report a field begin only while that switch is on.
  if (tracer_->field_events_enabled_.load() &&
      field_event_ != UNKNOWN_FIELD_EVENT) {
    recorder->BeginFieldEvent(field_event_, id_);
  }
  if (tracer_->trace_events_enabled_.load()) {
    TraceEvent event;
    event.set_type(TraceEvent::BEGIN);
    event.set_id(id_);
    event.set_thread_id(platform::CurrentThreadId());
    // Measured from the Tracer's creation: with the clock moved 2 ms after the Tracer was made,
    // the stamp is 2000.
    event.set_wall_timestamp_usec(static_cast<uint64_t>(
        wall_timer_.StartMicros() - tracer_->wall_timer_.StartMicros()));
    event.set_cpu_timestamp_usec(static_cast<uint64_t>(
        cpu_timer_.StartMicros() - tracer_->cpu_timer_.StartMicros()));
    event.set_name(name_);
    TraceLocation* location = event.mutable_location();
    // A null basename or function becomes an empty string.
    location->set_file(
        location_.file_basename != nullptr ? location_.file_basename : "");
    location->set_identifier(location_.function != nullptr ? location_.function
                                                           : "");
    location->set_line(location_.line);
    // Empties the list, so BEGIN takes the initial arguments and END takes only the ones added
    // later.
    MoveArgumentsTo(&event);
    begin_recorded_ = true;
    recorder->RecordTraceEvent(event);
  }
}

void TraceImpl::End() {
  std::shared_ptr<TraceRecorder> recorder = tracer_->recorder_.lock();
  if (recorder == nullptr) {
    QUARN_LOG_ERROR("Ending trace events beyond trace recorder's lifetime.");
    return;
  }
  // Read once so the log line and the END stamps agree.
  const int64_t wall_elapsed = wall_timer_.ElapsedMicros();
  const int64_t cpu_elapsed = cpu_timer_.ElapsedMicros();
  if (location_.level <= kFine) {
    // The end line names no file: its site is this synthetic location.
    const Location end_site("trace_end", "", "", 0);
    // Prints milliseconds with one decimal: 1500 microseconds appear as 1.5.
    LogFormatted(kFine, &end_site, "< %s[%llu] %.01f(wall) %.01f(cpu)",
                 name_.c_str(), static_cast<unsigned long long>(id_),
                 wall_elapsed / 1000.0, cpu_elapsed / 1000.0);
  }
  // The switch is read again here rather than remembered from Begin, so turning it off mid-scope
  // drops the end field event.
  if (tracer_->field_events_enabled_.load() &&
      field_event_ != UNKNOWN_FIELD_EVENT) {
    recorder->EndFieldEvent(field_event_, cancelled_, id_);
  }
  // An END without its BEGIN would confuse the recorder, whatever the switch
  // says.
  if (begin_recorded_) {
    TraceEvent event;
    event.set_type(TraceEvent::END);
    event.set_id(id_);
    event.set_thread_id(platform::CurrentThreadId());
    // Start plus elapsed time, minus the Tracer's start: a scope begun at 2000 that lasts 1500
    // microseconds ends at 3500.
    event.set_wall_timestamp_usec(
        static_cast<uint64_t>(wall_timer_.StartMicros() + wall_elapsed -
                              tracer_->wall_timer_.StartMicros()));
    event.set_cpu_timestamp_usec(
        static_cast<uint64_t>(cpu_timer_.StartMicros() + cpu_elapsed -
                              tracer_->cpu_timer_.StartMicros()));
    // END carries only the arguments added after BEGIN; it has no name or location.
    MoveArgumentsTo(&event);
    recorder->RecordTraceEvent(event);
  }
}

// Moves each string out and then clears the list, so no argument is sent twice.
void TraceImpl::MoveArgumentsTo(TraceEvent* event) {
  for (auto& argument : arguments_) {
    TraceEventArgument* arg = event->add_arg();
    arg->set_key(std::move(argument.first));
    arg->set_value(std::move(argument.second));
  }
  arguments_.clear();
}

// Drops this handle's share only; the scope ends here only if no other copy holds it.
void Trace::End() { impl_.reset(); }

void Trace::SetCancelled(bool cancelled) {
  // The null test turns every operation on an empty handle into a no-op.
  if (impl_ != nullptr) impl_->SetCancelled(cancelled);
}

void Trace::AddArguments(TraceArguments arguments) {
  if (impl_ != nullptr) impl_->AddArguments(std::move(arguments));
}

// The constructing thread becomes the creator thread that a thread_id of 0 stands for.
Tracer::Tracer(std::weak_ptr<TraceRecorder> recorder)
    : creator_thread_id_(platform::CurrentThreadId()),
      recorder_(std::move(recorder)) {}

Tracer::~Tracer() = default;

std::unique_ptr<Tracer> Tracer::Create(std::weak_ptr<TraceRecorder> recorder) {
  // Uses new because the constructor is private and unreachable from std::make_unique.
  return std::unique_ptr<Tracer>(new Tracer(std::move(recorder)));
}

void Tracer::EnableTraceEvents() {
  // Stores whether the recorder is alive right now, so once it is gone the switch turns off. It is
  // never turned back on without a live recorder.
  trace_events_enabled_.exchange(recorder_.lock() != nullptr);
}

void Tracer::SetFieldEventsEnabled(bool enable) {
  field_events_enabled_.exchange(recorder_.lock() != nullptr && enable);
}

// Only the trace switch matters for a plain scope.
Trace Tracer::StartTrace(Location location, std::string name,
                         TraceArguments arguments) {
  if (!trace_events_enabled_.load()) return Trace();
  return Trace(std::make_shared<TraceImpl>(location, std::move(name),
                                           std::move(arguments), this,
                                           UNKNOWN_FIELD_EVENT));
}

Trace Tracer::StartTrace(Location location, FieldEvent event,
                         TraceArguments arguments) {
  // Either switch is enough; TraceImpl then records only what each switch allows. For example,
  // with field events on and trace events off, it records field begin and end but no trace events.
  if (!trace_events_enabled_.load() && !field_events_enabled_.load()) {
    return Trace();
  }
  return Trace(std::make_shared<TraceImpl>(location, FieldEventName(event),
                                           std::move(arguments), this, event));
}

void Tracer::RecordCurrentThread(const std::string& name) {
  // Passes the absolute steady-clock reading, unlike BEGIN and END stamps, which are relative to
  // the Tracer.
  RecordNewThread(name, platform::CurrentThreadId(),
                  static_cast<uint64_t>(ElapsedTimer().StartMicros()));
}

void Tracer::RecordNewThread(const std::string& name, uint64_t thread_id,
                             uint64_t wall_timestamp_usec) {
  std::shared_ptr<TraceRecorder> recorder = recorder_.lock();
  if (recorder == nullptr) {
    QUARN_LOG_ERROR("Recording new thread beyond trace recorder's lifetime.");
    return;
  }
  bool creator_was_recorded;
  {
    // Reading and setting the flag together means only one call ever sees it false.
    std::lock_guard<std::mutex> lock(mutex_);
    creator_was_recorded = creator_recorded_;
    creator_recorded_ = true;
  }
  // Naming the creator thread directly also marks it as recorded, so no "Quarn" event follows
  // later.
  if (thread_id == 0) {
    thread_id = creator_thread_id_;
  } else if (!creator_was_recorded) {
    // Recorders group events by thread name; name the creator thread first.
    RecordNewThread("Quarn", 0,
                    static_cast<uint64_t>(wall_timer_.StartMicros()));
  }
  TraceEvent event;
  event.set_type(TraceEvent::THREAD_NAME);
  // Uses the same process-wide counter as the scopes, so thread-name ids interleave with theirs.
  event.set_id(NextEventId());
  event.set_name(name);
  event.set_thread_id(thread_id);
  // No CPU stamp and no location are set on thread-name events.
  event.set_wall_timestamp_usec(wall_timestamp_usec);
  recorder->RecordTraceEvent(event);
}

}  // namespace quarn
