// quarn.invalidations.push_notification_manager: the push client as the host
// drives it, with its options.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/base/task_executor.h"
#include "client/common/http_client.h"
#include "client/common/metrics_delegate.h"
#include "dataservice/proto/status.pb.h"
#include "invalidations/auth_data.h"
#include "invalidations/network_delegate.h"
#include "invalidations/push_notification_manager.h"
#include "python/bindings.h"
#include "python/library_call.h"

namespace py = pybind11;

namespace quarn {
namespace internal {

// A Python callable taken for a callback of signature `Signature`, kept as the
// Python object itself (so that the collector sees it), with the signature
// and conversions of the std::function it stands for. None is taken as empty.
template <typename Signature>
struct PyCallable {
  py::object callable;
};

// A collaborator taken as a pointer to `T`, with the Python object it lives
// in (to be kept where the collector sees it), and the signature of `T*`.
template <typename T>
struct PyBorrowed {
  T* pointer = nullptr;
  py::object object;
};

}  // namespace internal
}  // namespace quarn

namespace pybind11 {
namespace detail {

template <typename Signature>
struct type_caster<quarn::internal::PyCallable<Signature>> {
  PYBIND11_TYPE_CASTER(quarn::internal::PyCallable<Signature>,
                       make_caster<std::function<Signature>>::name);

  bool load(handle src, bool convert) {
    if (src.is_none()) {
      // As for a std::function: None only on the converting pass.
      value.callable = object();
      return convert;
    }
    if (!PyCallable_Check(src.ptr())) return false;
    value.callable = reinterpret_borrow<object>(src);
    return true;
  }
};

template <typename T>
struct type_caster<quarn::internal::PyBorrowed<T>> {
  PYBIND11_TYPE_CASTER(quarn::internal::PyBorrowed<T>, make_caster<T>::name);

  bool load(handle src, bool convert) {
    make_caster<T*> pointer;
    if (!pointer.load(src, convert)) return false;
    value.pointer = cast_op<T*>(pointer);
    value.object = reinterpret_borrow<object>(src);
    return true;
  }
};

}  // namespace detail
}  // namespace pybind11

namespace quarn {
namespace {

using invalidations::KpmAuthData;
using invalidations::NetworkDelegate;
using invalidations::PushNotificationManager;
using invalidations::PushNotificationManagerOptions;

template <typename Signature>
using PyCallable = internal::PyCallable<Signature>;

// The manager uses its collaborators without a test, so None is refused here.
template <typename T>
T* Required(T* collaborator, const char* argument) {
  if (collaborator == nullptr) {
    throw py::type_error(std::string("PushNotificationManager: ") + argument +
                         " must not be None");
  }
  return collaborator;
}

template <typename Signature>
void RequireCallable(const PyCallable<Signature>& callable,
                     const char* argument) {
  if (!callable.callable) {
    throw py::type_error(std::string(argument) +
                         " must be a callable, not None");
  }
}

// The Python callables that the host handed to one manager, by number. The
// manager holds only numbered references to them (see Callback), so they are
// reachable for the collector through the Python manager object alone.
struct Callables {
  std::unordered_map<uint64_t, py::object> held;
  uint64_t next_id = 0;
};

// What the Python PushNotificationManager object owns: the manager and the
// Python objects it uses, which the type's tp_traverse and tp_clear reach.
// Keeping the collaborators here keeps them alive as long as the manager, so
// that a host cannot free one under it by dropping its last reference first;
// unlike links between Python objects that the collector cannot see, this
// lets it free a host object that owns the manager and passes it its own
// methods.
class HostedManager {
 public:
  HostedManager(std::unique_ptr<PushNotificationManager> manager,
                std::vector<py::object> collaborators)
      : manager_(std::move(manager)),
        collaborators_(std::move(collaborators)),
        callables_(std::make_shared<Callables>()) {}
  HostedManager(const HostedManager&) = delete;
  HostedManager& operator=(const HostedManager&) = delete;
  ~HostedManager() { Release(); }

  // The manager. Raises ValueError once it has been released (a manager that
  // the collector took apart while something still referred to it).
  PushNotificationManager& manager() const {
    if (!manager_) {
      throw py::value_error("the PushNotificationManager has been released");
    }
    return *manager_;
  }

