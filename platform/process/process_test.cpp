#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/secrets/secrets.h"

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

// An exception nobody catches ends the process with an error line and
// exit 1 instead of an abort; the text is masked and escaped as every
// error line. The faults leave a task's thread, or a noexcept call on the
// main thread (the death test itself catches what leaves its statement).
TEST(ProcessFailDeathTest, AnUncaughtExceptionIsAnErrorLine) {
  auto on_main = [](const std::function<void()>& f) {
    return [f] {
      auto no = [&]() noexcept { f(); };
      no();
    };
  };
  auto on_task = [](const std::function<void()>& f) { return [f] { std::thread(f).join(); }; };
  struct Case {
    const char* name;
    std::function<void()> fault;
    const char* line;  // the whole of standard error, as a regular expression
  } cases[] = {
      {"no memory on a task's thread", on_task([] { throw std::bad_alloc(); }),
       "^Error: out of memory\n$"},
      {"no memory on the main thread", on_main([] { throw std::bad_alloc(); }),
       "^Error: out of memory\n$"},
      {"a library's exception, its text masked and escaped", on_task([] {
         secrets::Hold("held-token-6c1f");
         throw std::runtime_error("refused held-token-6c1f \x1b]0;title\x07");
       }),
       "^Error: unexpected failure: refused \\[masked\\] \\\\x1b\\]0;title\\\\x07\n$"},
      {"something that is no std::exception", on_task([] { throw 7; }),
       "^Error: unexpected failure\n$"},
      {"a length over the library's own", on_main([] { std::string().reserve(~size_t{0}); }),
       "^Error: unexpected failure: basic_string::_M_create\n$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          process::FailOnUncaughtExceptions();
          c.fault();
        },
        ::testing::ExitedWithCode(1), c.line);
  }
}

TEST(ProcessFailDeathTest, TheFailStepRunsBeforeTheErrorLine) {
  EXPECT_EXIT(
      {
        process::FailOnUncaughtExceptions();
        process::SetFailStep([] {
          fputs("put back\n", stderr);
          fflush(stderr);  // the C runtime may buffer it (Windows)
        });
        std::thread([] { throw std::bad_alloc(); }).join();
      },
      ::testing::ExitedWithCode(1), "^put back\nError: out of memory\n$");
}

}  // namespace
