/*
 * Checks that a context ends through its own cancel, its parent's or a timeout, and that callbacks
 * run when they should. The tests build contexts from Background(), end them, then read Err,
 * WaitFor or a variable set by a callback. Some use real threads and clocks, so the 5 s waits are
 * upper bounds and not expected run times.
 */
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
  // The thread waits on its own copy of the handle, which shares state with child, so cancelling
  // the parent has to release it.
  std::thread t([&, c = child] { c.Wait(); });
  cancel();
  t.join();
  // The child has already ended, so neither this call nor the next may run the callback again.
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
  {
    auto reg = ctx.OnDone([&] { ran = true; });
  }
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
  // The parent's 10 s beat the hour asked for. The wait below is shorter than both, so only pc()
  // can make it succeed.
  auto [c, cc] = context::WithTimeout(p, 1h);
  EXPECT_EQ(*c.Deadline(), *p.Deadline());
  pc();
  EXPECT_TRUE(c.WaitFor(5s));
}

}  // namespace

namespace {

TEST(ContextTest, DroppingARegistrationWaitsForItsRunningCallback) {
  auto [ctx, cancel] = context::WithCancel(context::Background());
  std::atomic<bool> started{false}, finished{false};
  auto reg = std::make_unique<context::Context::Registration>(ctx.OnDone([&] {
    started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    finished = true;
  }));
  std::thread t([c = cancel] { c(); });
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The callback has started and is probably still asleep; the destructor must block until it
  // returns, or it could outlive the locals it refers to.
  reg.reset();
  EXPECT_TRUE(finished.load());
  t.join();
}

TEST(ContextTest, ACallbackMayDropItsOwnRegistration) {
  auto [ctx, cancel] = context::WithCancel(context::Background());
  std::unique_ptr<context::Context::Registration> reg;
  // Here the drop happens inside the callback itself, so waiting for that callback to finish would
  // deadlock.
  reg = std::make_unique<context::Context::Registration>(ctx.OnDone([&] { reg.reset(); }));
  cancel();
  EXPECT_EQ(reg, nullptr);
}

}  // namespace

namespace {

TEST(ContextTest, ANonPositiveTimeoutHasEndedOnReturn) {
  for (auto d : {std::chrono::nanoseconds(0), std::chrono::nanoseconds(-5)}) {
    auto [ctx, cancel] = context::WithTimeout(context::Background(), d);
    EXPECT_EQ(ctx.Err().message(), "context deadline exceeded");
  }
}

}  // namespace
