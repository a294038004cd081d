// quarn.client.proto.status_proto: the result code of every operation and
// callback.
#include "dataservice/proto/status.pb.h"
#include "python/bindings.h"

namespace py = pybind11;

namespace quarn {

void init_status_proto(py::module_& m) {
  m.doc() = "status.proto bindings.";

  // Seven values are named; every other code still reaches Python as a
  // Status with its integer.
  py::enum_<zelto::ds::Status>(m, "Status",
                               "Defines the enum for response status.")
      .value("SUCCESS", zelto::ds::SUCCESS)
      .value("UNAVAILABLE_WHILE_OFFLINE", zelto::ds::UNAVAILABLE_WHILE_OFFLINE)
      .value("GENERIC_ERROR", zelto::ds::GENERIC_ERROR)
      .value("AUTH_ERROR", zelto::ds::AUTH_ERROR)
      .value("CANCELLED", zelto::ds::CANCELLED)
      .value("TEMPORARILY_UNAVAILABLE", zelto::ds::TEMPORARILY_UNAVAILABLE)
      .value("INVALID_ARGUMENT", zelto::ds::INVALID_ARGUMENT);
}

}  // namespace quarn
