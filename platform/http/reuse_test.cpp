// Connections kept alive between requests of fresh clients, against a raw
// loopback server that counts its connections and answers each request as
// the test says: reuse, a server that closes a connection at rest or right
// after reading a request, bodies left unread, hosts kept apart, a cancel
// on a reused connection and TLS sessions resumed.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "platform/http/http.h"
#include "tests/fake/certs.h"
#include "tests/support/net.h"

namespace {

struct Seen {
  int conn = 0;  // which connection, from 0
  int nth = 0;   // which request on it, from 0
  std::string method, head, body;
};

struct Answer {
  std::string reply;          // the bytes sent back
  bool drop = false;          // closed once the request is read, with no reply
  bool close_after = false;   // closed right after the reply
  int idle_ms = 0;            // closed when no request follows for this long
  std::atomic<bool>* hold{};  // the reply waits (bounded) until this is set
};

using Script = std::function<Answer(const Seen&)>;

std::string Ok(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Reads requests with a Content-Length body (or none) off each connection
// until the client closes it, each connection on a thread of its own.
class Server {
 public:
  explicit Server(Script script, bool tls = false) : script_(std::move(script)) {
    if (tls) {
      // OpenSSL writes to the socket itself: a client gone is not a signal.
      ::signal(SIGPIPE, SIG_IGN);
      const auto& certs = fake::TestCerts::Get();
      ctx_ = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate_chain_file(ctx_, certs.localhost.cert_file.c_str());
      SSL_CTX_use_PrivateKey_file(ctx_, certs.localhost.key_file.c_str(), SSL_FILETYPE_PEM);
    }
    auto l = testsupport::ListenLoopback(32);
    fd_ = l.fd;
    port_ = l.port;
    accepter_ = std::thread([this] { Accept(); });
  }
  ~Server() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    accepter_.join();
    {
      std::lock_guard lock(mu_);
      for (int c : open_) ::shutdown(c, SHUT_RDWR);
    }
    for (auto& t : threads_) t.join();
    ::close(fd_);
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  }

  std::string URL(const std::string& host = "127.0.0.1") const {
    return std::string(ctx_ != nullptr ? "https://" : "http://") + host + ":" +
           std::to_string(port_);
  }
  int Connections() const {
    std::lock_guard lock(mu_);
    return connections_;
  }
  int Closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }
  std::vector<Seen> Requests() const {
    std::lock_guard lock(mu_);
    return seen_;
  }
  // Of each connection, whether its TLS session was resumed.
  std::vector<bool> Resumed() const {
    std::lock_guard lock(mu_);
    return resumed_;
  }
  // Bounded waits for what the server threads do.
  bool WaitForRequests(size_t n) const {
    return WaitFor([&] { return seen_.size() >= n; });
  }
  bool WaitForClosed(int n) const {
    return WaitFor([&] { return closed_ >= n; });
  }

