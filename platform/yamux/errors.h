// Typed errors of a yamux session, so callers can tell a reset stream from a
// lost session without matching texts.
#pragma once

#include <string>

#include "platform/errors/error.h"

namespace yamux {

// The peer broke the protocol; the session ends after a go-away with the
// protocol-error code.
class ProtocolError : public errors::ErrorBase {
 public:
  explicit ProtocolError(std::string detail) : detail_(std::move(detail)) {}
  std::string Text() const override { return "yamux protocol error: " + detail_; }
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

// The session has ended; the cause, when there is one, says why.
class SessionShutdownError : public errors::ErrorBase {
 public:
  explicit SessionShutdownError(errors::Error cause = {}) : cause_(std::move(cause)) {}
  std::string Text() const override {
    return cause_ ? "session shutdown: " + cause_.message() : "session shutdown";
  }
  errors::Error Cause() const override { return cause_; }

 private:
  errors::Error cause_;
};

class StreamResetError : public errors::ErrorBase {
 public:
  std::string Text() const override { return "stream reset"; }
};

// Use of a stream after this side closed it (or closed it for writing).
class StreamClosedError : public errors::ErrorBase {
 public:
  std::string Text() const override { return "stream closed"; }
};

// The peer sent a go-away: it takes no new streams.
class RemoteGoAwayError : public errors::ErrorBase {
 public:
  std::string Text() const override { return "remote end is not accepting connections"; }
};

// The peer ended the session with a go-away carrying an error code.
class RemoteErrorGoAwayError : public errors::ErrorBase {
 public:
  explicit RemoteErrorGoAwayError(uint32_t code) : code_(code) {}
  std::string Text() const override;
  uint32_t code() const { return code_; }

 private:
  uint32_t code_;
};

class StreamsExhaustedError : public errors::ErrorBase {
 public:
  std::string Text() const override { return "streams exhausted"; }
};

// A read or write deadline of a stream passed.
class TimeoutError : public errors::ErrorBase {
 public:
  std::string Text() const override { return "i/o deadline reached"; }
};

// A frame could not be handed to the connection within the write time-out.
class ConnectionWriteTimeoutError : public errors::ErrorBase {
 public:
  std::string Text() const override { return "connection write timeout"; }
};

// No answer to a keep-alive ping within the write time-out; ends the session.
class KeepAliveTimeoutError : public errors::ErrorBase {
 public:
  std::string Text() const override { return "keepalive timeout"; }
};

}  // namespace yamux
