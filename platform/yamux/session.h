// A yamux session: many independent byte streams over one byte stream (in
// the remote command runner, a websocket; the client side there, the
// server side in the test platform). The session
// runs three tasks of its own: one reads frames, one writes them (the only
// writer of the connection) and one sends the keep-alive pings.
//
// Every blocking call here ends when the session ends: stream reads and
// writes, Open, Accept and Ping then fail with SessionShutdownError (a read
// still hands out what arrived before).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/errors/result.h"
#include "platform/io/io.h"
#include "platform/yamux/errors.h"
#include "platform/yamux/frame.h"

namespace yamux {

struct Config {
  // Streams the peer opened that wait for Accept, and our own openings not
  // yet acknowledged; past it the peer's openings are reset and Open waits.
  int accept_backlog = 256;
  bool enable_keepalive = true;
  std::chrono::milliseconds keepalive_interval{30'000};
  // The longest wait for a frame to reach the connection, and for the
  // answer to a ping.
  std::chrono::milliseconds connection_write_timeout{10'000};
  // The receive window of each stream; at least kInitialStreamWindow.
  uint32_t max_stream_window_size = kInitialStreamWindow;
  // Where diagnostic lines go; nullptr discards them.
  io::Writer* log_output = nullptr;
};

Config DefaultConfig();
errors::Error VerifyConfig(const Config& config);

// The byte stream under a session. The session calls Read from one task and
// Write from another, never two of either at once. Close is called once,
// from a task of its own, and may come while a Read or Write waits: it must
// make them return (a session's Close waits for that only so long).
class Conn : public io::Reader, public io::Writer, public io::Closer {};

class Stream;

class Session {
 public:
  class Impl;

  // Starts the client side over conn.
  static errors::Result<std::unique_ptr<Session>> Client(std::shared_ptr<Conn> conn,
                                                         const Config& config = DefaultConfig());
  // Starts the server side: it opens streams 2, 4, 6, ... and accepts the
  // client's odd ones.
  static errors::Result<std::unique_ptr<Session>> Server(std::shared_ptr<Conn> conn,
                                                         const Config& config = DefaultConfig());
  ~Session();  // Close()
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens a stream (ids 1, 3, 5, ... on the client side). The opening goes out before this
  // returns; the peer's acknowledgement is not awaited. Waits while
  // accept_backlog openings are unacknowledged.
  errors::Result<std::shared_ptr<Stream>> Open();
  // The next stream the peer opened, waiting for one until ctx ends.
  errors::Result<std::shared_ptr<Stream>> Accept(
      const context::Context& ctx = context::Background());
  // Round trip of one ping; TimeoutError without an answer within the
  // write time-out.
  errors::Result<std::chrono::nanoseconds> Ping();
  // Tells the peer that we take no new streams; existing ones go on.
  errors::Error GoAway();
  // Sends a go-away, ends every stream and closes the connection. Each of
  // the go-away and the end of the tasks is awaited at most the write
  // time-out. Safe to call more than once and from several threads.
  errors::Error Close();

  bool IsClosed() const;
  // Waits until the session has ended; true when it has.
  bool WaitClosed(std::chrono::steady_clock::duration timeout) const;
  // Why the session ended: empty while it runs and after a local Close.
  errors::Error Err() const;
  // Streams that are open in at least one direction.
  size_t NumStreams() const;

 private:
  static errors::Result<std::unique_ptr<Session>> Start(std::shared_ptr<Conn> conn,
                                                        const Config& config, bool client);
  explicit Session(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

class Stream : public io::Reader, public io::Writer, public io::Closer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  uint32_t ID() const { return id_; }

  // Waits for data; Eof() after the peer closed its side and every byte
  // was read.
  errors::Result<size_t> Read(char* buf, size_t n) override;
  // Sends all of data, waiting for window as the peer consumes.
  errors::Error Write(std::string_view data) override;
  // Half-close: no more writes; the peer reads end of stream. Reads go on.
  errors::Error CloseWrite();
  // Full close: half-close and drop what arrives from now on (the peer
  // still gets window, so it never stalls on a stream nobody reads).
  errors::Error Close() override;
  // Aborts both directions; the peer sees a reset.
  errors::Error Reset();

  // A zero time point means no deadline. Waits already running see a
  // changed deadline.
  void SetDeadline(TimePoint t);
  void SetReadDeadline(TimePoint t);
  void SetWriteDeadline(TimePoint t);

  // What may still be sent before the peer grants more.
  uint64_t SendWindow() const;

  // Made only by the session.
  Stream(std::shared_ptr<Session::Impl> session, uint32_t id);
  ~Stream() override;

 private:
  friend class Session::Impl;
  struct State;

  std::shared_ptr<Session::Impl> session_;
  const uint32_t id_;
  std::unique_ptr<State> st_;  // guarded by the session's lock
};

}  // namespace yamux
