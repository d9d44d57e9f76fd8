// Websocket client (RFC 6455). Dial opens a ws or wss connection with extra
// request headers under a cancellable context and a handshake time limit;
// the connection sends and receives whole messages. One reader and one
// writer may work at the same time from different threads; pings are
// answered while a read is waiting. The peer's close, a dropped connection
// and a local Close all surface as read errors.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/context/context.h"
#include "platform/errors/result.h"
#include "platform/http/headers.h"

namespace ws {

enum class MessageType { kText = 1, kBinary = 2 };

struct Message {
  MessageType type = MessageType::kBinary;
  std::string data;
};

class Conn {
 public:
  virtual ~Conn() = default;
  // Sends data whole as one message.
  virtual errors::Error WriteMessage(MessageType type, std::string_view data) = 0;
  // Waits for the next whole data message (text or binary).
  virtual errors::Result<Message> ReadMessage() = 0;
  // Sends a close frame, waits for the answer at most the dial's
  // close_timeout, then closes the connection; a blocked read or write
  // returns. Ends in bounded time also when the peer no longer reads or
  // answers. Safe to call twice.
  virtual errors::Error Close() = 0;
};

// The server's answer to the opening handshake.
struct HandshakeResponse {
  int status_code = 0;
  std::string status;  // "101 Switching Protocols"
  http::Headers headers;
  std::string body;
};

struct DialOptions {
  http::Headers headers;
  std::chrono::milliseconds handshake_timeout{std::chrono::seconds(45)};
  // How long Close gives the peer to take and answer the close frame.
  std::chrono::milliseconds close_timeout{std::chrono::seconds(2)};
  // The largest message a read accepts.
  size_t read_limit = 64 << 20;
  // PEM bundle to trust; empty: $SSL_CERT_FILE when set, else the system's.
  std::string ca_file;
};

struct DialResult {
  std::shared_ptr<Conn> conn;                 // set on success
  std::optional<HandshakeResponse> response;  // whenever the server answered
  errors::Error err;
};

// A handshake the server answered without the upgrade: "websocket: bad
// handshake: " with the reply's status, its Location when it has one and
// the start of its body, escaped.
class BadHandshakeError : public errors::ErrorBase {
 public:
  explicit BadHandshakeError(const HandshakeResponse& reply);
  std::string Text() const override { return text_; }
  int status_code() const { return status_code_; }

 private:
  int status_code_;
  std::string text_;
};

// The connection ended: the peer's close frame (its code and reason), or
// 1006 when it went away without one.
class CloseError : public errors::ErrorBase {
 public:
  CloseError(int code, std::string reason) : code_(code), reason_(std::move(reason)) {}
  std::string Text() const override;
  int code() const { return code_; }
  const std::string& reason() const { return reason_; }

 private:
  int code_;
  std::string reason_;
};

// Reads and writes on a connection closed by Close.
errors::Error ClosedConnError();

// url: ws:// or wss://, sent byte for byte (a path starting with "//"
// stays). Proxies come from the environment (HTTPS_PROXY for wss,
// HTTP_PROXY for ws, NO_PROXY; loopback never proxied) through CONNECT or
// SOCKS5.
DialResult Dial(const context::Context& ctx, const std::string& url,
                const DialOptions& options = {});

}  // namespace ws
