// Any bytes as what a yamux server sends. Every header decodes to fields
// that encode back to the same twelve bytes; and a client session fed the
// bytes, with its own stream open, must neither crash, hang nor hand out
// more than it was sent, and must end once the connection has ended.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/io/io.h"
#include "platform/yamux/frame.h"
#include "platform/yamux/session.h"

namespace {

// Hands out the peer's bytes in pieces of a few sizes, then the end; takes
// whatever the session writes.
class ScriptedConn : public yamux::Conn {
 public:
  explicit ScriptedConn(std::string_view data) : data_(data) {}
  errors::Result<size_t> Read(char* p, size_t n) override {
    if (closed_ || at_ == data_.size()) return io::Eof();
    size_t step = 1 + (reads_++ * 7) % 64;
    size_t k = std::min({n, step, data_.size() - at_});
    std::memcpy(p, data_.data() + at_, k);
    at_ += k;
    return k;
  }
  errors::Error Write(std::string_view) override { return {}; }
  errors::Error Close() override {
    closed_ = true;
    return {};
  }

 private:
  std::string data_;
  size_t at_ = 0;
  size_t reads_ = 0;
  std::atomic<bool> closed_{false};
};

// What a stream hands out until it ends; a broken bound aborts.
size_t Drain(yamux::Stream& s, size_t bound) {
  size_t total = 0;
  char buf[512];
  for (;;) {
    auto n = s.Read(buf, sizeof buf);
    if (!n.ok()) return total;
    total += *n;
    if (total > bound) std::abort();
  }
}

void Headers(std::string_view data) {
  for (size_t at = 0; at + yamux::kHeaderSize <= data.size();) {
    std::string_view raw = data.substr(at, yamux::kHeaderSize);
    auto h = yamux::DecodeHeader(raw);
    if (!h.ok()) return;
    auto again = yamux::EncodeHeader(*h);
    if (std::string_view(again.data(), again.size()) != raw) std::abort();
    if (yamux::Describe(*h).empty()) std::abort();
    at += yamux::kHeaderSize;
    if (h->type == yamux::FrameType::kData) at += h->length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  Headers(data);

  yamux::Config config = yamux::DefaultConfig();
  config.enable_keepalive = false;
  config.connection_write_timeout = std::chrono::milliseconds(500);
  config.accept_backlog = 8;
  auto session = yamux::Session::Client(std::make_shared<ScriptedConn>(data), config);
  if (!session.ok()) std::abort();
  size_t received = 0;
  auto own = (*session)->Open();
  if (own.ok()) received += Drain(**own, size);
  // The streams the peer opened; a frame header each at least.
  for (size_t i = 0; i <= size / yamux::kHeaderSize; ++i) {
    auto [ctx, cancel] = context::WithTimeout(context::Background(), std::chrono::milliseconds(0));
    auto peer = (*session)->Accept(ctx);
    cancel();
    if (!peer.ok()) break;
    received += Drain(**peer, size - received);
  }
  if (!(*session)->WaitClosed(std::chrono::seconds(20))) std::abort();
  (void)(*session)->Close();
  return 0;
}
