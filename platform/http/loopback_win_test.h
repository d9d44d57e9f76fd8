// A listener on 127.0.0.1 for the Windows tests of the HTTP and websocket
// clients: it takes one connection at a time and hands it to serve on its
// own thread. Everything it does is bounded: reads time out after 5 s, and
// the destructor releases any serve that waits on `released`.
#pragma once

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>

namespace loopback {

inline void Startup() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

// Sends all of data; false when the peer went away.
inline bool SendAll(SOCKET c, std::string_view data) {
  while (!data.empty()) {
    int n = send(c, data.data(), static_cast<int>(std::min<size_t>(data.size(), 1 << 20)), 0);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads until the blank line that ends a request head, and the body its
// Content-Length announces; *body gets what came after the head.
inline std::string ReadHead(SOCKET c, std::string* body = nullptr) {
  std::string got;
  char buf[65536];
  size_t end;
  while ((end = got.find("\r\n\r\n")) == std::string::npos) {
    int n = recv(c, buf, sizeof buf, 0);
    if (n <= 0) return got;
    got.append(buf, static_cast<size_t>(n));
  }
  std::string head = got.substr(0, end + 4);
  std::string rest = got.substr(end + 4);
  size_t want = 0;
  if (size_t at = head.find("\r\nContent-Length: "); at != std::string::npos) {
    want = std::stoul(head.substr(at + 18));
  }
  while (rest.size() < want) {
    int n = recv(c, buf, sizeof buf, 0);
    if (n <= 0) break;
    rest.append(buf, static_cast<size_t>(n));
  }
  if (body != nullptr) *body = rest;
  return head;
}

// Ends the connection the way a server does: no more from us, then
// whatever the client still sends until it closes, or for half a second
// (a client may keep the connection for another request).
inline void Finish(SOCKET c) {
  shutdown(c, SD_SEND);
  DWORD ms = 500;
  setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
  char buf[4096];
  while (recv(c, buf, sizeof buf, 0) > 0) {
  }
  closesocket(c);
}

class Server {
 public:
  using Serve = std::function<void(SOCKET c, const std::shared_future<void>& released)>;

  explicit Server(Serve serve)
      : serve_(std::move(serve)), released_(release_.get_future().share()) {
    Startup();
    fd_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 16);
    int len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~Server() {
    release_.set_value();
    closesocket(fd_);
    thread_.join();
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string URL() const { return "http://" + Address(); }

 private:
  void Run() {
    for (;;) {
      SOCKET c = accept(fd_, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      DWORD ms = 5000;
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
      serve_(c, released_);
    }
  }

  Serve serve_;
  std::promise<void> release_;
  std::shared_future<void> released_;
  SOCKET fd_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace loopback
