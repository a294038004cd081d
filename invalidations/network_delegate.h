// The host's view of connectivity, as the push client sees it.
//
// The host implements NetworkDelegate and passes one instance to the
// push-notification manager; the library never owns it. Through it the host
// answers whether the device is online, is told about HTTP error codes of the
// push services, and reports every change of connectivity:
//
//   class HostNetwork : public quarn::invalidations::NetworkDelegate {
//     bool IsOnline() override { return online_; }
//     void RecordHollyrunHttpError(quarn::KpmImplementationType type,
//                                  int32_t http_code) override { ... }
//     void ListenForNetworkStatusChange(
//         const std::function<void(bool)>& callback) override {
//       callback_ = callback;   // keep a copy
//       callback_(online_);     // report the current state at once
//     }
//   };
//
// Lifetime: the host keeps the delegate alive as long as the manager, any
// request delegate handed out by it, or the status callback may still be used.
// Thread-safety: none. The library calls it, and the host calls the status
// callback, one call at a time from the single sequence that runs the manager.
#ifndef QUARN_INVALIDATIONS_NETWORK_DELEGATE_H_
#define QUARN_INVALIDATIONS_NETWORK_DELEGATE_H_

#include <cstdint>
#include <functional>

#include "client/proto/invalidations.pb.h"

namespace quarn {
namespace invalidations {

// The order of the operations is the interface's binary layout (the order of
// its virtual slots), which the host's implementations are built against: add
// or move nothing in between.
class NetworkDelegate {
 public:
  // Takes `online`: true when the device came (or is) online.
  using NetworkStatusCallback = std::function<void(bool online)>;

  virtual ~NetworkDelegate();

  // Whether the device is online now. Asked at the moment of every question;
  // the library caches nothing.
  virtual bool IsOnline() = 0;

  // A push or topic service answered `http_code` (never 200) to a request of
  // the transport `kpm_implementation_type`. Nothing is expected back.
  virtual void RecordHollyrunHttpError(
      KpmImplementationType kpm_implementation_type, int32_t http_code) = 0;

  // Called once, by the manager's constructor. The implementation keeps its
  // own copy of `callback`, calls it once at once with the current
  // connectivity and then on every change (repeating a state is allowed).
  // Reporting online runs the retries that wait for the network inside the
  // call. The callback must not be called once the manager is destroyed.
  virtual void ListenForNetworkStatusChange(
      const NetworkStatusCallback& callback) = 0;
};

}  // namespace invalidations
}  // namespace quarn

#endif  // QUARN_INVALIDATIONS_NETWORK_DELEGATE_H_
