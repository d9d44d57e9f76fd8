// A server on 127.0.0.1 that answers every connection with the same bytes,
// and an environment variable set for a scope: for the tests of what a
// client makes of replies no real server would send.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

// Reads each request's head, then sends reply (in pieces of step bytes
// when step is not 0, each as its own segment) and closes its side.
class RawServer {
 public:
  explicit RawServer(std::string reply, size_t step = 0);
  // The reply made from each request's head (a websocket accept that
  // answers its key).
  explicit RawServer(std::function<std::string(const std::string& head)> reply, size_t step = 0);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string URL() const;       // "http://127.0.0.1:<port>"
  std::string HostPort() const;  // "127.0.0.1:<port>"
  // The head of the last request.
  std::string Head() const;

 private:
  void Serve();

  std::function<std::string(const std::string& head)> reply_;
  size_t step_;
  int fd_ = -1;
  int port_ = 0;
  mutable std::mutex mu_;
  std::string head_;
  std::thread thread_;
};

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

}  // namespace testsupport
