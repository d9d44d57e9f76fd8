// Decoding throughput of the stream client: frames through both decoders,
// in records per second, for small log records and for large chunks.
#include <benchmark/benchmark.h>

#include <string>

#include "msgproto/msgprotogen/api.h"
#include "platform/io/buffered.h"
#include "platform/io/io.h"
#include "streams/alivestreams/decoder.h"
#include "streams/decoder.h"

namespace {

namespace gen = msgproto::msgprotogen;

// `records` frames of a data chunk of `size` bytes, with a keep-alive after
// every `keep_alive_every` of them (0: none).
std::string Stream(size_t records, size_t size, size_t keep_alive_every) {
  auto frame = [](const gen::AliveStreamMessage& m) {
    std::string p = m.Marshal();
    return std::to_string(p.size()) + ";" + p;
  };
  gen::AliveStreamMessage data;
  data.Chunk.assign(size, 'x');
  gen::AliveStreamMessage keep;
  keep.Type = gen::AliveStreamMessage_KeepAlive;
  std::string one = frame(data), ka = frame(keep), out;
  for (size_t i = 0; i < records; ++i) {
    out += one;
    if (keep_alive_every != 0 && (i + 1) % keep_alive_every == 0) out += ka;
  }
  return out;
}

void BM_AliveStream(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const size_t keep_alive_every = static_cast<size_t>(state.range(1));
  const size_t records = std::max<size_t>(1, (size_t{8} << 20) / (size + 16));
  const std::string stream = Stream(records, size, keep_alive_every);
  for (auto _ : state) {
    io::StepReader body(stream, 16384);
    io::BufferedReader buffered(body);
    auto frames = streams::NewDecoder(buffered);
    auto chunks = streams::alivestreams::NewDecoder(frames);
    size_t n = 0;
    for (;;) {
      auto chunk = chunks.Read();
      if (!chunk.ok()) break;
      benchmark::DoNotOptimize(chunk->data());
      ++n;
    }
    if (n != records) state.SkipWithError("lost records");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_AliveStream)
    ->ArgNames({"chunk", "keepalive_every"})
    ->Args({100, 0})
    ->Args({100, 10})
    ->Args({64 << 10, 0});

// The frame decoder alone, for the share of the message decoding.
void BM_Frames(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const size_t records = std::max<size_t>(1, (size_t{8} << 20) / (size + 16));
  const std::string stream = Stream(records, size, 0);
  for (auto _ : state) {
    io::StepReader body(stream, 16384);
    auto frames = streams::NewDecoder(body);
    size_t n = 0;
    while (frames.Read().ok()) ++n;
    if (n != records) state.SkipWithError("lost records");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_Frames)->ArgName("chunk")->Arg(100)->Arg(64 << 10);

}  // namespace

BENCHMARK_MAIN();
