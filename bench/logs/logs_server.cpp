// The log stream of the logs benchmark: makes (or reuses) a file of framed
// log records and serves it on loopback as the seeded environment's log
// stream, beside the local platform's other routes. Prints
//   port <n>
//   bytes <size of the file>
// and serves until standard input ends.
//
//   logs_server FILE [RECORDS]
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "platform/fs/fs.h"
#include "streams/alivestreams/encoder.h"
#include "tests/fake/api_server.h"
#include "tests/fake/state/state.h"

namespace {

// Records of the length a busy web service writes, a keep-alive now and
// then as a quiet moment would send.
std::string MakeStream(size_t records) {
  std::string out;
  out.reserve(records * 150);
  for (size_t i = 0; i < records; ++i) {
    std::string json =
        R"({"container":"web-1","datacenterName":"local-rack","log":"GET /api/items/)" +
        std::to_string(i) +
        R"( 200 1.2ms","service":"web","stack":"app",)"
        R"("stream":"stdout"})";
    out += streams::alivestreams::ChunkFrame(json);
    if (i % 1000 == 999) out += streams::alivestreams::KeepAliveFrame();
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: logs_server FILE [RECORDS]\n");
    return 2;
  }
  const std::string path = argv[1];
  const size_t records = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000000;
  auto existing = fs::ReadFile(path);
  std::shared_ptr<const std::string> bytes;
  if (existing.ok() && !existing->empty()) {
    bytes = std::make_shared<const std::string>(std::move(*existing));
  } else {
    bytes = std::make_shared<const std::string>(MakeStream(records));
    if (auto err = fs::WriteFile(path, *bytes, 0644)) {
      std::fprintf(stderr, "logs_server: %s\n", err.message().c_str());
      return 1;
    }
  }

  fake::PlatformState state;
  fake::APIServer api;
  api.SetDefault([&](const fake::APICall& c) { return state.Handle(c); });
  api.Answer("retrieveEnvironmentLogs", [bytes](const fake::APICall&) {
    fake::Reply r;
    r.headers.Set("Content-Type", "application/octet-stream");
    r.content_length = static_cast<long long>(bytes->size());
    auto pos = std::make_shared<size_t>(0);
    r.Pull([bytes, pos]() -> std::optional<std::string> {
      if (*pos >= bytes->size()) return std::nullopt;
      size_t n = std::min<size_t>(size_t{1} << 20, bytes->size() - *pos);
      std::string slice = bytes->substr(*pos, n);
      *pos += n;
      return slice;
    });
    return r;
  });
  std::printf("port %d\nbytes %zu\n", api.server().port(), bytes->size());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
