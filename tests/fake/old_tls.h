// A TLS server on 127.0.0.1 that speaks only TLS 1.0, with the test CA's
// localhost certificate, as an outdated front would: it takes every
// connection's handshake and counts the application bytes that reach it
// (a client that refuses the version sends none).
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace fake {

class OldTlsServer {
 public:
  OldTlsServer();
  ~OldTlsServer();
  OldTlsServer(const OldTlsServer&) = delete;
  OldTlsServer& operator=(const OldTlsServer&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:<port>".
  std::string HostPort() const;
  int handshakes() const { return handshakes_; }
  size_t bytes_received() const { return received_; }

 private:
  void Serve();

  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> handshakes_{0};
  std::atomic<size_t> received_{0};
  std::thread thread_;
};

}  // namespace fake
