// quarn.client.common.metrics_delegate: the host's recorder of failed
// internal checks.
#include "client/base/location.h"
#include "client/common/metrics_delegate.h"
#include "python/bindings.h"

namespace py = pybind11;

namespace quarn {
namespace {

// Forwards RecordAssertion to a Python subclass that defines it; without such
// a method it does nothing, like the base class. A report with nothing to
// answer: an exception of the Python method goes to sys.unraisablehook, not
// into the library, whose work after a failed check goes on.
class PyMetricsDelegate : public MetricsDelegate {
 public:
  void RecordAssertion(const Location& location) override {
    try {
      PYBIND11_OVERRIDE(void, MetricsDelegate, RecordAssertion, location);
    } catch (py::error_already_set& error) {
      py::gil_scoped_acquire gil;
      error.discard_as_unraisable("MetricsDelegate.RecordAssertion");
    }
  }
};

}  // namespace

void init_metrics_delegate(py::module_& m) {
  m.doc() = "metrics_delegate bindings.";

  // A plain MetricsDelegate() builds the native class, which never looks at
  // Python; a subclass builds the forwarding class.
  py::class_<MetricsDelegate, PyMetricsDelegate>(
      m, "MetricsDelegate",
      "Can be overridden by the client to record metrics reported by Quarn "
      "and most notably its sync engine.")
      .def(py::init<>(), "Constructor.")
      .def(
          "RecordAssertion",
          [](MetricsDelegate& self, const Location& location) {
            self.RecordAssertion(location);
          },
          py::arg("location"), "Notifies every time an assertion occurs.");
}

}  // namespace quarn
