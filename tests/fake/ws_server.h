// A websocket server on loopback for tests: ws or wss on 127.0.0.1 with an
// ephemeral port. Each accepted connection runs its route's handler on a
// thread of its own with the server side of the connection; handshakes to
// unknown paths (or refused ones) get an HTTP error reply.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors/result.h"
#include "tests/fake/faults.h"
#include "tests/fake/server.h"

namespace fake {

struct WsMessage {
  bool text = false;
  std::string data;
};

// The server side of one connection, used by one handler thread.
class WsPeer {
 public:
  virtual ~WsPeer() = default;
  // The next data message; pings are answered meanwhile.
  virtual errors::Result<WsMessage> Read() = 0;
  virtual errors::Error Write(const WsMessage& m) = 0;
  virtual errors::Error Ping(const std::string& payload) = 0;
  virtual errors::Error Close(int code, const std::string& reason) = 0;
  // Ends the TCP connection without a close frame.
  virtual void Drop() = 0;
};

using WsHandler = std::function<void(const RecordedRequest&, WsPeer&)>;
// Takes the connection's socket right after the handshake and speaks the
// websocket framing itself (so that one thread may read while another
// writes). The server closes the socket when the handler returns.
using WsRawHandler = std::function<void(const RecordedRequest&, int fd)>;

// What Route decides for a handshake: accept it with one of the handlers,
// or refuse it with an HTTP status and body.
struct WsRouting {
  WsHandler handler;
  WsRawHandler raw;
  int status = 0;
  std::string body;
};
using WsRouter = std::function<std::optional<WsRouting>(const RecordedRequest&)>;

class WsServer {
 public:
  explicit WsServer(ServerOptions options = {});
  ~WsServer();
  WsServer(const WsServer&) = delete;
  WsServer& operator=(const WsServer&) = delete;

  // Accepts websocket handshakes on this raw path (without query).
  void Handle(std::string path, WsHandler h);
  // Answers handshakes on this path with an HTTP status and body instead.
  void Refuse(std::string path, int status, std::string body);
  // Decides handshakes the fixed routes do not take; nullopt: not ours.
  void Route(WsRouter router);
  // Every connection that is no handshake the server takes goes byte for
  // byte to the plain HTTP server on 127.0.0.1:port, so that one address
  // serves both (a front for an HTTP server without websockets). Plain
  // connections only: not with TLS.
  void Forward(int port);
  // With Forward: each connection meets the fault of its place, which
  // where names from the request's head (stalls and dropped requests also
  // for the handshakes taken here).
  void Intercept(std::shared_ptr<Faults> faults,
                 std::function<std::string(const RecordedRequest&)> where);

  // With Forward: a request that comes on a kept connection which rested
  // at least `after` is not read, and the connection ends under it, as a
  // front whose idle timer fires as the request comes. Zero: never.
  void CloseKeptAfter(std::chrono::milliseconds after);
  // How many requests a close of CloseKeptAfter met.
  int ClosedUnderRequests() const;
  // A field every 101 reply carries beside the protocol's own.
  void AddUpgradeField(std::string name, std::string value);

  int port() const;
  std::string URL() const;  // "ws://127.0.0.1:<port>" (wss with TLS)
  std::string HostPort() const;
  std::vector<RecordedRequest> Requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fake