 private:
  bool WaitFor(const std::function<bool()>& done) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), done);
  }

  void Accept() {
    for (;;) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::lock_guard lock(mu_);
      if (stopping_) {
        ::close(c);
        return;
      }
      open_.insert(c);
      threads_.emplace_back([this, c, n = connections_++] { Serve(c, n); });
    }
  }

  void Serve(int c, int conn) {
    SSL* ssl = nullptr;
    if (ctx_ != nullptr) {
      ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, c);
      bool ok = SSL_accept(ssl) == 1;
      {
        std::lock_guard lock(mu_);
        if (resumed_.size() <= static_cast<size_t>(conn)) resumed_.resize(conn + 1);
        resumed_[conn] = ok && SSL_session_reused(ssl);
      }
      if (!ok) return Finish(c, ssl);
    }
    auto recv_some = [&](char* buf, size_t n) -> ssize_t {
      if (ssl != nullptr) return SSL_read(ssl, buf, static_cast<int>(n));
      return ::recv(c, buf, n, 0);
    };
    auto send_all = [&](const std::string& s) {
      for (size_t at = 0; at < s.size();) {
        ssize_t k = ssl != nullptr ? SSL_write(ssl, s.data() + at, static_cast<int>(s.size() - at))
                                   : ::send(c, s.data() + at, s.size() - at, MSG_NOSIGNAL);
        if (k <= 0) return;
        at += static_cast<size_t>(k);
      }
    };
    std::string in;
    int idle_ms = 0;
    for (int nth = 0;; ++nth) {
      char buf[64 << 10];
      size_t end;
      if (idle_ms > 0 && in.empty() && (ssl == nullptr || SSL_pending(ssl) == 0)) {
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, idle_ms) == 0) return Finish(c, ssl);
      }
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = recv_some(buf, sizeof buf);
        if (n <= 0) return Finish(c, ssl);
        in.append(buf, static_cast<size_t>(n));
      }
      Seen s{conn, nth, in.substr(0, in.find(' ')), in.substr(0, end + 4), ""};
      size_t length = 0;
      for (const char* name : {"\r\nContent-Length: ", "\r\ncontent-length: "}) {
        if (size_t at = s.head.find(name); at != std::string::npos) {
          length = std::stoul(s.head.substr(at + std::strlen(name)));
        }
      }
      in.erase(0, end + 4);
      while (in.size() < length) {
        ssize_t n = recv_some(buf, sizeof buf);
        if (n <= 0) return Finish(c, ssl);
        in.append(buf, static_cast<size_t>(n));
      }
      s.body = in.substr(0, length);
      in.erase(0, length);
      Answer a = script_(s);
      idle_ms = a.idle_ms;
      {
        std::lock_guard lock(mu_);
        seen_.push_back(s);
      }
      cv_.notify_all();
      if (a.drop) return Finish(c, ssl);
      if (a.hold != nullptr) {
        for (int i = 0; i < 1000 && !*a.hold && !stopping_; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
      // A reply to HEAD has no body, whatever its length says.
      if (s.method == "HEAD") a.reply = a.reply.substr(0, a.reply.find("\r\n\r\n") + 4);
      send_all(a.reply);
      if (a.close_after) return Finish(c, ssl);
    }
  }

  void Finish(int c, SSL* ssl) {
    if (ssl != nullptr) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    {
      std::lock_guard lock(mu_);
      open_.erase(c);
      ++closed_;
    }
    ::shutdown(c, SHUT_RDWR);
    ::close(c);
    cv_.notify_all();
  }

  Script script_;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread accepter_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::thread> threads_;
  std::set<int> open_;
  int connections_ = 0, closed_ = 0;
  std::vector<Seen> seen_;
  std::vector<bool> resumed_;
};

http::Client Fresh() {
  http::ClientOptions o;
  o.ca_file = fake::TestCerts::Get().ca_file;
  return http::Client(o);
}

// A fresh client for each call, as the API callers make them.
errors::Result<std::string> Call(const std::string& method, const std::string& url,
                                 std::optional<std::string> body = std::nullopt,
                                 http::Headers headers = {}) {
  auto resp = Fresh().Do(context::Background(), {method, url, std::move(headers), std::move(body)});
  if (!resp.ok()) return resp.error();
  return http::ReadBody(*resp);
}

TEST(ReuseTest, FreshClientsShareOneConnection) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls);
    Server srv([](const Seen& s) { return Answer{Ok(s.method + " " + s.body)}; }, tls);
    std::string url = srv.URL(tls ? "localhost" : "127.0.0.1") + "/x";
    struct Case {
      const char* method;
      std::optional<std::string> body;
      const char* want;
    } cases[] = {
        {"GET", std::nullopt, "GET "},       {"POST", "one", "POST one"},
        {"PUT", "two", "PUT two"},           {"HEAD", std::nullopt, ""},
        {"DELETE", std::nullopt, "DELETE "}, {"PATCH", std::string(10 << 10, 'p'), nullptr},
        {"GET", std::nullopt, "GET "},
    };
    for (const auto& c : cases) {
      auto got = Call(c.method, url, c.body);
      ASSERT_TRUE(got.ok()) << c.method << ": " << got.error().message();
      if (c.want != nullptr) {
        EXPECT_EQ(*got, c.want) << c.method;
      }
    }
    EXPECT_EQ(srv.Connections(), 1);
    EXPECT_EQ(srv.Requests().size(), std::size(cases));
  }
}

