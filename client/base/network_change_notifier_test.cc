/*
 * Checks NetworkChangeNotifier by having closures and observers append their names to a shared
 * log, then comparing the log after each call. The fixture owns one notifier and the log. Its
 * helpers build closures and observers that log under a given name, and TakeLog empties the log so
 * that each check sees only what ran since the previous one. Tests that destroy a notifier or need
 * a clean state build their own. Lambdas that capture a shared_ptr, watched through a weak_ptr,
 * show when a callback is destroyed without running.
 */
#include "client/base/network_change_notifier.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace quarn {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records closures and observers in the order they run.
class NetworkChangeNotifierTest : public ::testing::Test {
 protected:
  std::function<void()> Closure(const std::string& name) {
    // Captures `this`, so the closure must not outlive the fixture; `name` is captured by copy.
    return [this, name] { log_.push_back(name); };
  }
  NetworkChangeNotifier::Observer Observer(const std::string& name) {
    return [this, name](bool online) {
      // For example, Observer("O1") called with true logs "O1:online".
      log_.push_back(name + (online ? ":online" : ":offline"));
    };
  }
  // The log so far; clears it.
  std::vector<std::string> TakeLog() { return std::move(log_); }

  NetworkChangeNotifier notifier_;
  std::vector<std::string> log_;
};

TEST_F(NetworkChangeNotifierTest, IsOnlineFollowsTheLastReport) {
  struct Case {
    std::vector<bool> reports;
    bool want_online;
  };
  // Each case runs on a fresh notifier, so earlier reports cannot leak into it; the empty list
  // covers the kUnknown state.
  const Case kCases[] = {
      {{}, true},  // unknown counts as online
      {{false}, false},
      {{true}, true},
      {{true, false}, false},
      {{false, true}, true},
  };
  for (const Case& c : kCases) {
    NetworkChangeNotifier notifier;
    for (bool online : c.reports) notifier.OnNetworkChanged(online);
    // Printing the report list names the failing case.
    EXPECT_EQ(notifier.IsOnline(), c.want_online)
        << testing::PrintToString(c.reports);
  }
}

TEST_F(NetworkChangeNotifierTest, RunsAtOnceUnlessOffline) {
  notifier_.RunWhenOnline(Closure("before any report"));
  EXPECT_THAT(TakeLog(), ElementsAre("before any report"));
  notifier_.OnNetworkChanged(true);
  notifier_.RunWhenOnline(Closure("online"));
  EXPECT_THAT(TakeLog(), ElementsAre("online"));
  notifier_.OnNetworkChanged(false);
  // The last report was offline, so the closure is queued rather than run.
  notifier_.RunWhenOnline(Closure("offline"));
  EXPECT_THAT(TakeLog(), IsEmpty());
}

TEST_F(NetworkChangeNotifierTest, OnlineRunsQueuedClosuresBeforeObservers) {
  notifier_.AddObserver(Observer("O1"));
  notifier_.AddObserver(Observer("O2"));
  notifier_.OnNetworkChanged(false);
  notifier_.RunWhenOnline(Closure("A"));
  notifier_.RunWhenOnline(Closure("B"));
  EXPECT_THAT(TakeLog(), ElementsAre("O1:offline", "O2:offline"));

  notifier_.OnNetworkChanged(true);
  // Within one online report, every queued closure runs before any observer.
  EXPECT_THAT(TakeLog(), ElementsAre("A", "B", "O1:online", "O2:online"));
  // The queue was emptied.
  notifier_.OnNetworkChanged(true);
  EXPECT_THAT(TakeLog(), ElementsAre("O1:online", "O2:online"));
}

