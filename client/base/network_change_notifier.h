// Remembers the last connectivity report and defers work until the device is
// online.
//
// The owner feeds every report of the host's network delegate into
// OnNetworkChanged and hands work that needs the network to RunWhenOnline:
//
//   quarn::NetworkChangeNotifier notifier;
//   notifier.OnNetworkChanged(false);
//   notifier.RunWhenOnline([] { Retry(); });  // queued
//   notifier.OnNetworkChanged(true);          // runs Retry() inside this call
//
// Thread-safety: none, and no thread of its own. The owner calls every
// operation from one sequence, one at a time; closures and observers run inside
// those calls.
#ifndef QUARN_CLIENT_BASE_NETWORK_CHANGE_NOTIFIER_H_
#define QUARN_CLIENT_BASE_NETWORK_CHANGE_NOTIFIER_H_

#include <functional>
#include <memory>
#include <vector>

#include "client/base/liveness.h"

namespace quarn {

class NetworkChangeNotifier {
 public:
  // Called with the new online state.
  using Observer = std::function<void(bool)>;

  // No report yet: the state is unknown, which counts as online.
  NetworkChangeNotifier();
  NetworkChangeNotifier(const NetworkChangeNotifier&) = delete;
  NetworkChangeNotifier& operator=(const NetworkChangeNotifier&) = delete;
  // Destroys the observers, then the pending closures, running none of them.
  ~NetworkChangeNotifier();

  // Records the report. When `online`, first runs every pending closure in the
  // order queued (the queue is empty from then on; a closure that calls
  // RunWhenOnline has its new closure run at once). Then calls every observer,
  // in order, with `online`. Observers added during that round are not called
  // in it and come before the earlier ones in the next round. An offline report
  // runs no closure.
  //
  // An exception from a closure (including std::bad_function_call for an empty
  // one) propagates; the closures of this round not yet run are destroyed
  // unrun. An exception from an observer propagates; every observer is kept.
  void OnNetworkChanged(bool online);

  // False only after an offline report; true before any report and after an
  // online one.
  bool IsOnline() const;

  // Runs `closure` now, inside this call, unless the last report was offline;
  // then it is queued for the next online report.
  void RunWhenOnline(std::function<void()> closure);

  // Appends `observer`; it is first called at the next report.
  void AddObserver(Observer observer);

  // Destroys every pending closure and every observer without running them.
  void Clear();

 private:
  enum class State { kUnknown = 0, kOffline = 1, kOnline = 2 };

  State state_ = State::kUnknown;
  std::vector<std::function<void()>> pending_closures_;  // in queued order
  std::vector<Observer> observers_;                      // in added order
  // Expires with the notifier; lets OnNetworkChanged notice that a closure it
  // ran destroyed the notifier.
  LivenessToken liveness_;
};

}  // namespace quarn

#endif  // QUARN_CLIENT_BASE_NETWORK_CHANGE_NOTIFIER_H_
