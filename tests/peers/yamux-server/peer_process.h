// Runs a test peer as a child process: its standard output is read line by
// line with bounded waits, its standard input carries commands, and closing
// that input ends it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/result.h"

namespace peers {

class PeerProcess {
 public:
  // Starts path with args and waits for its "listening HOST:PORT" line.
  static errors::Result<std::unique_ptr<PeerProcess>> Start(const std::string& path,
                                                            const std::vector<std::string>& args);
  ~PeerProcess();

  int port() const { return port_; }

  errors::Result<std::string> NextLine(std::chrono::milliseconds timeout);
  // Reads lines until one equals want. The error lists the lines seen.
  errors::Error WaitLine(std::string_view want, std::chrono::milliseconds timeout);
  // Writes one line to the peer's standard input.
  errors::Error Send(std::string_view line);
  // Every line read so far.
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  PeerProcess() = default;

  pid_t pid_ = -1;
  int in_fd_ = -1;   // the peer's standard input
  int out_fd_ = -1;  // the peer's standard output
  int port_ = 0;
  std::string pending_;
  std::vector<std::string> lines_;
};

}  // namespace peers