  // `callable` kept here, as the std::function the manager is given. The
  // function does nothing once the manager is released; a `once` one lets go
  // of its callable after its call.
  template <typename... Args>
  std::function<void(Args...)> Callback(
      const PyCallable<void(Args...)>& callable, bool once) {
    const uint64_t id = callables_->next_id++;
    callables_->held.emplace(id, callable.callable);
    std::weak_ptr<Callables> weak_callables = callables_;
    return [weak_callables, id, once](Args... args) {
      py::gil_scoped_acquire gil;
      std::shared_ptr<Callables> callables = weak_callables.lock();
      if (!callables) return;
      auto found = callables->held.find(id);
      if (found == callables->held.end()) return;
      // Held for the call: the callable may drop the manager.
      py::object function = found->second;
      if (once) callables->held.erase(found);
      function(std::forward<Args>(args)...);
    };
  }

  // Destroys the manager (once the library has returned, when it is running)
  // and lets go of every Python object. The host's callables are let go of at
  // once: they are never called again.
  void Release() {
    std::shared_ptr<Callables> callables = std::move(callables_);
    if (callables) callables->held.clear();
    if (!manager_ && collaborators_.empty()) return;
    auto parts =
        std::make_shared<std::pair<std::unique_ptr<PushNotificationManager>,
                                   std::vector<py::object>>>(
            std::move(manager_), std::move(collaborators_));
    manager_.reset();
    collaborators_.clear();
    // The manager first: it uses the collaborators up to its end.
    internal::DestroyOutsideLibraryCalls([parts] {
      parts->first.reset();
      parts->second.clear();
    });
  }

  int Traverse(visitproc visit, void* arg) const {
    for (const py::object& object : collaborators_) {
      Py_VISIT(object.ptr());
    }
    if (callables_) {
      for (const auto& entry : callables_->held) {
        Py_VISIT(entry.second.ptr());
      }
    }
    return 0;
  }