// What lets a connection serve the next request, and what does not.
TEST(ReuseTest, OnlyRepliesThatKeepTheConnectionLeaveItForTheNext) {
  struct Case {
    const char* name;
    std::string reply;
    http::Headers request;
    bool close_after;  // the server ends the connection after its reply
    bool reused;
  } cases[] = {
      {"length", Ok("ok"), {}, false, true},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       {},
       false,
       true},
      {"no content", "HTTP/1.1 204 No Content\r\n\r\n", {}, false, true},
      {"1.0 asking to keep",
       "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok",
       {},
       false,
       true},
      {"server says close",
       "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok",
       {},
       false,
       false},
      {"caller says close", Ok("ok"), http::Headers{{"Connection", "close"}}, false, false},
      {"1.0", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", {}, false, false},
      {"body to the end of the connection", "HTTP/1.1 200 OK\r\n\r\nok", {}, true, false},
      {"more than the reply", Ok("ok") + "HTTP/1.1 200 OK\r\n", {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server srv([&](const Seen&) { return Answer{c.reply, false, c.close_after}; });
    for (int i = 0; i < 2; ++i) {
      auto got = Call("GET", srv.URL() + "/", std::nullopt, c.request);
      ASSERT_TRUE(got.ok()) << got.error().message();
    }
    EXPECT_EQ(srv.Connections(), c.reused ? 1 : 2);
  }
}

// A server that ends a connection at rest: the next request, a POST too,
// goes out on a new one without any failure, since the connection is
// looked at before it is used again.
TEST(ReuseTest, ConnectionClosedAtRestIsNotUsed) {
  Server srv([](const Seen& s) {
    Answer a{Ok(s.method)};
    a.idle_ms = 50;
    return a;
  });
  int closed = 0;
  for (const char* method : {"GET", "POST", "GET"}) {
    SCOPED_TRACE(method);
    auto got = Call(method, srv.URL() + "/",
                    std::string(method) == "POST" ? "b" : std::optional<std::string>());
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, method);
    ASSERT_TRUE(srv.WaitForClosed(++closed));
  }
  EXPECT_EQ(srv.Connections(), 3);
  EXPECT_EQ(srv.Requests().size(), 3u);
}

// A server that reads a request on a reused connection and ends it without
// a word: a request that may go twice goes again once, on a new connection,
// with its body; a POST or PATCH does not, and says why.
TEST(ReuseTest, RequestLostOnAReusedConnection) {
  struct Case {
    const char* method;
    std::optional<std::string> body;
    bool again;
  } cases[] = {
      {"GET", std::nullopt, true},    {"HEAD", std::nullopt, true}, {"PUT", "put body", true},
      {"DELETE", std::nullopt, true}, {"POST", "post body", false}, {"PATCH", "patch", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // The second request of the first connection is lost.
    Server srv([](const Seen& s) {
      Answer a{Ok(s.method)};
      a.drop = s.conn == 0 && s.nth == 1;
      return a;
    });
    ASSERT_TRUE(Call("GET", srv.URL() + "/warm").ok());
    auto got = Call(c.method, srv.URL() + "/x", c.body);
    auto seen = srv.Requests();
    std::vector<Seen> of_x;
    for (const auto& s : seen) {
      if (s.head.find(" /x ") != std::string::npos) of_x.push_back(s);
    }
    if (c.again) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      ASSERT_EQ(of_x.size(), 2u);
      EXPECT_EQ(of_x[1].conn, 1);
      EXPECT_EQ(of_x[1].body, of_x[0].body);
      EXPECT_EQ(of_x[1].body, c.body.value_or(""));
      EXPECT_EQ(srv.Connections(), 2);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(of_x.size(), 1u);
      EXPECT_NE(got.error().message().find("server closed the connection without a response"),
                std::string::npos)
          << got.error().message();
      EXPECT_NE(got.error().message().find("may have reached the server, and was not sent again"),
                std::string::npos)
          << got.error().message();
      EXPECT_EQ(srv.Connections(), 1);
    }
  }
}

// The caller decides per request: one that may go twice goes again after
// a loss whatever its method, and says so; one that must not never takes a
// kept connection, so that the server's close of one cannot strike it.
TEST(ReuseTest, ResendDecidesPerRequest) {
  struct Case {
    const char* method;
    http::Resend resend;
    bool ok;
    size_t sent;  // times /x reached the server
    bool resent;
  } cases[] = {
      {"POST", http::Resend::kAgain, true, 2, true},
      {"PATCH", http::Resend::kAgain, true, 2, true},
      {"PUT", http::Resend::kByMethod, true, 2, true},
      {"POST", http::Resend::kByMethod, false, 1, false},
      // On a new connection: the kept one, which the server drops, stays.
      {"POST", http::Resend::kNever, true, 1, false},
      {"GET", http::Resend::kNever, true, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(static_cast<int>(c.resend)));
    Server srv([](const Seen& s) {
      Answer a{Ok(s.method)};
      a.drop = s.conn == 0 && s.nth == 1;
      return a;
    });
    ASSERT_TRUE(Call("GET", srv.URL() + "/warm").ok());
    http::Request req{c.method, srv.URL() + "/x", {}, std::string("body")};
    req.resend = c.resend;
    auto resp = Fresh().Do(context::Background(), req);
    size_t sent = 0;
    for (const auto& s : srv.Requests()) sent += s.head.find(" /x ") != std::string::npos;
    EXPECT_EQ(sent, c.sent);
    ASSERT_EQ(resp.ok(), c.ok) << (resp.ok() ? "" : resp.error().message());
    if (!resp.ok()) continue;
    EXPECT_EQ(resp->resent, c.resent);
    auto body = http::ReadBody(*resp);
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(*body, c.method);
    EXPECT_EQ(srv.Connections(), 2);
  }
}

// The first request of a new connection is read and the connection ends
// without a word: one that may go twice goes once more, on another new
// connection; one of the method's rule does not (no kept connection the
// server was closing could have lost it); one that must never go twice
// fails saying that it may have reached the server, its cause beneath.
TEST(ReuseTest, RequestLostOnANewConnection) {
  struct Case {
    const char* method;
    http::Resend resend;
    size_t sent;        // times /x reached the server
    const char* words;  // in the error; null when it succeeds
  } cases[] = {
      {"PUT", http::Resend::kAgain, 2, nullptr},
      {"DELETE", http::Resend::kAgain, 2, nullptr},
      {"GET", http::Resend::kByMethod, 1, "server closed the connection without a response\""},
      {"POST", http::Resend::kByMethod, 1, "server closed the connection without a response\""},
      {"POST", http::Resend::kNever, 1,
       "server closed the connection without a response (the request may have reached the "
       "server, and was not sent again)\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(static_cast<int>(c.resend)));
    Server srv([](const Seen& s) {
      Answer a{Ok(s.method)};
      a.drop = s.conn == 0;
      return a;
    });
    http::Request req{c.method, srv.URL() + "/x", {}, std::string("body")};
    req.resend = c.resend;
    auto resp = Fresh().Do(context::Background(), req);
    EXPECT_EQ(srv.Requests().size(), c.sent);
    EXPECT_EQ(srv.Connections(), static_cast<int>(c.sent));
    if (c.words == nullptr) {
      ASSERT_TRUE(resp.ok()) << resp.error().message();
      EXPECT_TRUE(resp->resent);
      EXPECT_EQ(*http::ReadBody(*resp), c.method);
      continue;
    }
    ASSERT_FALSE(resp.ok());
    // The words end the message: the cause says nothing more after them.
    std::string text = resp.error().message() + "\"";
    EXPECT_TRUE(text.ends_with(c.words)) << text;
    EXPECT_NE(resp.error().As<http::RequestError>(), nullptr);
  }
}

// What must never go twice says it may have reached the server whenever it
// failed once it went out, with the cause (a limit here) still to be found
// beneath; one that never went out (nothing listens) says nothing of the
// kind.
TEST(ReuseTest, NeverTwiceSaysWhetherItWentOut) {
  std::atomic<bool> never{false};
  Server srv([&](const Seen& s) {
    Answer a{Ok(s.method)};
    a.hold = &never;
    return a;
  });
  http::ClientOptions o;
  o.idle_timeout = std::chrono::milliseconds(200);
  http::Request req{"POST", srv.URL() + "/x", {}, std::string("body")};
  req.resend = http::Resend::kNever;
  auto held = http::Client(o).Do(context::Background(), req);
  never = true;
  ASSERT_FALSE(held.ok());
  EXPECT_NE(held.error().As<http::LimitError>(), nullptr) << held.error().message();
  EXPECT_NE(held.error().message().find("may have reached the server, and was not sent again"),
            std::string::npos)
      << held.error().message();
  EXPECT_EQ(srv.Requests().size(), 1u);

  auto gone = testsupport::ListenLoopback();
  ::close(gone.fd);
  req.url = "http://127.0.0.1:" + std::to_string(gone.port) + "/x";
  auto refused = Fresh().Do(context::Background(), req);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message().find("may have reached"), std::string::npos)
      << refused.error().message();
}

// The retry is made once: lost again on its new connection, the request
// fails.
TEST(ReuseTest, LostRequestIsSentAgainOnlyOnce) {
  Server srv([](const Seen& s) {
    Answer a{Ok("ok")};
    a.drop = !(s.conn == 0 && s.nth == 0);
    return a;
  });
  ASSERT_TRUE(Call("GET", srv.URL() + "/warm").ok());
  auto got = Call("GET", srv.URL() + "/x");
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().message().find("server closed the connection without a response"),
            std::string::npos)
      << got.error().message();
  EXPECT_EQ(srv.Requests().size(), 3u);
  EXPECT_EQ(srv.Connections(), 2);
}

