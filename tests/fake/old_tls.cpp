/*
 * Serves TLS 1.0 connections one after another on a single thread. The constructor opens the
 * listening socket before it starts that thread, so the port is known at once and Serve finds fd_
 * set.
 */
#include "tests/fake/old_tls.h"

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "tests/fake/certs.h"
#include "tests/support/net.h"

namespace fake {

OldTlsServer::OldTlsServer() {
  auto l = testsupport::ListenLoopback();
  fd_ = l.fd;
  port_ = l.port;
  thread_ = std::thread([this] { Serve(); });
}

OldTlsServer::~OldTlsServer() {
  // On Linux this makes a blocked accept fail, which ends the loop in Serve; without it the join
  // could wait forever.
  shutdown(fd_, SHUT_RDWR);
  close(fd_);
  thread_.join();
}

std::string OldTlsServer::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

void OldTlsServer::Serve() {
  const auto& certs = TestCerts::Get();
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  // TLS 1.0 needs the lowest security level of today's OpenSSL.
  SSL_CTX_set_security_level(ctx, 0);
  SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
  SSL_CTX_set_max_proto_version(ctx, TLS1_VERSION);
  SSL_CTX_set_cipher_list(ctx, "ECDHE-ECDSA-AES128-SHA:@SECLEVEL=0");
  SSL_CTX_use_certificate_chain_file(ctx, certs.localhost.cert_file.c_str());
  SSL_CTX_use_PrivateKey_file(ctx, certs.localhost.key_file.c_str(), SSL_FILETYPE_PEM);
  for (;;) {
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) break;
    // A silent client would otherwise hold the only thread; each read gives up after five seconds.
    timeval tv{5, 0};
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SSL* s = SSL_new(ctx);
    SSL_set_fd(s, c);
    if (SSL_accept(s) == 1) {
      // Counts completed handshakes only, so a client that refuses the version adds nothing.
      ++handshakes_;
      char buf[4096];
      int n = SSL_read(s, buf, sizeof buf);
      if (n > 0) {
        received_ += static_cast<size_t>(n);
        std::string r = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        SSL_write(s, r.data(), static_cast<int>(r.size()));
      }
      SSL_shutdown(s);
    }
    SSL_free(s);
    ::shutdown(c, SHUT_RDWR);
    close(c);
  }
  SSL_CTX_free(ctx);
}

}  // namespace fake
