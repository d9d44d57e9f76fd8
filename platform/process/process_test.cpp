#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(ProcessExitDeathTest, EndsWithCodeWithoutJoiningBlockedThreads) {
  EXPECT_EXIT(
      {
        std::thread([] { std::this_thread::sleep_for(1h); }).detach();
        process::Exit(3);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST(ProcessExitDeathTest, WaitsForAReplacementInProgress) {
  // The replacement finishes (and writes its mark) before the process ends.
  EXPECT_EXIT(
      {
        std::atomic<bool> holding{false};
        std::thread([&holding] {
          process::ReplacementGuard guard;
          holding = true;
          std::this_thread::sleep_for(200ms);
          fputs("replaced\n", stderr);
        }).detach();
        while (!holding) std::this_thread::sleep_for(1ms);
        process::Exit(0);
      },
      ::testing::ExitedWithCode(0), "replaced");
}

}  // namespace
