// The time a whole exchange takes when the reply carries a huge header
// block: 75,000 lines folded into one field, the same number folded across
// many fields, and as many plain fields. The work must grow linearly with
// the block; a block the client refuses must be refused at once. The label
// says whether the reply was read or refused (and why).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/http/http.h"
#include "tests/support/net.h"

namespace {

// Answers every connection on 127.0.0.1 with the same bytes, then closes.
class RawServer {
 public:
  explicit RawServer(std::string reply) : reply_(std::move(reply)) {
    auto listener = testsupport::ListenLoopback(16);
    fd_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  void Serve() {
    while (!stop_) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      // The request is small: one read takes it.
      char buf[4096];
      (void)!read(c, buf, sizeof buf);
      for (size_t at = 0; at < reply_.size();) {
        ssize_t n = write(c, reply_.data() + at, reply_.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      shutdown(c, SHUT_WR);
      while (read(c, buf, sizeof buf) > 0) {
      }
      close(c);
    }
  }

  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

enum Shape { kOneField, kManyFields, kPlain };

std::string Reply(Shape shape, int lines) {
  std::string r = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
  if (shape == kOneField) r += "X-Folded: a\r\n";
  for (int i = 0; i < lines; ++i) {
    switch (shape) {
      case kOneField:
        r += " b\r\n";
        break;
      case kManyFields:
        // Every other line is a continuation.
        r += i % 2 == 0 ? "X-F" + std::to_string(i) + ": a\r\n" : std::string(" b\r\n");
        break;
      case kPlain:
        r += "X-P" + std::to_string(i) + ": a\r\n";
        break;
    }
  }
  return r + "\r\nok";
}

void Exchange(benchmark::State& state) {
  auto shape = static_cast<Shape>(state.range(0));
  int lines = static_cast<int>(state.range(1));
  RawServer srv(Reply(shape, lines));
  std::string outcome;
  for (auto _ : state) {
    auto resp = http::DefaultClient().Do(context::Background(), {"GET", srv.URL(), {}, {}});
    if (!resp.ok()) {
      outcome = "refused: " + resp.error().message();
      continue;
    }
    auto body = http::ReadBody(*resp);
    outcome = body.ok() ? "read, " + std::to_string(resp->headers.fields().size()) + " fields"
                        : "body failed: " + body.error().message();
  }
  if (outcome.size() > 120) outcome = outcome.substr(0, 120) + "...";
  state.SetLabel(outcome);
}

BENCHMARK(Exchange)
    ->ArgNames({"shape", "lines"})
    ->Args({kOneField, 7500})
    ->Args({kOneField, 75000})
    ->Args({kManyFields, 7500})
    ->Args({kManyFields, 75000})
    ->Args({kPlain, 75000})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
