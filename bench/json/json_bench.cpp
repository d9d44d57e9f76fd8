// Reading and writing JSON objects of 10k, 100k and 1M members: the time per
// member stays the same as the object grows (the reported complexity is
// linear). Run: build/bench/json/json_bench
//
// The member list of a 1M-member object is larger than what glibc keeps for
// reuse, so each parse maps it afresh; where the first touch of new memory is
// slow (some virtual machines) that page-fault time swamps the 1M case. To
// time the parse alone there, keep freed memory in the process by running it
// with GLIBC_TUNABLES=glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=4294967295
#include <benchmark/benchmark.h>

#include <string>

#include "platform/json/json.h"

namespace {

// {"k0":"v0","k1":"v1",...} with the fields a record reads at the end.
std::string FlatObject(int64_t members) {
  std::string out = "{";
  for (int64_t i = 0; i < members; ++i) {
    out += "\"k" + std::to_string(i) + "\":\"v" + std::to_string(i) + "\",";
  }
  out += R"("status":200,"Result":{"token":"t"}})";
  return out;
}

void Finish(benchmark::State& state, const std::string& text) {
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Parse(benchmark::State& state) {
  const std::string text = FlatObject(state.range(0));
  (void)json::Parse(text);  // the memory the timed runs reuse
  for (auto _ : state) {
    auto v = json::Parse(text);
    if (!v.ok()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(v);
  }
  Finish(state, text);
}

// What a reply reader does: parse, then look up the record's fields.
void BM_ParseAndReadRecord(benchmark::State& state) {
  const std::string text = FlatObject(state.range(0));
  (void)json::Parse(text);
  for (auto _ : state) {
    auto v = json::Parse(text);
    if (!v.ok()) state.SkipWithError("parse failed");
    auto [status, error, result] = json::Fields(*v, {"status", "error", "result"});
    if (status == nullptr || result == nullptr || error != nullptr) state.SkipWithError("lookup");
    benchmark::DoNotOptimize(json::Field(*result, "token"));
  }
  Finish(state, text);
}

void BM_Write(benchmark::State& state) {
  const std::string text = FlatObject(state.range(0));
  const json::Value v = *json::Parse(text);
  for (auto _ : state) {
    std::string out = json::Write(v, /*escape_html=*/true);
    benchmark::DoNotOptimize(out);
  }
  Finish(state, text);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->RangeMultiplier(10)->Range(10000, 1000000)->Complexity(benchmark::oN);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Parse)->Apply(Sizes);
BENCHMARK(BM_ParseAndReadRecord)->Apply(Sizes);
BENCHMARK(BM_Write)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