TEST_F(NetworkChangeNotifierTest, RepeatedOfflineKeepsTheQueue) {
  notifier_.AddObserver(Observer("O"));
  notifier_.OnNetworkChanged(false);
  notifier_.RunWhenOnline(Closure("A"));
  // An offline report never empties the queue, so A is still waiting alongside B.
  notifier_.OnNetworkChanged(false);
  notifier_.RunWhenOnline(Closure("B"));
  EXPECT_THAT(TakeLog(), ElementsAre("O:offline", "O:offline"));
  notifier_.OnNetworkChanged(true);
  EXPECT_THAT(TakeLog(), ElementsAre("A", "B", "O:online"));
}

TEST_F(NetworkChangeNotifierTest, ClosureQueuedDuringTheOnlineRunRunsAtOnce) {
  notifier_.OnNetworkChanged(false);
  notifier_.AddObserver(Observer("O"));
  // OnNetworkChanged sets the state to online before running closures, so the nested RunWhenOnline
  // runs the follow-up inside A, ahead of B.
  notifier_.RunWhenOnline([this] {
    log_.push_back("A");
    notifier_.RunWhenOnline(Closure("A's follow-up"));
  });
  notifier_.RunWhenOnline(Closure("B"));
  notifier_.OnNetworkChanged(true);
  EXPECT_THAT(TakeLog(), ElementsAre("A", "A's follow-up", "B", "O:online"));
}

TEST_F(NetworkChangeNotifierTest, ClosureGoingOfflineQueuesForTheNextReport) {
  notifier_.OnNetworkChanged(false);
  notifier_.RunWhenOnline([this] {
    log_.push_back("A");
    // This nested offline report overwrites the state, so A's new closure lands in the queue,
    // while B was already moved into the round's local list.
    notifier_.OnNetworkChanged(false);
    notifier_.RunWhenOnline(Closure("queued by A"));
  });
  notifier_.RunWhenOnline(Closure("B"));  // already taken out: still runs
  notifier_.OnNetworkChanged(true);
  EXPECT_THAT(TakeLog(), ElementsAre("A", "B"));
  // The last report recorded was the nested offline one.
  EXPECT_FALSE(notifier_.IsOnline());
  notifier_.OnNetworkChanged(true);
  EXPECT_THAT(TakeLog(), ElementsAre("queued by A"));
}

TEST_F(NetworkChangeNotifierTest,
       ObserverAddedDuringANotificationComesFirstNext) {
  notifier_.AddObserver(Observer("O1"));
  // This observer adds "late" to the notifier's list while the round's observers are moved out;
  // ObserverRestorer then appends the round's list after it.
  notifier_.AddObserver([this](bool online) {
    log_.push_back(online ? "adder:online" : "adder:offline");
    if (online) notifier_.AddObserver(Observer("late"));
  });
  notifier_.AddObserver(Observer("O3"));
  notifier_.OnNetworkChanged(true);
  EXPECT_THAT(TakeLog(), ElementsAre("O1:online", "adder:online", "O3:online"));
  notifier_.OnNetworkChanged(false);
  EXPECT_THAT(TakeLog(), ElementsAre("late:offline", "O1:offline",
                                     "adder:offline", "O3:offline"));
}

TEST_F(NetworkChangeNotifierTest, ThrowingClosureDropsTheRestOfItsRound) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  notifier_.AddObserver(Observer("O"));
  notifier_.OnNetworkChanged(false);
  notifier_.RunWhenOnline(Closure("A"));
  notifier_.RunWhenOnline([] { throw std::runtime_error("boom"); });
  notifier_.RunWhenOnline([this, token] { log_.push_back("C"); });
  // After this reset, only C's captured copy keeps the int alive.
  token.reset();
  TakeLog();

  EXPECT_THROW(notifier_.OnNetworkChanged(true), std::runtime_error);
  EXPECT_THAT(TakeLog(), ElementsAre("A"));  // no C, no observer
  // C's lambda is destroyed when the round's local list unwinds with the exception.
  EXPECT_TRUE(watch.expired());              // C was destroyed unrun
  // The queue is empty now, so only the observer runs.
  notifier_.OnNetworkChanged(true);
  EXPECT_THAT(TakeLog(), ElementsAre("O:online"));
}

