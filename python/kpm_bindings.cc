// quarn.invalidations.kpm: the push auth data and the network delegate
// interface the host implements.
#include <pybind11/operators.h>

#include <cstdint>

#include "client/proto/invalidations.pb.h"
#include "invalidations/auth_data.h"
#include "invalidations/network_delegate.h"
#include "python/bindings.h"
#include "python/library_call.h"

namespace py = pybind11;

namespace quarn {
namespace {

using invalidations::KpmAuthData;
using invalidations::NetworkDelegate;

// Forwards the delegate's operations to the methods of a Python subclass.
// IsOnline's result is read as a truth value: True/False as they are, None
// as False, numbers by their value; anything else is a cast error.
class PyNetworkDelegate : public NetworkDelegate {
 public:
  bool IsOnline() override {
    PYBIND11_OVERRIDE_PURE(bool, NetworkDelegate, IsOnline, );
  }

  // A report with nothing to answer: an exception of the Python method goes
  // to sys.unraisablehook instead of into the library, whose request would
  // otherwise never reach its end.
  void RecordHollyrunHttpError(KpmImplementationType kpm_implementation_type,
                               int32_t http_code) override {
    try {
      PYBIND11_OVERRIDE_PURE(void, NetworkDelegate, RecordHollyrunHttpError,
                             kpm_implementation_type, http_code);
    } catch (py::error_already_set& error) {
      py::gil_scoped_acquire gil;
      error.discard_as_unraisable("NetworkDelegate.RecordHollyrunHttpError");
    }
  }

  // The callback reaches Python as a callable wrapping a copy of it; calling
  // it is a call into the library (see library_call.h).
  void ListenForNetworkStatusChange(
      const NetworkStatusCallback& callback) override {
    NetworkStatusCallback wrapped = internal::AsLibraryCall(callback);
    PYBIND11_OVERRIDE_PURE(void, NetworkDelegate, ListenForNetworkStatusChange,
                           wrapped);
  }
};

}  // namespace

void init_kpm(py::module_& m) {
  m.doc() = "kpm bindings.";

  // Reading `credentials` or `token` gives an object that refers into this
  // KpmAuthData (and keeps it alive); assigning copies the message in.
  py::class_<KpmAuthData>(m, "KpmAuthData", "KPM auth data.")
      .def(py::init<>(), "Constructor.")
      .def_readwrite("credentials", &KpmAuthData::credentials)
      .def_readwrite("token", &KpmAuthData::token)
      .def(py::self == py::self)
      .def(py::self != py::self);

  py::class_<NetworkDelegate, PyNetworkDelegate>(
      m, "NetworkDelegate",
      "This abstract class implements a basic interface for network "
      "connectivity.  Clients should subclass this and implement its "
      "methods.")
      .def(py::init<>(), "Constructor.")
      .def(
          "IsOnline", [](NetworkDelegate& self) { return self.IsOnline(); },
          "Returns True if online, False otherwise.")
      .def(
          "RecordHollyrunHttpError",
          [](NetworkDelegate& self,
             KpmImplementationType kpm_implementation_type, int32_t http_code) {
            self.RecordHollyrunHttpError(kpm_implementation_type, http_code);
          },
          py::arg("kpm_implementation_type"), py::arg("http_code"),
          "Called when a HTTP Hollyrun error occurs.")
      .def(
          "ListenForNetworkStatusChange",
          [](NetworkDelegate& self,
             const NetworkDelegate::NetworkStatusCallback& callback) {
            internal::RequireCallable(callback, "callback");
            self.ListenForNetworkStatusChange(callback);
          },
          py::arg("callback"),
          "Notifies every time there is a newtork status change.  Important: "
          "Must run the callback once when called to notify of initial "
          "connectivity state (in addition to every time connectivity "
          "changes).");
}

}  // namespace quarn
