// The binding functions of the Python module `quarn` and what they share.
//
// The module entry (quarn_module.cc) builds the submodule tree and calls each
// binding function once, with its leaf submodule, in an order in which every
// class is registered before a later binding names it in a signature:
//
//   pybind11::module_ buffer = base.def_submodule("buffer");
//   init_buffer(buffer);  // sets buffer.__doc__, registers Buffer
//
// Conversions shared by every binding (pybind11's casters, included here so
// that every file sees the same ones): texts accept str (as UTF-8) and bytes
// (byte for byte) and come back as str; the stored credentials and token, the
// request bodies handed to the host and nothing else travel as bytes.
//
// Thread-safety: every binding runs with the interpreter lock held by the
// calling thread and never releases it.
#ifndef QUARN_PYTHON_BINDINGS_H_
#define QUARN_PYTHON_BINDINGS_H_

#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <functional>
#include <string>

namespace quarn {

// Exported, as the module's documented entry points; each runs once per
// process, from the module entry.
PYBIND11_EXPORT void init_buffer(pybind11::module_& m);
PYBIND11_EXPORT void init_chunked_buffer(pybind11::module_& m);
PYBIND11_EXPORT void init_field_event_proto(pybind11::module_& m);
PYBIND11_EXPORT void init_kpm(pybind11::module_& m);
PYBIND11_EXPORT void init_http_client(pybind11::module_& m);
PYBIND11_EXPORT void init_http_delegate(pybind11::module_& m);
PYBIND11_EXPORT void init_instrumentation(pybind11::module_& m);
PYBIND11_EXPORT void init_invalidations_proto(pybind11::module_& m);
PYBIND11_EXPORT void init_location(pybind11::module_& m);
PYBIND11_EXPORT void init_metrics_delegate(pybind11::module_& m);
PYBIND11_EXPORT void init_push_notification_manager(pybind11::module_& m);
PYBIND11_EXPORT void init_status_proto(pybind11::module_& m);
PYBIND11_EXPORT void init_task_executor(pybind11::module_& m);
PYBIND11_EXPORT void init_trace_event_proto(pybind11::module_& m);

namespace internal {

// Raises TypeError "<argument> must be a callable, not None" when `callable`
// is empty, i.e. Python passed None. The library calls the callables it is
// given without a test, so None is refused at the call that hands it over
// instead of failing later, far from its cause.
template <typename Signature>
void RequireCallable(const std::function<Signature>& callable,
                     const char* argument) {
  if (!callable) {
    throw pybind11::type_error(std::string(argument) +
                               " must be a callable, not None");
  }
}

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_PYTHON_BINDINGS_H_
