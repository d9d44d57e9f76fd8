/*
 * Checks that fault texts survive a round trip, then sends raw HTTP through a platform's websocket
 * front and looks at what a client receives under a fault. Exchange returns the bytes of one
 * connection and Body cuts off the head, so an empty string from Exchange means that no byte of a
 * reply came.
 */
#include "tests/fake/faults.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/fake/platform.h"

namespace {

using fake::Fault;

TEST(FaultTest, ParseTakesWhatTextWrites) {
  struct Case {
    std::string text;
    std::optional<Fault> want;
  } cases[] = {
      {"cut-reply@retrieveEnvironmentLogs:300",
       Fault{Fault::Kind::kCutReply, "retrieveEnvironmentLogs", 300}},
      {"drop-request@storage:65536", Fault{Fault::Kind::kDropRequest, "storage", 65536}},
      {"stall@storage", Fault{Fault::Kind::kStall, "storage", 0}},
      {"pad-upgrade@runServiceCommand:70000",
       Fault{Fault::Kind::kPadUpgrade, "runServiceCommand", 70000}},
      {"pad-refusal@runServiceCommand:70000",
       Fault{Fault::Kind::kPadRefusal, "runServiceCommand", 70000}},
      {"stall@", std::nullopt},
      {"stall", std::nullopt},
      {"hang@storage", std::nullopt},
      {"cut-reply@x:", std::nullopt},
      {"cut-reply@x:-1", std::nullopt},
      {"cut-reply@x:12b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = Fault::Parse(c.text);
    // An ASSERT, because the lines below dereference both optionals.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->kind, c.want->kind);
    EXPECT_EQ(got->where, c.want->where);
    EXPECT_EQ(got->after, c.want->after);
    // Compares two written texts, not c.text: "stall@storage" is written back with ":0" at its
    // end.
    EXPECT_EQ(Fault::Parse(got->Text())->Text(), got->Text());
  }
}

// What a client that sends request and reads until the end gets back; a
// read that waits longer than a moment ends it too.
std::string Exchange(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Half a second per read. Under a stall no byte comes and this limit is what ends the loop
  // below.
  timeval tv{0, 500 * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return got;
}

std::string Body(const std::string& reply) {
  size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? "" : reply.substr(end + 4);
}

TEST(FaultTest, TheFrontStrikesTheFaultOfEachPlace) {
  fake::PlatformOptions o;
  o.websockets = true;
  fake::Platform platform(o);
  platform.api().Handle(
      "*", "/x", [](const fake::RecordedRequest&) { return fake::Reply::Text(200, "0123456789"); });
  auto faults = std::make_shared<fake::Faults>();
  // The callback names the place of a request, the same key that Set and Struck take: "/x" is
  // place "x", while other paths get an empty name.
  platform.ws()->Intercept(faults, [](const fake::RecordedRequest& r) {
    return r.path == "/x" ? std::string("x") : std::string();
  });
  const int port = platform.ws()->port();
  // "Connection: close" has the server end the connection after its reply, so Exchange returns
  // without waiting for the read limit.
  const std::string get = "GET /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
  const std::string post =
      "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 8\r\nConnection: close\r\n\r\nabcdefgh";

  EXPECT_EQ(Body(Exchange(port, get)), "0123456789");
  EXPECT_EQ(faults->Struck("x"), 0);

  faults->Set({Fault::Kind::kCutReply, "x", 4});
  // With after at 4, four of the ten body bytes arrive.
  EXPECT_EQ(Body(Exchange(port, get)), "0123");
  // Another place is left alone.
  EXPECT_EQ(Exchange(port, "GET /y HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n").substr(0, 12),
            "HTTP/1.1 404");

  faults->Set({Fault::Kind::kDropRequest, "x", 3});
  platform.api().ClearRequests();
  // The connection ends after 3 of the 8 body bytes, so there is no reply at all.
  EXPECT_EQ(Exchange(port, post), "");

  faults->Set({Fault::Kind::kStall, "x"});
  platform.api().ClearRequests();
  EXPECT_EQ(Exchange(port, get), "");
  // The list was cleared just before, so an empty one shows that the stalled request did not reach
  // the API server.
  EXPECT_TRUE(platform.api().Requests().empty());
  // One strike each for the cut, the drop and the stall. The first request met no fault, and "/y"
  // is not counted under "x".
  EXPECT_EQ(faults->Struck("x"), 3);

  faults->Clear();
  EXPECT_EQ(Body(Exchange(port, get)), "0123456789");
}

}  // namespace
