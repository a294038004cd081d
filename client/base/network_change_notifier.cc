#include "client/base/network_change_notifier.h"

#include <iterator>
#include <utility>

namespace quarn {
namespace {

// Gives the observers taken out for a round back to the notifier, also when an
// observer throws: those added during the round stay first. Gives nothing back
// to a notifier that an observer destroyed.
class ObserverRestorer {
 public:
  ObserverRestorer(std::vector<NetworkChangeNotifier::Observer>* taken,
                   std::vector<NetworkChangeNotifier::Observer>* target,
                   LivenessWatcher target_alive)
      : taken_(taken),
        target_(target),
        target_alive_(std::move(target_alive)) {}
  ObserverRestorer(const ObserverRestorer&) = delete;
  ObserverRestorer& operator=(const ObserverRestorer&) = delete;
  ~ObserverRestorer() {
    if (!target_alive_.IsAlive()) return;
    if (target_->empty()) {
      target_->swap(*taken_);
    } else {
      target_->insert(target_->end(), std::make_move_iterator(taken_->begin()),
                      std::make_move_iterator(taken_->end()));
    }
  }

 private:
  std::vector<NetworkChangeNotifier::Observer>* taken_;
  std::vector<NetworkChangeNotifier::Observer>* target_;
  LivenessWatcher target_alive_;
};

}  // namespace

NetworkChangeNotifier::NetworkChangeNotifier() = default;

NetworkChangeNotifier::~NetworkChangeNotifier() {
  observers_.clear();
  pending_closures_.clear();
}

void NetworkChangeNotifier::OnNetworkChanged(bool online) {
  state_ = online ? State::kOnline : State::kOffline;
  // A closure or observer may destroy the notifier's owner, and with it the
  // notifier: after each call, touch no member once that has happened.
  const LivenessWatcher alive = liveness_.Watch();
  if (online) {
    // Taken out first, so that a closure calling RunWhenOnline (the state is
    // already online) runs its new closure at once instead of queueing it
    // behind this round.
    std::vector<std::function<void()>> pending;
    pending.swap(pending_closures_);
    for (std::function<void()>& closure : pending) {
      closure();
      if (!alive.IsAlive()) return;
    }
  }
  // Taken out so that observers added during the round are not called in it.
  std::vector<Observer> observers;
  observers.swap(observers_);
  ObserverRestorer restorer(&observers, &observers_, alive);
  for (Observer& observer : observers) {
    observer(online);
    if (!alive.IsAlive()) return;
  }
}

bool NetworkChangeNotifier::IsOnline() const {
  return state_ != State::kOffline;
}

void NetworkChangeNotifier::RunWhenOnline(std::function<void()> closure) {
  if (state_ == State::kOffline) {
    pending_closures_.push_back(std::move(closure));
  } else {
    closure();
  }
}

void NetworkChangeNotifier::AddObserver(Observer observer) {
  observers_.push_back(std::move(observer));
}

void NetworkChangeNotifier::Clear() {
  // Moved out before destruction: a destructor that calls back into the
  // notifier then finds consistent, empty lists.
  std::vector<std::function<void()>> pending;
  pending.swap(pending_closures_);
  std::vector<Observer> observers;
  observers.swap(observers_);
}

}  // namespace quarn
