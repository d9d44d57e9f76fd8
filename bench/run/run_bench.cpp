// Run: build/bench/run/run_bench
// A key typed at a terminal until its echo shows on the same terminal:
// through a remote run against the local platform (the runner, the
// websocket, yamux, the run endpoint and the remote pseudo-terminal's
// echo), and through a plain pseudo-terminal's own echo. The median and
// 99th percentile of the round trip are the counters to compare.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <vector>

#include "pkg/services/remote_exec.h"
#include "pkg/services/run_test_support.h"
#include "tests/fake/standalone.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kKeys = 300;

// Reads the master until want has arrived; false after a second.
bool AwaitEcho(int master, char want) {
  auto end = Clock::now() + std::chrono::seconds(1);
  while (Clock::now() < end) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    char buf[256];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return false;
    if (std::find(buf, buf + n, want) != buf + n) return true;
  }
  return false;
}

// Types kKeys keys and reports the round trips.
void Measure(benchmark::State& state, int master) {
  std::vector<double> us;
  for (auto _ : state) {
    for (int i = 0; i < kKeys; ++i) {
      char key = static_cast<char>('a' + i % 26);
      auto t0 = Clock::now();
      if (write(master, &key, 1) != 1 || !AwaitEcho(master, key)) {
        return state.SkipWithError("no echo");
      }
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    state.SetIterationTime(1e-6 * [&] {
      double sum = 0;
      for (double v : us) sum += v;
      return sum;
    }());
  }
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}

void PlainPtyEcho(benchmark::State& state) {
  int master, slave;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return state.SkipWithError("pty");
  struct termios t;
  tcgetattr(slave, &t);
  t.c_lflag &= ~ICANON;  // each key echoed as it comes, like a raw program
  tcsetattr(slave, TCSANOW, &t);
  Measure(state, master);
  close(slave);
  close(master);
}
BENCHMARK(PlainPtyEcho)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void RemoteRunEcho(benchmark::State& state) {
  fake::StandalonePlatform local;
  local.identity().AcceptToken("bench-token", fake::StandalonePlatform::kEmail);
  local.api().Answer("runServiceCommand", fake::Reply::Text(200, "ready"));
  setenv("CORVALEN_SERVER_URL", local.Env().at("TOLV_TESTING_SERVER_URL").c_str(), 1);
  int master, slave;
  struct winsize ws {};
  ws.ws_col = 80;
  ws.ws_row = 24;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return state.SkipWithError("pty");
  iostreams::TestIOStreams ios;
  io::DiscardWriter quiet, notes;
  services::testing::FdWriter out(slave);
  services::testing::FdReader in_fd(slave);
  auto* in = &in_fd;
  services::StreamOptions o;
  o.Streams = {.In = in, .Out = &out, .ErrOut = &quiet, .InFd = slave, .OutFd = slave};
  o.Token = "bench-token";
  o.logger = std::make_shared<logging::Structured>(quiet, logging::Level::kInfo, "services");
  o.stackID = "s";
  o.serviceID = "v";
  // The remote terminal echoes each key; the program ends after the last.
  o.cmdArgs = {"sh", "-c",
               "stty -icanon; echo go; head -c " + std::to_string(kKeys) + " >/dev/null"};
  o.Dial = services::RawWSDialer(ostrelcommons::NewApi(ios, nullptr));
  o.Notes = &notes;
  auto run = std::async(std::launch::async, [&] { return o.run(context::Background()); });
  if (!AwaitEcho(master, '\n')) {
    std::string rest(kKeys, 'x');  // lets the program end
    (void)!write(master, rest.data(), rest.size());
    state.SkipWithError("the run did not start");
  } else {
    Measure(state, master);
  }
  if (run.wait_for(std::chrono::seconds(20)) != std::future_status::ready) std::abort();
  close(slave);
  close(master);
}
BENCHMARK(RemoteRunEcho)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
