// quarn.client.base.location: log levels and code locations.
#include "client/base/location.h"
#include "python/bindings.h"

namespace py = pybind11;

namespace quarn {

void init_location(py::module_& m) {
  m.doc() = "location bindings.";

  // Values are reached as LogLevel.kInfo; they are not exported into the
  // submodule.
  py::enum_<LogLevel>(m, "LogLevel",
                      "Represents the severity of the logged message.")
      .value("kFine", kFine)
      .value("kInfo", kInfo)
      .value("kError", kError)
      .value("kNone", kNone)
      .value("kUnassigned", kUnassigned);

  // Python only ever receives copies, from ScheduleWork and RecordAssertion.
  py::class_<Location>(m, "Location",
                       "A code location for trace or logging purposes.")
      .def("ToString", &Location::ToString,
           "Returns the code location as a string.");
}

}  // namespace quarn
