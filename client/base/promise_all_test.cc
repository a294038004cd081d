/*
 * Tests PromiseAllInvoker with bool results, checking the final callback's calls through a
 * recorder. The cases cover results that arrive before Then, zero callbacks, a last result that
 * arrives after Then with the joiner's own handle dropped, a late extra result after the final
 * callback ran, and a Then that replaces an earlier one.
 */
#include "client/base/promise_all.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace quarn {
namespace internal {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records every call of the final callback.
struct FinalCalls {
  std::function<void(std::vector<bool>)> Callback() {
    // Each call's results are copied into calls, so both the number of runs and their contents can
    // be checked.
    return [this](std::vector<bool> results) { calls.push_back(results); };
  }
  std::vector<std::vector<bool>> calls;
};

TEST(PromiseAllInvokerTest, ResultsBeforeThenRunItAtOnceInCallbackOrder) {
  auto all = PromiseAllInvoker<bool>::Create();
  std::vector<std::function<void(bool)>> callbacks;
  for (int i = 0; i < 3; ++i) callbacks.push_back(all->NewCallback());
  // Reported out of order, the results still land by index, so the final callback gets true,
  // false, true.
  callbacks[2](true);
  callbacks[0](true);
  callbacks[1](false);
  FinalCalls final_calls;
  all->Then(final_calls.Callback());
  EXPECT_THAT(final_calls.calls, ElementsAre(ElementsAre(true, false, true)));
}

TEST(PromiseAllInvokerTest, NoCallbacksRunsThenAtOnceWithNoResults) {
  auto all = PromiseAllInvoker<bool>::Create();
  FinalCalls final_calls;
  // With no callbacks handed out, expected and received are both 0, so Then runs the final
  // callback at once with an empty vector.
  all->Then(final_calls.Callback());
  EXPECT_THAT(final_calls.calls, ElementsAre(IsEmpty()));
}

TEST(PromiseAllInvokerTest, LastResultAfterThenRunsItOnce) {
  auto all = PromiseAllInvoker<bool>::Create();
  auto first = all->NewCallback();
  auto second = all->NewCallback();
  auto third = all->NewCallback();
  first(true);
  third(true);
  FinalCalls final_calls;
  // Two of three results are in, so nothing runs yet. Then resized results to 3, leaving index 1
  // at its default of false.
  all->Then(final_calls.Callback());
  EXPECT_THAT(final_calls.calls, IsEmpty());
  // Missing results read false until they arrive.
  EXPECT_THAT(all->results(), ElementsAre(true, false, true));

  // Each callback holds a shared_ptr taken with shared_from_this, so the joiner outlives this
  // handle.
  all.reset();  // the callbacks keep the joiner alive
  second(true);
  EXPECT_THAT(final_calls.calls, ElementsAre(ElementsAre(true, true, true)));
}

TEST(PromiseAllInvokerTest, LateResultIsStoredAndCountedButCallsNothing) {
  auto all = PromiseAllInvoker<bool>::Create();
  auto first = all->NewCallback();
  auto second = all->NewCallback();
  FinalCalls final_calls;
  all->Then(final_calls.Callback());
  first(false);
  second(true);
  ASSERT_EQ(final_calls.calls.size(), 1u);
  // MaybeRun moved the results out to the final callback and cleared its own vector.
  EXPECT_THAT(all->results(), IsEmpty());  // moved out to the final callback

  // This is a third report against two expected. OnResult grows the cleared vector to index + 1 =
  // 2 with false at 0, and MaybeRun's count check fails, so nothing is called.
  second(true);
  EXPECT_EQ(all->received(), 3u);
  EXPECT_EQ(all->expected(), 2u);
  EXPECT_THAT(all->results(), ElementsAre(false, true));
  EXPECT_EQ(final_calls.calls.size(), 1u);
}

TEST(PromiseAllInvokerTest, ThenReplacesAnEarlierFinalCallback) {
  auto all = PromiseAllInvoker<bool>::Create();
  auto callback = all->NewCallback();
  FinalCalls replaced;
  FinalCalls kept;
  all->Then(replaced.Callback());
  // The second Then overwrites on_all_. One result is still missing, so neither callback runs
  // here.
  all->Then(kept.Callback());
  callback(true);
  EXPECT_THAT(replaced.calls, IsEmpty());
  EXPECT_THAT(kept.calls, ElementsAre(ElementsAre(true)));
}

}  // namespace
}  // namespace internal
}  // namespace quarn
