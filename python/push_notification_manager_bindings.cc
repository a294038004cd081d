// quarn.invalidations.push_notification_manager: the push client as the host
// drives it, with its options.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "client/base/task_executor.h"
#include "client/common/http_client.h"
#include "client/common/metrics_delegate.h"
#include "dataservice/proto/status.pb.h"
#include "invalidations/auth_data.h"
#include "invalidations/network_delegate.h"
#include "invalidations/push_notification_manager.h"
#include "python/bindings.h"

namespace py = pybind11;

namespace quarn {
namespace {

using invalidations::KpmAuthData;
using invalidations::NetworkDelegate;
using invalidations::PushNotificationManager;
using invalidations::PushNotificationManagerOptions;

// The manager uses its collaborators without a test, so None is refused here.
template <typename T>
T* Required(T* collaborator, const char* argument) {
  if (collaborator == nullptr) {
    throw py::type_error(std::string("PushNotificationManager: ") + argument +
                         " must not be None");
  }
  return collaborator;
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
  // alive for as long as it lives (keep_alive), so that a host cannot free
  // one under the manager by dropping its last reference first.
  py::class_<PushNotificationManager>(m, "PushNotificationManager",
                                      "Push notification manager.")
      .def(py::init([](const PushNotificationManagerOptions& options,
                       NetworkDelegate* network_delegate,
                       MetricsDelegate* metrics_delegate,
                       TaskExecutor* task_executor, HttpClient* http_client) {
             return std::make_unique<PushNotificationManager>(
                 options, Required(network_delegate, "network_delegate"),
                 Required(metrics_delegate, "metrics_delegate"),
                 Required(task_executor, "task_executor"),
                 Required(http_client, "http_client"));
           }),
           py::arg("options"), py::arg("network_delegate"),
           py::arg("metrics_delegate"), py::arg("task_executor"),
           py::arg("http_client"), py::keep_alive<1, 3>(),
           py::keep_alive<1, 4>(), py::keep_alive<1, 5>(),
           py::keep_alive<1, 6>(), "Constructor.")
      .def(
          "Start",
          [](PushNotificationManager& self, const KpmAuthData& auth_data,
             int64_t max_retries,
             PushNotificationManager::ConnectionCallback on_connection_callback,
             PushNotificationManager::NotificationCallback
                 notification_callback,
             PushNotificationManager::StatusCallback failure_callback) {
            internal::RequireCallable(on_connection_callback,
                                      "on_connection_callback");
            internal::RequireCallable(notification_callback,
                                      "notification_callback");
            internal::RequireCallable(failure_callback, "failure_callback");
            self.Start(
                auth_data, max_retries, std::move(on_connection_callback),
                std::move(notification_callback), std::move(failure_callback));
          },
          py::arg("auth_data"), py::arg("max_retries"),
          py::arg("on_connection_callback"), py::arg("notification_callback"),
          py::arg("failure_callback"), "Starts push notification manager.")
      .def(
          "Restart", [](PushNotificationManager& self) { self.Restart(); },
          "Restarts a running push manager forcing a re-request of VPM token.")
      .def(
          "SubscribeToMyZelto",
          [](PushNotificationManager& self, const std::string& access_token,
             const std::string& subscriber_token,
             const PushNotificationManager::StatusCallback& callback) {
            internal::RequireCallable(callback, "callback");
            self.SubscribeToMyZelto(access_token, subscriber_token, callback);
          },
          py::arg("access_token"), py::arg("subscriber_token"),
          py::arg("callback"), "Listens to changes for the user's My Zelto.")
      .def(
          "PurgeAuthData",
          [](PushNotificationManager& self, const KpmAuthData& auth_data,
             PushNotificationManager::StatusCallback callback) {
            internal::RequireCallable(callback, "callback");
            self.PurgeAuthData(auth_data, std::move(callback));
          },
          py::arg("auth_data"), py::arg("callback"),
          "Purges KPM auth data from VPM servers.  Note it will disconnect if "
          "manager is currently connected.");
}

}  // namespace quarn
