// The local platform under load, as scripts run it (fake_platform
// --state-dir): deploys and log followers at once all end, and loops of
// mixed commands beside a stream of bare requests leave it answering, with
// the threads of the connections that ended let go.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/local_platform.h"
#include "tests/e2e/runner.h"
#include "tests/support/files.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One GET / on a connection of its own: its status line, or "" when none
// came within the bound.
std::string StatusOfHome(int port, std::chrono::milliseconds bound = 5s) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  const std::string ask = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ask.size())) {
    const auto until = Clock::now() + bound;
    while (got.find("\r\n") == std::string::npos && Clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) < 0) break;
      if (p.revents == 0) continue;
      char buf[1024];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return got.substr(0, got.find("\r\n"));
}

// A line of /proc/<pid>/status ("Threads") as a number; -1 if none.
long ProcStatus(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// The memory mappings of a process: a thread that ended unjoined keeps its
// stack mapped.
size_t Mappings(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(daemon_.WaitServing()) << testsupport::ReadFile(daemon_.File("log"));
    env_ = daemon_.Env();
    const std::string url = env_["TOLV_TESTING_SERVER_URL"];
    port_ = std::stoi(url.substr(url.rfind(':') + 1));
    e2e::Runner r;
    r.SetEnvs(env_);
    auto in = r.Run({"identity", "sign-in"}, testsupport::ReadFile(daemon_.File("account")), 30s);
    ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
    token_ = e2e::TokenIn(r.home());
    ASSERT_FALSE(token_.empty());
  }

  // A client of the platform in a folder of its own that names the
  // environment, and with a stack name, a small Node app and a stack of
  // that name recorded for the folder.
  std::unique_ptr<e2e::Runner> Client(const std::string& stack = "") {
    auto r = std::make_unique<e2e::Runner>();
    r->SetEnvs(env_);
    r->SetEnv("CORVALEN_TOKEN", token_);
    std::ofstream(r->workdir() + "/corvalen.json") << R"({"environment":"demo"})";
    if (!stack.empty()) {
      std::ofstream(r->workdir() + "/package.json")
          << R"({"name":"load","scripts":{"start":"node index.js"}})";
      std::ofstream(r->workdir() + "/index.js") << "console.log('hello')\n";
      auto made = r->Run({"stacks", "create", stack}, "", 30s);
      EXPECT_EQ(made.exit_code, 0) << made.out << made.err;
    }
    return r;
  }

  // Lines of the platform's log that hold the text.
  size_t Logged(const std::string& text) {
    return Count(testsupport::ReadFile(daemon_.File("log")), text);
  }

  e2e::TempDir tmp_;
  e2e::Daemon daemon_{tmp_.path() + "/state", {"--status-delay-ms", "250"}};
  std::map<std::string, std::string> env_;
  int port_ = 0;
  std::string token_;
};

