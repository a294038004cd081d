// quarn.client.proto.trace_event_proto: trace events, which Python receives
// as copies from InstrumentationProvider.RecordTraceEvent and can only pass
// on.
#include "client/proto/trace_event.pb.h"
#include "python/bindings.h"

namespace py = pybind11;

namespace quarn {

void init_trace_event_proto(py::module_& m) {
  m.doc() = "trace_event.proto bindings.";

  py::class_<TraceEvent>(m, "TraceEvent", "Trace event information.");
}

}  // namespace quarn
