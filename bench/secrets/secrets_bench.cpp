// The mask every terminal write goes through, over log lines: with nothing
// held (the fast path), with a token and a proxy's credentials held, and
// with a token in every line. Reports bytes per second; a log stream's
// writes should cost little beside the terminal's.
// Run: build/bench/secrets/secrets_bench
#include <benchmark/benchmark.h>

#include <string>

#include "platform/secrets/secrets.h"

namespace {

const std::string kToken =
    "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJ1c3ItMSIsImV4cCI6MTcwMDAwMDAwMH0.c2lnbmF0dXJl";

// A run of log lines of about 100 bytes; every nth holds the token.
std::string Lines(size_t bytes, int every) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i) {
    out += "2026-12-17T17:00:00Z web-1 GET /api/items/" + std::to_string(i) +
           " 200 12ms user agent: curl/7.88 ";
    if (every > 0 && i % every == 0) out += kToken;
    out += "\n";
  }
  return out;
}

void Run(benchmark::State& state, bool hold, int every) {
  secrets::ForgetAllForTesting();
  if (hold) {
    secrets::Hold(kToken);
    // A proxy's credentials as the program holds them: the pair, and the
    // Proxy-Authorization value.
    secrets::Hold("user:proxy-password");
    secrets::Hold("dXNlcjpwcm94eS1wYXNzd29yZA==");
  }
  const std::string text = Lines(static_cast<size_t>(state.range(0)), every);
  for (auto _ : state) benchmark::DoNotOptimize(secrets::Mask(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void BM_NothingHeld(benchmark::State& state) { Run(state, false, 0); }
void BM_HeldNotShown(benchmark::State& state) { Run(state, true, 0); }
void BM_HeldInEveryLine(benchmark::State& state) { Run(state, true, 1); }

BENCHMARK(BM_NothingHeld)->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK(BM_HeldNotShown)->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK(BM_HeldInEveryLine)->Arg(4 << 10)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
