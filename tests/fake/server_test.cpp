// The fake servers under load: held streams and kept connections take no
// worker from the requests that would end them, a connection over the
// limit is answered 503 rather than left waiting, and connections that
// have ended leave no thread behind.
#include "tests/fake/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/fake/platform.h"
#include "tests/fake/ws_server.h"

namespace {

using namespace std::chrono_literals;

// A connection to 127.0.0.1:port, closed when it goes.
class Conn {
 public:
  explicit Conn(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Conn() {
    if (fd_ >= 0) ::close(fd_);
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  bool Send(const std::string& bytes) {
    return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(bytes.size());
  }
  // What comes until the text is seen, the connection ends or the time is up.
  std::string ReadUntil(const std::string& text, std::chrono::milliseconds bound = 5s) {
    return ReadUntil(text, std::chrono::steady_clock::now() + bound);
  }
  std::string ReadUntil(const std::string& text, std::chrono::steady_clock::time_point until) {
    while (fd_ >= 0 && got_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      got_.append(buf, static_cast<size_t>(n));
    }
    return got_;
  }

 private:
  int fd_;
  std::string got_;
};

std::string Get(const std::string& path, bool close = true) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         (close ? "Connection: close\r\n" : "") + "\r\n";
}

// The process's memory mappings: a thread that ended unjoined keeps its
// stack mapped.
size_t Mappings() {
  std::ifstream maps("/proc/self/maps");
  size_t n = 0;
  for (std::string line; std::getline(maps, line);) ++n;
  return n;
}

// A platform whose API holds /held until the gate opens and answers / at once.
struct Held {
  explicit Held(fake::PlatformOptions o = {.websockets = true}) : platform(o) {
    platform.api().Handle("GET", "/held", [gate = gate](const fake::RecordedRequest&) {
      return fake::Reply::Text(200, "").Chunk("open\n").WaitFor(gate).Chunk("done\n");
    });
  }
  int port() { return platform.ws() != nullptr ? platform.ws()->port() : platform.api().port(); }
  std::shared_ptr<fake::Gate> gate = std::make_shared<fake::Gate>();
  fake::Platform platform;
};

TEST(ServerLoadTest, HeldStreamsAndKeptConnectionsLeaveRoomForOtherRequests) {
  // Through the front of the API's address and on the API server itself.
  for (bool front : {true, false}) {
    SCOPED_TRACE(front ? "front" : "API server");
    Held h(fake::PlatformOptions{.websockets = front});
    // Far more than any fixed pool: streams held, and connections kept
    // at rest after a reply.
    std::vector<std::unique_ptr<Conn>> streams, kept;
    for (int i = 0; i < 48; ++i) {
      streams.push_back(std::make_unique<Conn>(h.port()));
      ASSERT_TRUE(streams.back()->Send(Get("/held")));
      kept.push_back(std::make_unique<Conn>(h.port()));
      ASSERT_TRUE(kept.back()->Send(Get("/", false)));
    }
    // One bound for all: with a fixed pool the rest would wait for ever.
    const auto until = std::chrono::steady_clock::now() + 10s;
    for (auto& s : streams)
      EXPECT_NE(s->ReadUntil("open\n", until).find("open\n"), std::string::npos);
    for (auto& k : kept)
      EXPECT_NE(k->ReadUntil("{}", until).find(" 200 OK\r\n"), std::string::npos);
    const auto asked = std::chrono::steady_clock::now();
    Conn other(h.port());
    ASSERT_TRUE(other.Send(Get("/")));
    EXPECT_NE(other.ReadUntil("{}").find("HTTP/1.1 200 OK\r\n"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    h.gate->Open();
    const auto done = std::chrono::steady_clock::now() + 10s;
    for (auto& s : streams)
      EXPECT_NE(s->ReadUntil("done\n", done).find("done\n"), std::string::npos);
  }
}

TEST(ServerLoadTest, AConnectionOverTheLimitIsAnswered503AndTheNextServed) {
  auto gate = std::make_shared<fake::Gate>();
  fake::ServerOptions two;
  two.max_connections = 2;
  fake::Server api(two);
  // A gate for each row.
  api.Handle("GET", "/held", [&gate](const fake::RecordedRequest&) {
    return fake::Reply::Text(200, "").Chunk("open\n").WaitFor(gate).Chunk("done\n");
  });
  api.Handle("GET", "/", [](const fake::RecordedRequest&) { return fake::Reply::Json(200, "{}"); });
  fake::WsServer front(two);
  front.Forward(api.port());

  struct Row {
    const char* name;
    int port;
  };
  for (const Row& row : {Row{"API server", api.port()}, Row{"front", front.port()}}) {
    SCOPED_TRACE(row.name);
    Conn a(row.port), b(row.port);
    ASSERT_TRUE(a.Send(Get("/held")));
    ASSERT_TRUE(b.Send(Get("/held")));
    ASSERT_NE(a.ReadUntil("open\n").find("open\n"), std::string::npos);
    ASSERT_NE(b.ReadUntil("open\n").find("open\n"), std::string::npos);
    Conn over(row.port);
    ASSERT_TRUE(over.Send(Get("/")));
    const std::string refused = over.ReadUntil("busy\"}");
    EXPECT_EQ(refused.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << refused;
    EXPECT_NE(refused.find("Connection: close\r\n"), std::string::npos) << refused;
    EXPECT_NE(refused.find(R"({"code":503,"message":"the server is busy"})"), std::string::npos);
    gate->Open();
    EXPECT_NE(a.ReadUntil("done\n").find("done\n"), std::string::npos);
    EXPECT_NE(b.ReadUntil("done\n").find("done\n"), std::string::npos);
    // Both ended: room again (the ended connections are let go at once).
    std::string answered;
    for (int i = 0; i < 50 && answered.find(" 200 OK\r\n") == std::string::npos; ++i) {
      std::this_thread::sleep_for(20ms);
      Conn next(row.port);
      ASSERT_TRUE(next.Send(Get("/")));
      answered = next.ReadUntil("{}");
    }
    EXPECT_EQ(answered.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answered;
    gate = std::make_shared<fake::Gate>();
  }
}

TEST(ServerLoadTest, EndedConnectionsLeaveNoThreadsBehind) {
  Held h;
  // Warm: the allocator's arenas and the threads' cached stacks are made.
  for (int i = 0; i < 50; ++i) {
    Conn c(h.port());
    ASSERT_TRUE(c.Send(Get("/")));
    c.ReadUntil("{}");
  }
  const size_t before = Mappings();
  for (int i = 0; i < 1000; ++i) {
    Conn c(h.port());
    ASSERT_TRUE(c.Send(Get("/")));
    ASSERT_NE(c.ReadUntil("{}").find(" 200 OK\r\n"), std::string::npos) << i;
  }
  // Each thread left unjoined would keep a stack mapped: a thousand here.
  EXPECT_LT(Mappings(), before + 300) << before;
}

}  // namespace