// Each deploy holds a log stream and a kept connection while its build
// waits for its upload; the followers hold a stream each.
TEST_F(LoadTest, SixteenDeploysAndFourLogFollowersAtOnceAllEnd) {
  constexpr int kDeploys = 16, kFollowers = 4;
  std::vector<std::unique_ptr<e2e::Runner>> followers, deployers;
  std::vector<std::unique_ptr<e2e::Child>> following, deploying;
  for (int i = 0; i < kFollowers; ++i) {
    followers.push_back(Client());
    following.push_back(followers.back()->Start({"logs"}));
  }
  for (int i = 0; i < 300 && Logged("retrieveEnvironmentLogs: 200") < kFollowers; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(Logged("retrieveEnvironmentLogs: 200"), static_cast<size_t>(kFollowers));

  for (int i = 0; i < kDeploys; ++i) deployers.push_back(Client("load-" + std::to_string(i)));
  const auto start = Clock::now();
  for (auto& d : deployers) deploying.push_back(d->Start({"deploy"}));
  const auto until = start + 60s;
  auto left = [&] {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()),
                    std::chrono::milliseconds(1));
  };
  for (int i = 0; i < kDeploys; ++i) {
    auto res = deploying[i]->Wait(left());
    EXPECT_FALSE(res.timed_out) << "deploy " << i;
    EXPECT_EQ(res.exit_code, 0) << "deploy " << i << "\n" << res.out << res.err;
    EXPECT_NE(res.out.find("=> DEPLOYED\n"), std::string::npos) << res.out;
  }
  // Each follower has seen every build end (the last line of each) and
  // ends when interrupted.
  for (int i = 0; i < kFollowers; ++i) {
    following[i]->Signal(SIGINT);
    auto res = following[i]->Wait(left());
    EXPECT_FALSE(res.timed_out) << "follower " << i;
    EXPECT_EQ(Count(res.out, "v1 is running\n"), static_cast<size_t>(kDeploys))
        << "follower " << i << "\n"
        << res.out << res.err;
  }
  EXPECT_LT(Clock::now() - start, 60s);
  EXPECT_EQ(StatusOfHome(port_), "HTTP/1.1 200 OK");
}

// Commands in loops, and bare requests on new connections beside them,
// each as fast as it goes for a while: every command ends as it should,
// and the platform answers after, without the threads of the connections
// that ended.
TEST_F(LoadTest, MixedLoopsOfCommandsLeaveItAnswering) {
  constexpr int kLoops = 6;
  constexpr auto kFor = 20s;
  const pid_t pid = daemon_.pid();
  const size_t maps_before = Mappings(pid);
  const std::vector<std::vector<std::string>> commands = {
      {"deploy"},        {"deployments", "list"}, {"environments", "list"}, {"stacks", "list"},
      {"racks", "list"}, {"identity", "whoami"},  {"services", "list"},     {"endpoints", "list"}};
  std::atomic<bool> over{false};
  std::atomic<int> ran{0}, requests{0};
  std::mutex mu;
  std::vector<std::string> failures;
  std::vector<std::thread> loops;
  for (int i = 0; i < kLoops; ++i) {
    loops.emplace_back([&, i] {
      auto r = Client("loop-" + std::to_string(i));
      for (size_t k = static_cast<size_t>(i); !over; ++k) {
        const auto& args = commands[k % commands.size()];
        auto res = r->Run(args, "", 30s);
        ++ran;
        if (res.exit_code != 0) {
          std::lock_guard lock(mu);
          failures.push_back(args[0] + " " + (args.size() > 1 ? args[1] : "") + ": " +
                             std::to_string(res.exit_code) + "\n" + res.out + res.err);
        }
      }
    });
  }
  std::thread bare([&] {
    while (!over) {
      if (StatusOfHome(port_) != "HTTP/1.1 200 OK") {
        std::lock_guard lock(mu);
        failures.push_back("GET / unanswered");
      }
      ++requests;
    }
  });
  std::this_thread::sleep_for(kFor);
  over = true;
  for (auto& t : loops) t.join();
  bare.join();

  EXPECT_TRUE(failures.empty()) << failures.size() << " failed, the first: " << failures[0];
  EXPECT_FALSE(daemon_.Exited(0ms)) << testsupport::ReadFile(daemon_.File("log"));
  EXPECT_EQ(StatusOfHome(port_, 2s), "HTTP/1.1 200 OK");
  auto r = Client();
  auto listed = r->Run({"environments", "list"}, "", 30s);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  // Thousands of connections came and went: their threads are gone, not
  // kept (idle ones wait a while for the next connection).
  EXPECT_LT(ProcStatus(pid, "Threads"), 200);
  EXPECT_LT(Mappings(pid), maps_before + 800)
      << ran << " commands and " << requests << " bare requests";
  RecordProperty("commands", ran);
  RecordProperty("requests", requests);

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_TRUE(daemon_.Exited(20s));
  EXPECT_EQ(daemon_.status(), 0);
}

}  // namespace
