// A session whose tasks cannot all start: an error, never the end of the
// process. Threads are made scarce in a child process, under a user id of
// its own with a limit of one thread beside the child's own, so the
// session's first task starts and the second does not.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/yamux/pipe.h"
#include "platform/yamux/session.h"

namespace yamux {
namespace {

// 0: the session failed with its error and the peer's end was closed.
int StartWithOneThreadLeft(bool client) {
  // A user id that runs nothing else here, so that it counts one process.
  if (setuid(40000 + getpid() % 20000) != 0) return 10;
  rlimit one_more{2, 2};
  if (setrlimit(RLIMIT_NPROC, &one_more) != 0) return 11;
  auto [mine, theirs] = Pipe();
  Config cfg;
  auto session = client ? Session::Client(mine, cfg) : Session::Server(mine, cfg);
  if (session.ok()) return 12;
  if (session.error().message().find("could not start the session") == std::string::npos) {
    return 13;
  }
  char c;
  auto read = theirs->Read(&c, 1);
  return read.ok() ? 14 : 0;
}

TEST(SessionThreads, ATaskThatCannotStartEndsTheSessionWithAnError) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to take a user id of its own";
  for (bool client : {false, true}) {
    SCOPED_TRACE(client ? "client" : "server");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int code = 15;  // thrown: the child must not go on as the test
      try {
        code = StartWithOneThreadLeft(client);
      } catch (...) {
      }
      _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace yamux
