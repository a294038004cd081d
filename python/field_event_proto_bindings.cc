// quarn.client.proto.field_event_proto: the field events whose begin and end
// an instrumentation provider receives.
#include "client/proto/field_event.pb.h"
#include "python/bindings.h"

namespace py = pybind11;

namespace quarn {

void init_field_event_proto(py::module_& m) {
  m.doc() = "field_event.proto bindings.";

  // No value is named: Python reads the integers of the values it receives.
  py::enum_<FieldEvent>(
      m, "FieldEvent",
      "Supported quarn timing events (timing metrics) used by quarn to report "
      "application metrics to the application. The application can then use "
      "these events to report to other metrics systems.");
}

}  // namespace quarn
