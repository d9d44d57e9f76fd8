// Listening sockets on 127.0.0.1 for tests that speak raw bytes.
#pragma once

namespace testsupport {

struct Listener {
  int fd = -1;
  int port = 0;
};

// A listening TCP socket on 127.0.0.1 with a free port; throws
// std::runtime_error when it cannot be made.
Listener ListenLoopback(int backlog = 8);

}  // namespace testsupport
