// A deadline where no thread can be had to keep it, as under a user's
// process limit: the context ends at once with the reason, so nobody waits
// past a deadline that nothing would enforce. In a child under a user id
// of its own.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/context/context.h"
#include "tests/support/child.h"

namespace context {
namespace {

using namespace std::chrono_literals;

TEST(ContextThreadsTest, ADeadlineWithoutATimerEndsTheContextAtOnce) {
  if (!testsupport::IsAdministrator()) GTEST_SKIP() << "needs root for a user id of its own";
  struct Case {
    unsigned spare;
    std::string err;
  } cases[] = {
      {0, "could not start the deadline timer: Resource temporarily unavailable"},
      {1, "context deadline exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spare);
    auto got = testsupport::InChild([&]() -> std::string {
      if (!testsupport::LimitThreads(c.spare)) return "no limit";
      auto [ctx, cancel] = WithTimeout(Background(), 50ms);
      std::mutex mu;
      std::condition_variable cv;
      bool called = false;
      // Run by the timer, or at once when the context is done already.
      auto reg = ctx.OnDone([&] {
        std::lock_guard l(mu);
        called = true;
        cv.notify_all();
      });
      {
        std::unique_lock l(mu);
        if (!cv.wait_for(l, 10s, [&] { return called; })) return "no callback";
      }
      cancel();
      return ctx.Err().message();
    });
    ASSERT_TRUE(got.has_value()) << "the child died";
    EXPECT_EQ(*got, c.err);
  }
}

}  // namespace
}  // namespace context
