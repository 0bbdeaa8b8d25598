/*
 * Checks how contexts end: Background never ends and has no deadline; a child made by WithCancel
 * or WithTimeout ends with its parent, while cancelling the child leaves the parent running; a
 * child keeps the earlier of its own and its parent's deadline; and sleepFor returns the context's
 * error as soon as it ends, even when the cancel comes from another thread.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <thread>

namespace qm {
namespace {

using namespace std::chrono_literals;

TEST(Context, BackgroundIsNeverDone) {
  EXPECT_FALSE(Context::Background().done());
  EXPECT_FALSE(Context::Background().deadline().has_value());
}

TEST(Context, CancellingAParentReachesItsChildrenNotItsParent) {
  auto [parent, cancel_parent] = Context::WithCancel(Context::Background());
  auto [child, cancel_child] = Context::WithCancel(parent);
  cancel_child();
  EXPECT_TRUE(child.done());
  EXPECT_FALSE(parent.done());

  auto [other, cancel_other] = Context::WithCancel(parent);
  cancel_parent();
  ASSERT_TRUE(other.err().has_value());
  EXPECT_EQ(other.err()->text(), "context canceled");
  cancel_other();  // a second cancel is harmless
}

TEST(Context, DeadlinePassesAndTheEarliestDeadlineWins) {
  auto [outer, c1] = Context::WithTimeout(Context::Background(), 20ms);
  auto [inner, c2] = Context::WithTimeout(outer, 1h);
  EXPECT_EQ(inner.deadline(), outer.deadline());
  // sleepFor(10s) returns once outer's 20 ms have passed, with the deadline error rather than a
  // full sleep, and by then the parent is done too.
  EXPECT_EQ(inner.sleepFor(10s)->text(), "context deadline exceeded");
  EXPECT_TRUE(outer.done());
}

TEST(Context, SleepWakesWhenCancelledFromAnotherThread) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::thread t([cancel = cancel] {
    std::this_thread::sleep_for(20ms);
    cancel();
  });
  auto err = ctx.sleepFor(60s);
  t.join();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), "context canceled");
}

}  // namespace
}  // namespace qm
