// quarn.client.base.instrumentation: the host's instrumentation provider and
// the global entry points that install it.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "client/base/instrumentation.h"
#include "client/base/location.h"
#include "python/bindings.h"

namespace py = pybind11;

namespace quarn {
namespace {

// Forwards the provider's operations to the methods of a Python subclass.
class PyInstrumentationProvider : public InstrumentationProvider {
 public:
  void RecordTraceEvent(const TraceEvent& event) override {
    PYBIND11_OVERRIDE_PURE(void, InstrumentationProvider, RecordTraceEvent,
                           event);
  }

  void BeginFieldEvent(FieldEvent event, uint64_t id) override {
    PYBIND11_OVERRIDE_PURE(void, InstrumentationProvider, BeginFieldEvent,
                           event, id);
  }

  void EndFieldEvent(FieldEvent event, bool cancelled, uint64_t id) override {
    PYBIND11_OVERRIDE_PURE(void, InstrumentationProvider, EndFieldEvent, event,
                           cancelled, id);
  }

  // The line reaches Python as str, or None when absent. Library lines may
  // quote bytes from a server that are not UTF-8; they are decoded with
  // replacement, so that a line's content can never make logging raise. An
  // exception of the Python method goes to sys.unraisablehook: a log line
  // is written from every step of the library, which must go on after it.
  void Log(LogLevel log_level, std::unique_ptr<char[]> line) override {
    {
      py::gil_scoped_acquire gil;
      const py::detail::type_info* type =
          py::detail::get_type_info(typeid(InstrumentationProvider));
      if (!py::detail::get_object_handle(this, type)) {
        // The logger holds the provider weakly and may still be inside a Log
        // call on another thread while the last Python reference goes away:
        // the line has nobody to go to.
        return;
      }
      py::function override = py::get_override(
          static_cast<const InstrumentationProvider*>(this), "Log");
      if (override) {
        py::object text = py::none();
        if (line != nullptr) {
          text = py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(
              line.get(), static_cast<Py_ssize_t>(std::strlen(line.get())),
              "replace"));
          if (!text) throw py::error_already_set();
        }
        try {
          override(log_level, text);
        } catch (py::error_already_set& error) {
          error.discard_as_unraisable("InstrumentationProvider.Log");
        }
        return;  // `line` is freed after the Python method has returned
      }
    }
    py::pybind11_fail(
        "Tried to call pure virtual function \"InstrumentationProvider::Log\"");
  }
};

}  // namespace

void init_instrumentation(py::module_& m) {
  m.doc() = "instrumentation bindings.";

  py::class_<InstrumentationProvider, PyInstrumentationProvider,
             std::shared_ptr<InstrumentationProvider>>(
      m, "InstrumentationProvider",
      "An interface which provides low level instrumentation capability.")
      .def(py::init<>(), "Constructor.")
      .def(
          "RecordTraceEvent",
          [](InstrumentationProvider& self, const TraceEvent& event) {
            self.RecordTraceEvent(event);
          },
          py::arg("event"), "Called to record a low level trace event.")
      .def(
          "BeginFieldEvent",
          [](InstrumentationProvider& self, FieldEvent event, uint64_t id) {
            self.BeginFieldEvent(event, id);
          },
          py::arg("event"), py::arg("id"),
          "In case field event recording is enabled, this is called when the "
          "event identified by |event| begins.")
      .def(
          "EndFieldEvent",
          [](InstrumentationProvider& self, FieldEvent event, bool cancelled,
             uint64_t id) { self.EndFieldEvent(event, cancelled, id); },
          py::arg("event"), py::arg("cancelled"), py::arg("id"),
          "Called when the field event identified by |event| ends (only when "
          "event recording is enabled).  The cancelled flag means that the "
          "event did not complete successfully.")
      .def(
          "Log",
          [](InstrumentationProvider& self, LogLevel log_level,
             const std::string& /*line*/) {
            // The owned line is not handed on: the call reaches the provider
            // with the level and no line.
            self.Log(log_level, nullptr);
          },
          py::arg("log_level"), py::arg("line"), "Low level log recording.");

  py::class_<Instrumentation>(m, "Instrumentation",
                              "Global instrumentation API.")
      .def_static(
          "Initialize",
          [](std::shared_ptr<InstrumentationProvider> provider) {
            Instrumentation::Initialize(std::move(provider));
          },
          py::arg("provider"),
          "Initializes the global instrumentation instance.  Must only be "
          "called once.")
      .def_static(
          "Cleanup", [] { Instrumentation::Cleanup(); },
          "Deletes the global instrumentation instance.");
}

}  // namespace quarn