 private:
  std::unique_ptr<PushNotificationManager> manager_;
  std::vector<py::object> collaborators_;
  std::shared_ptr<Callables> callables_;
};

// The HostedManager of a Python manager object, or null before __init__ has
// made one.
HostedManager* HostedOf(PyObject* self) {
  auto* instance = reinterpret_cast<py::detail::instance*>(self);
  py::detail::value_and_holder v_h = instance->get_value_and_holder();
  if (!v_h.holder_constructed()) return nullptr;
  return v_h.value_ptr<HostedManager>();
}

// The deallocation of pybind11's instances, which this type extends.
destructor base_dealloc = nullptr;

// Lets the collector see and clear what HostedManager holds.
void SetUpCollection(PyHeapTypeObject* heap_type) {
  PyTypeObject* type = &heap_type->ht_type;
  type->tp_flags |= Py_TPFLAGS_HAVE_GC;
  base_dealloc = type->tp_base->tp_dealloc;
  type->tp_dealloc = [](PyObject* self) {
    // Out of the collector's sight before the manager is destroyed, which
    // runs Python code (and so perhaps the collector) on a half-gone object.
    PyObject_GC_UnTrack(self);
    base_dealloc(self);
  };
  type->tp_traverse = [](PyObject* self, visitproc visit, void* arg) {
    // A heap type's instances refer to it.
    Py_VISIT(Py_TYPE(self));
    const HostedManager* hosted = HostedOf(self);
    return hosted != nullptr ? hosted->Traverse(visit, arg) : 0;
  };
  type->tp_clear = [](PyObject* self) {
    HostedManager* hosted = HostedOf(self);
    if (hosted != nullptr) hosted->Release();
    return 0;
  };
}

}  // namespace

void init_push_notification_manager(py::module_& m) {
  m.doc() = "push_notification_manager bindings.";

  py::class_<PushNotificationManagerOptions>(
      m, "PushNotificationManagerOptions", "Push notification manager options.")
      .def(py::init<>(), "Constructor.")
      .def_readwrite("kpm_implementation_type",
                     &PushNotificationManagerOptions::kpm_implementation_type)
      .def_readwrite("kpm_web_api_key",
                     &PushNotificationManagerOptions::kpm_web_api_key)
      .def_readwrite("app_identifier",
                     &PushNotificationManagerOptions::app_identifier)
      .def_readwrite("vpm_stream_base_uri",
                     &PushNotificationManagerOptions::vpm_stream_base_uri)
      .def_readwrite("vpm_connection_base_uri",
                     &PushNotificationManagerOptions::vpm_connection_base_uri)
      .def_readwrite("device_checkin_base_uri",
                     &PushNotificationManagerOptions::device_checkin_base_uri)
      .def_readwrite(
          "device_registration_base_uri",
          &PushNotificationManagerOptions::device_registration_base_uri)
      .def_readwrite("kpm_token_ttl_secs",
                     &PushNotificationManagerOptions::kpm_token_ttl_secs)
      .def_readwrite("zandor_base_uri",
                     &PushNotificationManagerOptions::zandor_base_uri)
      .def_readwrite(
          "exponential_backoff_start_ms",
          &PushNotificationManagerOptions::exponential_backoff_start_ms)
      .def_readwrite(
          "exponential_backoff_limit_ms",
          &PushNotificationManagerOptions::exponential_backoff_limit_ms)
      .def_readwrite(
          "exponential_backoff_multiplier",
          &PushNotificationManagerOptions::exponential_backoff_multiplier);

  // The manager borrows its four collaborators; the Python object keeps them
  // alive for as long as it lives (see HostedManager).
  py::class_<HostedManager>(m, "PushNotificationManager",
                            "Push notification manager.",
                            py::custom_type_setup(&SetUpCollection))
      .def(
          py::init([](const PushNotificationManagerOptions& options,
                      internal::PyBorrowed<NetworkDelegate> network_delegate,
                      internal::PyBorrowed<MetricsDelegate> metrics_delegate,
                      internal::PyBorrowed<TaskExecutor> task_executor,
                      internal::PyBorrowed<HttpClient> http_client) {
            Required(network_delegate.pointer, "network_delegate");
            Required(metrics_delegate.pointer, "metrics_delegate");
            Required(task_executor.pointer, "task_executor");
            Required(http_client.pointer, "http_client");
            internal::LibraryCall call;
            return std::make_unique<HostedManager>(
                std::make_unique<PushNotificationManager>(
                    options, network_delegate.pointer, metrics_delegate.pointer,
                    task_executor.pointer, http_client.pointer),
                std::vector<py::object>{std::move(network_delegate.object),
                                        std::move(metrics_delegate.object),
                                        std::move(task_executor.object),
                                        std::move(http_client.object)});
          }),
          py::arg("options"), py::arg("network_delegate"),
          py::arg("metrics_delegate"), py::arg("task_executor"),
          py::arg("http_client"), "Constructor.")
      .def(
          "Start",
          [](HostedManager& self, const KpmAuthData& auth_data,
             int64_t max_retries,
             PyCallable<void(zelto::ds::Status, const KpmAuthData&)>
                 on_connection_callback,
             PyCallable<void(const std::string&, int64_t)>
                 notification_callback,
             PyCallable<void(zelto::ds::Status)> failure_callback) {
            RequireCallable(on_connection_callback, "on_connection_callback");
            RequireCallable(notification_callback, "notification_callback");
            RequireCallable(failure_callback, "failure_callback");
            PushNotificationManager& manager = self.manager();
            manager.Start(auth_data, max_retries,
                          self.Callback(on_connection_callback, /*once=*/false),
                          self.Callback(notification_callback, /*once=*/false),
                          self.Callback(failure_callback, /*once=*/false));
          },
          py::arg("auth_data"), py::arg("max_retries"),
          py::arg("on_connection_callback"), py::arg("notification_callback"),
          py::arg("failure_callback"), py::call_guard<internal::LibraryCall>(),
          "Starts push notification manager.")
      .def(
          "Restart", [](HostedManager& self) { self.manager().Restart(); },
          py::call_guard<internal::LibraryCall>(),
          "Restarts a running push manager forcing a re-request of VPM token.")
      .def(
          "SubscribeToMyZelto",
          [](HostedManager& self, const std::string& access_token,
             const std::string& subscriber_token,
             PyCallable<void(zelto::ds::Status)> callback) {
            RequireCallable(callback, "callback");
            PushNotificationManager& manager = self.manager();
            manager.SubscribeToMyZelto(access_token, subscriber_token,
                                       self.Callback(callback, /*once=*/true));
          },
          py::arg("access_token"), py::arg("subscriber_token"),
          py::arg("callback"), py::call_guard<internal::LibraryCall>(),
          "Listens to changes for the user's My Zelto.")
      .def(
          "PurgeAuthData",
          [](HostedManager& self, const KpmAuthData& auth_data,
             PyCallable<void(zelto::ds::Status)> callback) {
            RequireCallable(callback, "callback");
            PushNotificationManager& manager = self.manager();
            manager.PurgeAuthData(auth_data,
                                  self.Callback(callback, /*once=*/true));
          },
          py::arg("auth_data"), py::arg("callback"),
          py::call_guard<internal::LibraryCall>(),
          "Purges KPM auth data from VPM servers.  Note it will disconnect if "
          "manager is currently connected.");
}

}  // namespace quarn
