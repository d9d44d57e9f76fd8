#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/http/http.h"
#include "platform/http/proxy.h"
#include "platform/urls/urls.h"
#include "tests/support/net.h"

// A lookup of "slow.invalid" takes 3 s, as a dead name server would.
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
  using Fn = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (node != nullptr && std::strcmp(node, "slow.invalid") == 0) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return EAI_NONAME;
  }
  return real(node, service, hints, res);
}

namespace {

class Raw {
 public:
  explicit Raw(std::string reply) : reply_(std::move(reply)) {
    auto l = testsupport::ListenLoopback();
    fd_ = l.fd;
    port_ = l.port;
    t_ = std::thread([this] {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      timeval tv{2, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string got;
      char buf[4096];
      while (got.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
      {
        std::lock_guard lock(mu_);
        head_ = got;
      }
      (void)!send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      shutdown(c, SHUT_WR);
      close(c);
    });
  }
  ~Raw() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    t_.join();
  }
  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Head() {
    std::lock_guard lock(mu_);
    return head_;
  }

 private:
  std::string reply_;
  int fd_, port_;
  std::thread t_;
  std::mutex mu_;
  std::string head_;
};

TEST(Review, ZoneInHostInjectsHeadersThroughProxy) {
  Raw proxy("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  setenv("HTTP_PROXY", ("http://" + proxy.Addr()).c_str(), 1);
  auto resp = http::DefaultClient().Do(
      context::Background(),
      {"GET", "http://[fe80::1%25%0D%0AX-Injected:%20yes%0D%0A]/", {}, std::nullopt});
  unsetenv("HTTP_PROXY");
  std::cerr << "ok=" << resp.ok() << " " << (resp.ok() ? "" : resp.error().message()) << "\n";
  std::cerr << "proxy got: [" << proxy.Head() << "]\n";
  EXPECT_EQ(proxy.Head().find("\r\nX-Injected: yes\r\n"), std::string::npos);
}

TEST(Review, ZoneInHostInjectsIntoConnect) {
  Raw proxy("HTTP/1.1 403 No\r\n\r\n");
  setenv("HTTPS_PROXY", ("http://" + proxy.Addr()).c_str(), 1);
  auto resp = http::DefaultClient().Do(
      context::Background(),
      {"GET", "https://[fe80::1%25%0D%0AX-Injected:%20yes%0D%0A]/", {}, std::nullopt});
  unsetenv("HTTPS_PROXY");
  std::cerr << "proxy got: [" << proxy.Head() << "]\n";
  EXPECT_EQ(proxy.Head().find("\r\nX-Injected: yes\r\n"), std::string::npos);
}

TEST(Review, SpaceInPathGoesOutRaw) {
  Raw srv("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  auto resp = http::DefaultClient().Do(
      context::Background(), {"GET", "http://" + srv.Addr() + "/a b HTTP/1.0", {}, std::nullopt});
  std::cerr << "ok=" << resp.ok() << " server got: [" << srv.Head() << "]\n";
  EXPECT_FALSE(srv.Head().starts_with("GET /a b HTTP/1.0 HTTP/1.1"));
}

TEST(Review, ConnectLimitDoesNotBoundLookup) {
  http::ClientOptions o;
  o.connect_timeout = std::chrono::milliseconds(200);
  auto start = std::chrono::steady_clock::now();
  auto resp =
      http::Client(o).Do(context::Background(), {"GET", "http://slow.invalid/", {}, std::nullopt});
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  std::cerr << "took " << ms << " ms: " << (resp.ok() ? "" : resp.error().message()) << "\n";
  EXPECT_LT(ms, 1000);
}

TEST(Review, CancelDoesNotBoundLookup) {
  auto [ctx, cancel] = context::WithCancel(context::Background());
  std::thread t([c = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    c();
  });
  auto start = std::chrono::steady_clock::now();
  auto resp = http::DefaultClient().Do(ctx, {"GET", "http://slow.invalid/", {}, std::nullopt});
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  t.join();
  std::cerr << "took " << ms << " ms: " << (resp.ok() ? "" : resp.error().message()) << "\n";
  EXPECT_LT(ms, 1000);
}

TEST(Review, ProxyErrorsShowCredentials) {
  for (std::string raw : {"http://user:s3cret@[::1", "http://user:s3cret@host:bad",
                          "ftp://user:s3cret@", "https://user:s3cret@"}) {
    auto u = urls::Parse("http://api.example/");
    auto p = http::ProxyFor(*u, {raw, raw, ""});
    std::cerr << raw << " -> "
              << (p.ok() ? (p->has_value() ? (*p)->String() : "none")
                         : "ERR " + p.error().message())
              << "\n";
    if (!p.ok()) {
      EXPECT_EQ(p.error().message().find("s3cret"), std::string::npos);
    }
  }
}

}  // namespace

#include "platform/ws/ws.h"

namespace {
TEST(Review, WsHandshakeTimeoutDoesNotBoundLookup) {
  ws::DialOptions o;
  o.handshake_timeout = std::chrono::milliseconds(200);
  auto start = std::chrono::steady_clock::now();
  auto r = ws::Dial(context::Background(), "ws://slow.invalid/", o);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  std::cerr << "took " << ms << " ms: " << r.err.message() << "\n";
  EXPECT_LT(ms, 1000);
}
}  // namespace

namespace {
TEST(Review, TransferEncodingOddities) {
  for (std::string reply :
       {std::string(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"),
        std::string(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabcdef"),
        std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"),
        std::string("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"),
        std::string(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabc"),
        std::string("HTTP/1.1 200 OK\r\nX: a\0b\r\nContent-Length: 0\r\n\r\n", 46)}) {
    Raw srv(reply);
    auto resp = http::DefaultClient().Do(context::Background(),
                                         {"GET", "http://" + srv.Addr() + "/", {}, std::nullopt});
    std::string out = resp.ok() ? "" : "ERR " + resp.error().message();
    if (resp.ok()) {
      auto b = http::ReadBody(*resp);
      out = b.ok() ? "body [" + *b + "]" : "body ERR " + b.error().message();
    }
    std::cerr << reply.substr(17, 45) << " => " << out << "\n";
  }
}
}  // namespace

#include "tests/fake/certs.h"
#include "tests/fake/server.h"

namespace {
TEST(Review, RefusingPolicyNotAskedForHttpsToHttp) {
  const auto& certs = fake::TestCerts::Get();
  fake::Server secure({certs.localhost.cert_file, certs.localhost.key_file});
  secure.Handle("GET", "/activate", [](const auto&) {
    return fake::Reply::Text(302, "").Header("Location", "http://localhost:9/activation-success");
  });
  http::ClientOptions o;
  o.ca_file = certs.ca_file;
  o.redirect_policy = [](const http::Redirect&) { return errors::New("redirect-detected"); };
  auto resp = http::Client(o).Do(
      context::Background(),
      {"GET", "https://localhost:" + std::to_string(secure.port()) + "/activate", {}, {}});
  ASSERT_FALSE(resp.ok());
  std::cerr << resp.error().message() << "\n";
  auto* re = resp.error().As<http::RequestError>();
  ASSERT_NE(re, nullptr);
  EXPECT_TRUE(re->refused_redirect().has_value());
}
}  // namespace

#include <openssl/ssl.h>

namespace {
TEST(Review, TlsTruncatedCloseDelimitedBodyLooksComplete) {
  const auto& certs = fake::TestCerts::Get();
  auto l = testsupport::ListenLoopback();
  std::thread srv([&] {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(ctx, certs.localhost.cert_file.c_str());
    SSL_CTX_use_PrivateKey_file(ctx, certs.localhost.key_file.c_str(), SSL_FILETYPE_PEM);
    int c = accept(l.fd, nullptr, nullptr);
    SSL* s = SSL_new(ctx);
    SSL_set_fd(s, c);
    if (SSL_accept(s) == 1) {
      char buf[4096];
      (void)SSL_read(s, buf, sizeof buf);
      std::string r = "HTTP/1.1 200 OK\r\n\r\nfirst half";
      SSL_write(s, r.data(), static_cast<int>(r.size()));
    }
    // No close_notify: the connection just ends, as a cut would end it.
    ::shutdown(c, SHUT_RDWR);
    close(c);
    SSL_free(s);
    SSL_CTX_free(ctx);
  });
  http::ClientOptions o;
  o.ca_file = certs.ca_file;
  auto resp = http::Client(o).Do(
      context::Background(), {"GET", "https://localhost:" + std::to_string(l.port) + "/", {}, {}});
  srv.join();
  close(l.fd);
  ASSERT_TRUE(resp.ok()) << resp.error().message();
  auto body = http::ReadBody(*resp);
  std::cerr << (body.ok() ? "body [" + *body + "]" : "ERR " + body.error().message()) << "\n";
  EXPECT_FALSE(body.ok());
}
}  // namespace

#include <filesystem>

namespace {
size_t Threads() {
  size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.exists();
  return n;
}
TEST(Review, OpenBodyKeepsAThread) {
  Raw srv("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab");
  auto resp = http::DefaultClient().Do(context::Background(),
                                       {"GET", "http://" + srv.Addr() + "/", {}, std::nullopt});
  ASSERT_TRUE(resp.ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server's thread is done
  size_t before = 1;
  size_t during = Threads();
  (void)resp->body->Close();
  resp->body.reset();
  std::cerr << "threads before " << before << " with open body " << during << " after " << Threads()
            << "\n";
}
}  // namespace

namespace {
TEST(Review, EndlessChunkExtension) {
  std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" +
                      std::string(64 << 20, 'a') + "\r\nx\r\n0\r\n\r\n";
  Raw srv(reply);
  auto resp = http::DefaultClient().Do(context::Background(),
                                       {"GET", "http://" + srv.Addr() + "/", {}, std::nullopt});
  ASSERT_TRUE(resp.ok());
  auto b = http::ReadBody(*resp);
  std::cerr << (b.ok() ? "body [" + *b + "]" : "ERR " + b.error().message()) << "\n";
}
}  // namespace
