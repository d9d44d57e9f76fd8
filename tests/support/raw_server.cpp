/*
 * Plays a scripted HTTP-like peer on one background thread that takes connections one after
 * another. For each it reads up to the blank line, stores the head under the mutex for Head, has
 * the callback build the reply and sends it. The destructor shuts the listening socket down so
 * that the waiting accept fails, Serve returns and the join can finish.
 */
#include "tests/support/raw_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "tests/support/net.h"

namespace testsupport {

RawServer::RawServer(std::string reply, size_t step)
    : RawServer([reply = std::move(reply)](const std::string&) { return reply; }, step) {}

RawServer::RawServer(std::function<std::string(const std::string& head)> reply, size_t step)
    : reply_(std::move(reply)), step_(step) {
  auto listener = ListenLoopback();
  fd_ = listener.fd;
  port_ = listener.port;
  thread_ = std::thread([this] { Serve(); });
}

RawServer::~RawServer() {
  shutdown(fd_, SHUT_RDWR);
  close(fd_);
  thread_.join();
}

std::string RawServer::URL() const { return "http://" + HostPort(); }
std::string RawServer::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::string RawServer::Head() const {
  std::lock_guard lock(mu_);
  return head_;
}

void RawServer::Serve() {
  for (;;) {
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    // A client that stays silent for 5 s fails the read, so it cannot hold up later connections or
    // the join forever.
    timeval tv{5, 0};
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    char buf[4096];
    while (got.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    std::string head = got.substr(0, got.find("\r\n\r\n") + 4);
    {
      std::lock_guard lock(mu_);
      head_ = head;
    }
    const std::string reply = reply_(head);
    if (step_ != 0) {
      // Small writes go out as they are written, not gathered.
      int one = 1;
      setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    for (size_t at = 0; at < reply.size();) {
      size_t k = reply.size() - at;
      if (step_ != 0) k = std::min(k, step_);
      ssize_t n = send(c, reply.data() + at, k, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    // Ends the reply, then drains the peer: closing with unread input could reset the connection
    // and cost the client the reply's tail.
    shutdown(c, SHUT_WR);
    while (read(c, buf, sizeof buf) > 0) {
    }
    close(c);
  }
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() { unsetenv(name_); }

}  // namespace testsupport
