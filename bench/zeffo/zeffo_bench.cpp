// Reading one large websocket message through the byte stream in small
// pieces, in bytes per second: the cost per piece must not grow with the
// message.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "zeffo/stream.h"

namespace {

// Hands out the same message on every read.
class RepeatConn : public ws::Conn {
 public:
  explicit RepeatConn(size_t size) : message_(size, 'm') {}
  errors::Error WriteMessage(ws::MessageType, std::string_view) override { return {}; }
  errors::Result<ws::Message> ReadMessage() override {
    return ws::Message{ws::MessageType::kBinary, message_};
  }
  errors::Error Close() override { return {}; }

 private:
  std::string message_;
};

void ReadInPieces(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  size_t piece = static_cast<size_t>(state.range(1));
  zeffo::Stream s(std::make_shared<RepeatConn>(size));
  std::vector<char> buf(piece);
  for (auto _ : state) {
    for (size_t got = 0; got < size;) {
      auto n = s.Read(buf.data(), buf.size());
      if (!n.ok()) {
        state.SkipWithError(n.error().message().c_str());
        return;
      }
      got += *n;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

BENCHMARK(ReadInPieces)
    ->Args({64 << 10, 4 << 10})
    ->Args({1 << 20, 4 << 10})
    ->Args({16 << 20, 4 << 10})
    ->Args({16 << 20, 64 << 10})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
