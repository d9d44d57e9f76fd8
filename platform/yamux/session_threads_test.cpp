// A session whose tasks cannot all start: an error, never the end of the
// process. Threads are made scarce in a child process, under a user id of
// its own with a limit of one thread beside the child's own, so the
// session's first task starts and the second does not.
#include <gtest/gtest.h>

#include <string>

#include "platform/yamux/pipe.h"
#include "platform/yamux/session.h"
#include "tests/support/child.h"

namespace yamux {
namespace {

// Nothing: the session failed with its error and the peer's end was closed.
std::string StartWithOneThreadLeft(bool client) {
  if (!testsupport::LimitThreads(1)) return "could not limit the threads";
  auto [mine, theirs] = Pipe();
  Config cfg;
  auto session = client ? Session::Client(mine, cfg) : Session::Server(mine, cfg);
  if (session.ok()) return "the session started";
  if (session.error().message().find("could not start the session") == std::string::npos) {
    return session.error().message();
  }
  char c;
  auto read = theirs->Read(&c, 1);
  return read.ok() ? "the peer's end is open" : "";
}

TEST(SessionThreads, ATaskThatCannotStartEndsTheSessionWithAnError) {
  if (!testsupport::IsAdministrator()) GTEST_SKIP() << "needs root to take a user id of its own";
  for (bool client : {false, true}) {
    SCOPED_TRACE(client ? "client" : "server");
    EXPECT_EQ(testsupport::InChild([client] { return StartWithOneThreadLeft(client); }),
              std::string());
  }
}

}  // namespace
}  // namespace yamux
