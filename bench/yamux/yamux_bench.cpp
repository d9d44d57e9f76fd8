// Run: build/bench/yamux/yamux_bench
// The Download benchmarks ask the Go peer for 16 MiB and read it: through
// one yamux stream, and straight off the same kind of connection without
// yamux. bytes_per_second is the figure to compare.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>

#include "platform/yamux/frame.h"
#include "platform/yamux/session.h"
#include "tests/peers/yamux-server/peer_process.h"
#include "tests/peers/yamux-server/tcp_conn.h"
#include "tests/peers/yamux-server/ws_conn.h"

namespace {

constexpr size_t kDownload = 16 << 20;

using Dial = std::function<errors::Result<std::shared_ptr<yamux::Conn>>(int port)>;

struct Transport {
  const char* name;
  Dial dial;
};

const Transport& Tcp() {
  static const Transport t{"tcp", [](int port) -> errors::Result<std::shared_ptr<yamux::Conn>> {
                             auto c = peers::TcpConn::Dial(port);
                             if (!c.ok()) return c.error();
                             return std::shared_ptr<yamux::Conn>(*c);
                           }};
  return t;
}

const Transport& Ws() {
  static const Transport t{"ws", [](int port) -> errors::Result<std::shared_ptr<yamux::Conn>> {
                             auto c = peers::WsConn::Dial(port);
                             if (!c.ok()) return c.error();
                             return std::shared_ptr<yamux::Conn>(*c);
                           }};
  return t;
}

// One peer process per transport and mode, kept for the whole run.
peers::PeerProcess* Peer(const std::string& transport, const std::string& mode) {
  static std::map<std::string, std::unique_ptr<peers::PeerProcess>> peers;
  auto& p = peers[transport + "/" + mode];
  if (!p) {
    auto started = peers::PeerProcess::Start(
        YAMUX_SERVER, {"-transport", transport, "-mode", mode, "-lifetime", "600s"});
    if (!started.ok()) return nullptr;
    p = std::move(*started);
  }
  return p.get();
}

// Reads exactly n bytes.
bool Drain(io::Reader& r, size_t n) {
  static char buf[256 * 1024];
  while (n > 0) {
    auto k = r.Read(buf, std::min(n, sizeof buf));
    if (!k.ok()) return false;
    n -= *k;
  }
  return true;
}

void DownloadRaw(benchmark::State& state, const Transport& t) {
  auto* peer = Peer(t.name, "raw-source");
  if (!peer) return state.SkipWithError("the peer did not start");
  for (auto _ : state) {
    // Only the transfer counts, not the handshake and the close.
    state.PauseTiming();
    auto conn = t.dial(peer->port());
    if (!conn.ok()) return state.SkipWithError(conn.error().message().c_str());
    state.ResumeTiming();
    if ((*conn)->Write(std::to_string(kDownload) + "\n") || !Drain(**conn, kDownload)) {
      return state.SkipWithError("download failed");
    }
    state.PauseTiming();
    (void)(*conn)->Close();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDownload));
}

void DownloadYamux(benchmark::State& state, const Transport& t) {
  auto* peer = Peer(t.name, "source");
  if (!peer) return state.SkipWithError("the peer did not start");
  auto conn = t.dial(peer->port());
  if (!conn.ok()) return state.SkipWithError(conn.error().message().c_str());
  auto session = yamux::Session::Client(*conn);
  if (!session.ok()) return state.SkipWithError(session.error().message().c_str());
  for (auto _ : state) {
    auto s = (*session)->Open();
    if (!s.ok()) return state.SkipWithError(s.error().message().c_str());
    if ((*s)->Write(std::to_string(kDownload) + "\n") || !Drain(**s, kDownload)) {
      return state.SkipWithError("download failed");
    }
    (void)(*s)->Close();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDownload));
}

BENCHMARK_CAPTURE(DownloadRaw, ws, Ws())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DownloadYamux, ws, Ws())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DownloadRaw, tcp, Tcp())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DownloadYamux, tcp, Tcp())->Unit(benchmark::kMillisecond)->UseRealTime();

void EncodeDecodeHeader(benchmark::State& state) {
  yamux::Header h{
      .type = yamux::FrameType::kData, .flags = yamux::kFlagFin, .stream_id = 7, .length = 4096};
  for (auto _ : state) {
    auto raw = yamux::EncodeHeader(h);
    benchmark::DoNotOptimize(raw);
    auto back = yamux::DecodeHeader(std::string_view(raw.data(), raw.size()));
    benchmark::DoNotOptimize(back);
    ++h.stream_id;
  }
}
BENCHMARK(EncodeDecodeHeader);

}  // namespace

BENCHMARK_MAIN();
