// The local platform's run endpoint: one remote command run on a websocket
// connection. It is the server side of a yamux session over the websocket,
// takes the control (1), standard (3) and error (5) streams, runs the
// program the options name (under a pseudo-terminal when they ask for raw,
// sized by each RESIZE; with pipes otherwise) in a working folder on this
// machine, pumps the streams, and reports the exit status on the control
// stream once the program's output is through.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fake {

struct RunOptions {
  // Where the program runs; empty: a temporary folder made for the run and
  // removed after it.
  std::string workdir;
  // Once this many bytes of the program's output have gone out, the
  // connection ends without an exit status, as a lost connection does.
  std::optional<size_t> drop_after_output;
  // Told the bytes of the control stream as they are read, so that tests
  // see the client's messages as it wrote them.
  std::function<void(std::string_view)> on_control;
};

// Serves the run on fd, the connection right after the websocket
// handshake (the caller closes it). Returns when the run is over and the
// client has gone; a program still running then is killed.
void ServeRun(int fd, const RunOptions& options);

}  // namespace fake
