#include "platform/context/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(ContextTest, BackgroundNeverEnds) {
  auto bg = context::Background();
  EXPECT_FALSE(bg.Err());
  EXPECT_FALSE(bg.WaitFor(1ms));
  EXPECT_FALSE(bg.Deadline());
}

TEST(ContextTest, CancelReachesChildrenAndCallbacksOnce) {
  auto [parent, cancel] = context::WithCancel(context::Background());
  auto [child, cancel_child] = context::WithCancel(parent);
  std::atomic<int> calls{0};
  auto reg = child.OnDone([&] { calls++; });
  std::thread t([&, c = child] { c.Wait(); });
  cancel();
  t.join();
  cancel();
  cancel_child();
  EXPECT_EQ(child.Err().message(), "context canceled");
  EXPECT_TRUE(child.Err().Is<context::CanceledError>());
  EXPECT_EQ(calls.load(), 1);
  // Registering on an ended context runs at once.
  auto reg2 = child.OnDone([&] { calls++; });
  EXPECT_EQ(calls.load(), 2);
}

TEST(ContextTest, RegistrationDroppedBeforeCancelNeverRuns) {
  auto [ctx, cancel] = context::WithCancel(context::Background());
  bool ran = false;
  { auto reg = ctx.OnDone([&] { ran = true; }); }
  cancel();
  EXPECT_FALSE(ran);
}

TEST(ContextTest, TimeoutEndsWithDeadlineExceeded) {
  auto [ctx, cancel] = context::WithTimeout(context::Background(), 20ms);
  ASSERT_TRUE(ctx.Deadline());
  EXPECT_TRUE(ctx.WaitFor(5s));
  EXPECT_EQ(ctx.Err().message(), "context deadline exceeded");
  // A child of a shorter-lived parent inherits the earlier deadline.
  auto [p, pc] = context::WithTimeout(context::Background(), 10s);
  auto [c, cc] = context::WithTimeout(p, 1h);
  EXPECT_EQ(*c.Deadline(), *p.Deadline());
  pc();
  EXPECT_TRUE(c.WaitFor(5s));
}

}  // namespace
