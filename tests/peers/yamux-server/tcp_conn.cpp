/*
 * Carries a yamux session's bytes over a loopback TCP socket. Dial hands its connected descriptor
 * to a TcpConn, which owns it from then on. Read returns whatever has arrived, while Write returns
 * once the kernel has taken everything or an error occurs.
 */
#include "tests/peers/yamux-server/tcp_conn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace peers {

errors::Result<std::shared_ptr<TcpConn>> TcpConn::Dial(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errors::Errorf("socket: {}", std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // close may change errno, so the connect error is kept first.
    int e = errno;
    close(fd);
    return errors::Errorf("connect 127.0.0.1:{}: {}", port, std::strerror(e));
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return std::make_shared<TcpConn>(fd);
}

TcpConn::~TcpConn() { close(fd_); }

errors::Result<size_t> TcpConn::Read(char* buf, size_t n) {
  for (;;) {
    ssize_t k = recv(fd_, buf, n, 0);
    if (k > 0) return static_cast<size_t>(k);
    if (k == 0) return io::Eof();
    if (errno == EINTR) continue;
    return errors::Errorf("recv: {}", std::strerror(errno));
  }
}

errors::Error TcpConn::Write(std::string_view data) {
  while (!data.empty()) {
    // With MSG_NOSIGNAL a send to a closed connection fails with EPIPE instead of raising SIGPIPE,
    // which would end the test process.
    ssize_t k = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (k < 0) {
      if (errno == EINTR) continue;
      return errors::Errorf("send: {}", std::strerror(errno));
    }
    data.remove_prefix(static_cast<size_t>(k));
  }
  return {};
}

errors::Error TcpConn::Close() {
  // Only the first call shuts the socket down; repeats succeed without effect.
  if (!closed_.exchange(true)) shutdown(fd_, SHUT_RDWR);
  return {};
}

}  // namespace peers