TEST_F(NetworkChangeNotifierTest, EmptyClosureFailsWhenRun) {
  // No report says offline yet, so the empty function is called at once and throws inside
  // RunWhenOnline.
  EXPECT_THROW(notifier_.RunWhenOnline(nullptr), std::bad_function_call);
  notifier_.OnNetworkChanged(false);
  notifier_.RunWhenOnline(
      nullptr);  // queued; fails only when the network returns
  EXPECT_THROW(notifier_.OnNetworkChanged(true), std::bad_function_call);
}

TEST_F(NetworkChangeNotifierTest, ThrowingObserverKeepsEveryObserver) {
  notifier_.AddObserver(Observer("O1"));
  // Adds "late" on every call but throws only when online; it logs nothing itself. During the
  // throw, ObserverRestorer puts the earlier three observers back after the first "late".
  notifier_.AddObserver([this](bool online) {
    notifier_.AddObserver(Observer("late"));
    if (online) throw std::runtime_error("boom");
  });
  notifier_.AddObserver(Observer("O3"));
  EXPECT_THROW(notifier_.OnNetworkChanged(true), std::runtime_error);
  EXPECT_THAT(TakeLog(), ElementsAre("O1:online"));
  notifier_.OnNetworkChanged(false);
  EXPECT_THAT(TakeLog(),
              ElementsAre("late:offline", "O1:offline", "O3:offline"));
}

TEST_F(NetworkChangeNotifierTest, ClearAndDestructionRunNothing) {
  // Each closure and observer holds `token`; `watch` expires once all are gone.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  // fill resets `token`, so only the copies held by the queued closure and the observer keep the
  // int alive.
  auto fill = [this, &token](NetworkChangeNotifier& notifier) {
    notifier.OnNetworkChanged(false);
    notifier.RunWhenOnline([this, token] { log_.push_back("closure"); });
    notifier.AddObserver([this, token](bool) { log_.push_back("observer"); });
    token.reset();
  };
  {
    NetworkChangeNotifier notifier;
    fill(notifier);
    EXPECT_FALSE(watch.expired());
    notifier.Clear();
    EXPECT_TRUE(watch.expired());
    // After Clear, an online report has nothing to run; the empty log is checked at the end.
    notifier.OnNetworkChanged(true);

    token = std::make_shared<int>(0);
    watch = token;
    fill(notifier);
    EXPECT_FALSE(watch.expired());
  }
  // The destructor destroyed the second closure and observer without running them.
  EXPECT_TRUE(watch.expired());
  EXPECT_THAT(log_, IsEmpty());
}

// The owner of a notifier may be destroyed by a closure or an observer that the
// notifier runs (a retry that ends in the host dropping its manager); the rest
// of that round must not touch the destroyed notifier.
TEST_F(NetworkChangeNotifierTest, SurvivesBeingDestroyedByWhatItRuns) {
  // Covers destruction from inside the closure loop and from inside the observer loop. In both,
  // the liveness check must stop the round before "after" runs.
  for (bool by_observer : {false, true}) {
    SCOPED_TRACE(by_observer ? "observer" : "closure");
    auto owned = std::make_unique<NetworkChangeNotifier>();
    owned->OnNetworkChanged(false);
    // Captures `owned` by reference, so resetting it deletes the notifier in the middle of its own
    // OnNetworkChanged call.
    auto destroy = [this, &owned] {
      log_.push_back("destroy");
      owned.reset();
    };
    if (by_observer) {
      owned->AddObserver([destroy](bool) { destroy(); });
      owned->AddObserver(Observer("after"));
    } else {
      owned->RunWhenOnline(destroy);
      owned->RunWhenOnline(Closure("after"));
    }
    owned->OnNetworkChanged(true);
    EXPECT_EQ(owned, nullptr);
    EXPECT_THAT(TakeLog(), ElementsAre("destroy"));
  }
}

}  // namespace
}  // namespace quarn