// A body closed before its end leaves its connection unusable: it is
// closed, not pooled.
TEST(ReuseTest, BodyLeftUnreadClosesItsConnection) {
  const std::string big(4 << 20, 'b');
  Server srv([&](const Seen& s) {
    return Answer{Ok(s.head.find(" /big ") != std::string::npos ? big : "small")};
  });
  auto resp = Fresh().Do(context::Background(), {"GET", srv.URL() + "/big", {}, {}});
  ASSERT_TRUE(resp.ok()) << resp.error().message();
  char buf[16];
  ASSERT_TRUE(resp->body->Read(buf, sizeof buf).ok());
  (void)resp->body->Close();
  ASSERT_TRUE(srv.WaitForClosed(1));
  auto got = Call("GET", srv.URL() + "/small");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, "small");
  EXPECT_EQ(srv.Connections(), 2);
}

// Each host has connections of its own: another name for the same
// address, another port and another trust are other hosts.
TEST(ReuseTest, ConnectionsAreNotSharedAcrossHosts) {
  Server a([](const Seen&) { return Answer{Ok("a")}; });
  Server b([](const Seen&) { return Answer{Ok("b")}; });
  for (int round = 0; round < 3; ++round) {
    for (const std::string& url : {a.URL(), a.URL("localhost"), b.URL()}) {
      auto got = Call("GET", url + "/");
      ASSERT_TRUE(got.ok()) << url << ": " << got.error().message();
      EXPECT_EQ(*got, url.starts_with(b.URL()) ? "b" : "a");
    }
  }
  EXPECT_EQ(a.Connections(), 2);
  EXPECT_EQ(b.Connections(), 1);

  // The same server trusted by way of another bundle (another file).
  Server tls([](const Seen&) { return Answer{Ok("t")}; }, true);
  std::string copy = testing::TempDir() + "/reuse-ca-copy.pem";
  std::filesystem::copy_file(fake::TestCerts::Get().ca_file, copy,
                             std::filesystem::copy_options::overwrite_existing);
  for (const std::string& ca :
       {fake::TestCerts::Get().ca_file, copy, fake::TestCerts::Get().ca_file, copy}) {
    http::ClientOptions o;
    o.ca_file = ca;
    auto resp =
        http::Client(o).Do(context::Background(), {"GET", tls.URL("localhost") + "/", {}, {}});
    ASSERT_TRUE(resp.ok()) << resp.error().message();
    ASSERT_TRUE(http::ReadBody(*resp).ok());
  }
  EXPECT_EQ(tls.Connections(), 2);
}

