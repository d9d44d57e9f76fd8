#include "platform/task/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include "tests/support/child.h"
#endif

namespace task {
namespace {

// A body that runs until its cancel step is called.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void Open() {
    std::lock_guard l(mu);
    open = true;
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock l(mu);
    cv.wait(l, [&] { return open; });
  }
};

TEST(Task, EveryWayOutJoinsAfterTheCancelStep) {
  // The destructor, Stop, and a move-assignment over a running task: each
  // runs the cancel step once, then waits for the body.
  enum Way { kDestroyed, kStopped, kReplaced };
  for (Way way : {kDestroyed, kStopped, kReplaced}) {
    SCOPED_TRACE(way);
    Gate gate;
    std::atomic<bool> returned{false};
    int cancels = 0;
    {
      Task t;
      ASSERT_FALSE(t.Started());
      ASSERT_FALSE(t.Start(
          "a gate",
          [&] {
            gate.Wait();
            returned = true;
          },
          [&] {
            ++cancels;
            gate.Open();
          }));
      EXPECT_TRUE(t.Started());
      if (way == kStopped) {
        t.Stop();
        EXPECT_TRUE(returned);
        EXPECT_FALSE(t.Started());
        t.Stop();  // again: nothing
      } else if (way == kReplaced) {
        t = Task();
        EXPECT_TRUE(returned);
      }
    }
    EXPECT_TRUE(returned);
    EXPECT_EQ(cancels, 1);
  }
}

TEST(Task, ABodyThatEndsOnItsOwnIsJoinedWithoutItsCancelStep) {
  bool ran = false, cancelled = false;
  Task t;
  ASSERT_FALSE(t.Start(
      "a step", [&] { ran = true; }, [&] { cancelled = true; }));
  t.Join();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(t.Started());
  t.Stop();  // the cancel step never runs after the join
  EXPECT_FALSE(cancelled);
}

TEST(Task, AMovedTaskIsJoinedByItsNewOwnerOnly) {
  Gate gate;
  std::atomic<bool> returned{false};
  std::vector<Task> tasks;
  {
    Task first;
    ASSERT_FALSE(first.Start(
        "a gate",
        [&] {
          gate.Wait();
          returned = true;
        },
        [&] { gate.Open(); }));
    tasks.push_back(std::move(first));
    for (int i = 0; i < 8; ++i) tasks.emplace_back();  // the vector moves what it holds
  }
  EXPECT_FALSE(returned);  // the moved-from task neither cancelled nor waited
  EXPECT_TRUE(tasks.front().Started());
  tasks.clear();
  EXPECT_TRUE(returned);
}

TEST(Task, ItsLastOwnerMayLetGoInsideTheBody) {
  // An object that holds its own task, kept alive by the body: the task is
  // destroyed on its own thread, which must neither wait for itself nor
  // end the process. What the body uses after that it holds itself.
  struct Holder {
    Task t;
  };
  struct Sync {
    std::mutex mu;
    std::condition_variable cv;
    bool started = false, gone = false;
  };
  auto sync = std::make_shared<Sync>();
  {
    auto h = std::make_shared<Holder>();
    std::unique_lock l(sync->mu);
    ASSERT_FALSE(h->t.Start("a holder", [sync, keep = h]() mutable {
      {
        std::unique_lock l(sync->mu);
        sync->cv.wait(l, [&] { return sync->started; });  // h->t is set by now
      }
      keep.reset();
      std::lock_guard l(sync->mu);
      sync->gone = true;
      sync->cv.notify_all();
    }));
    h.reset();
    sync->started = true;
    sync->cv.notify_all();
  }
  std::unique_lock l(sync->mu);
  EXPECT_TRUE(sync->cv.wait_for(l, std::chrono::seconds(10), [&] { return sync->gone; }));
}

#ifndef _WIN32
// In a child under a user id of its own, with no thread to spare: nothing
// when the start failed with its error and neither step ran.
std::string StartWithNoThreadLeft() {
  if (!testsupport::LimitThreads(0)) return "could not limit the threads";
  bool ran = false, cancelled = false;
  Task t;
  errors::Error err = t.Start(
      "the probe", [&] { ran = true; }, [&] { cancelled = true; });
  if (!err) return "started";
  if (err.message() != "could not start the probe: Resource temporarily unavailable") {
    return err.message();
  }
  if (t.Started()) return "started all the same";
  t.Stop();
  return ran || cancelled ? "a step ran" : "";
}

TEST(Task, AStartWithNoThreadLeftIsAnError) {
  if (!testsupport::IsAdministrator()) GTEST_SKIP() << "needs root to take a user id of its own";
  EXPECT_EQ(testsupport::InChild(StartWithNoThreadLeft), std::string());
}
#endif

}  // namespace
}  // namespace task
