// The entry of the Python module `quarn`: the interpreter check, the tree of
// submodules and the binding functions, in their fixed order.
//
// The module itself and its inner submodules have no functions and no
// documentation; everything Python can reach is a class or an enumeration in
// a leaf submodule. Each submodule is entered in sys.modules under its dotted
// name, so `import quarn.client.base.buffer` reaches the same module object
// as the attribute path.
#include <exception>

#include "python/bindings.h"
#include "python/version_check.h"

namespace py = pybind11;

namespace quarn {
namespace {

// The interpreter series this module is compiled for, e.g. "3.11".
constexpr char kCompiledPythonVersion[] =
    PYBIND11_TOSTRING(PY_MAJOR_VERSION) "." PYBIND11_TOSTRING(PY_MINOR_VERSION);

void BuildModuleTree(py::module_& quarn) {
  py::module_ client = quarn.def_submodule("client");
  py::module_ base = client.def_submodule("base");
  py::module_ buffer = base.def_submodule("buffer");
  py::module_ chunked_buffer = base.def_submodule("chunked_buffer");
  py::module_ instrumentation = base.def_submodule("instrumentation");
  py::module_ location = base.def_submodule("location");
  py::module_ task_executor = base.def_submodule("task_executor");
  py::module_ common = client.def_submodule("common");
  py::module_ http_client = common.def_submodule("http_client");
  py::module_ http_delegate = common.def_submodule("http_delegate");
  py::module_ metrics_delegate = common.def_submodule("metrics_delegate");
  py::module_ proto = client.def_submodule("proto");
  py::module_ field_event_proto = proto.def_submodule("field_event_proto");
  py::module_ invalidations_proto = proto.def_submodule("invalidations_proto");
  py::module_ status_proto = proto.def_submodule("status_proto");
  py::module_ trace_event_proto = proto.def_submodule("trace_event_proto");
  py::module_ invalidations = quarn.def_submodule("invalidations");
  py::module_ kpm = invalidations.def_submodule("kpm");
  py::module_ push_notification_manager =
      invalidations.def_submodule("push_notification_manager");

  // Each binding names only classes that an earlier one registered, so every
  // generated signature shows the Python class of each parameter and result.
  init_buffer(buffer);
  init_status_proto(status_proto);
  init_chunked_buffer(chunked_buffer);
  init_http_delegate(http_delegate);
  init_location(location);
  init_invalidations_proto(invalidations_proto);
  init_metrics_delegate(metrics_delegate);
  init_http_client(http_client);
  init_task_executor(task_executor);
  init_kpm(kpm);
  init_trace_event_proto(trace_event_proto);
  init_field_event_proto(field_event_proto);
  init_push_notification_manager(push_notification_manager);
  init_instrumentation(instrumentation);
}

}  // namespace
}  // namespace quarn

extern "C" PYBIND11_EXPORT PyObject* PyInit_quarn() {
  const char* runtime_version = Py_GetVersion();
  if (!quarn::internal::PythonVersionMatches(quarn::kCompiledPythonVersion,
                                             runtime_version)) {
    PyErr_SetString(PyExc_ImportError,
                    quarn::internal::PythonVersionMismatchMessage(
                        quarn::kCompiledPythonVersion, runtime_version)
                        .c_str());
    return nullptr;
  }
  // The binding library's shared state (and the thread-local slot for the
  // thread states that calls into Python create) exists from here on.
  py::detail::get_internals();
  static PyModuleDef module_def;
  try {
    // No documentation: quarn.__doc__ is None.
    py::module_ quarn = py::module_::create_extension_module(
        "quarn", /*doc=*/nullptr, &module_def);
    quarn::BuildModuleTree(quarn);
    return quarn.release().ptr();
  } catch (py::error_already_set& e) {
    py::raise_from(e, PyExc_ImportError, e.what());
    return nullptr;
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_ImportError, e.what());
    return nullptr;
  }
}