// A request waiting for its reply on a reused connection ends at once when
// its context is cancelled, is not sent again, and its connection is not
// pooled.
TEST(ReuseTest, CancelWhileWaitingOnAReusedConnection) {
  std::atomic<bool> release{false};
  Server srv([&](const Seen& s) {
    Answer a{Ok("ok")};
    if (s.head.find(" /slow ") != std::string::npos) a.hold = &release;
    return a;
  });
  ASSERT_TRUE(Call("GET", srv.URL() + "/warm").ok());
  auto [ctx, cancel] = context::WithCancel(context::Background());
  std::thread canceller([&, &cancel = cancel] {
    if (srv.WaitForRequests(2)) cancel();
  });
  auto resp = Fresh().Do(ctx, {"GET", srv.URL() + "/slow", {}, {}});
  canceller.join();
  ASSERT_FALSE(resp.ok());
  EXPECT_NE(resp.error().message().find("context canceled"), std::string::npos)
      << resp.error().message();
  release = true;
  auto got = Call("GET", srv.URL() + "/after");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(srv.Connections(), 2);
  size_t slow = 0;
  for (const auto& s : srv.Requests()) slow += s.head.find(" /slow ") != std::string::npos;
  EXPECT_EQ(slow, 1u);
}

// A new TLS connection to a host resumes the session of the last one.
TEST(ReuseTest, TlsSessionIsResumedOnTheNextConnection) {
  Server srv([](const Seen&) { return Answer{Ok("ok")}; }, true);
  for (int i = 0; i < 3; ++i) {
    auto got = Call("GET", srv.URL("localhost") + "/", std::nullopt, {{"Connection", "close"}});
    ASSERT_TRUE(got.ok()) << got.error().message();
  }
  EXPECT_EQ(srv.Resumed(), (std::vector<bool>{false, true, true}));
}

}  // namespace
