// The limits of ClientOptions over one exchange, kept the same way by every
// back-end: the back-end says when bytes come and how long it waited for
// them, and asks between waits whether a limit is passed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/http/http.h"

namespace http::detail {

// Every reply's header block (status line to blank line) is at most
// kHeaderLimit bytes, the websocket upgrade's and a tunnel's included, and
// each field's name and value at most kFieldLimit: Beast's own store of
// fields holds one in 16 bits and throws past that, so no reply gives it a
// larger one, and every back-end takes the same replies.
inline constexpr size_t kHeaderLimit = 1 << 20;
inline constexpr size_t kFieldLimit = 64 << 10;

// Whether a field of a reply is past kFieldLimit.
inline bool FieldTooLarge(std::string_view name, std::string_view value) {
  return name.size() > kFieldLimit || value.size() > kFieldLimit;
}

// "response header field over 64 KiB"; each client says whose.
errors::Error FieldTooLargeError();

class Limits {
 public:
  using Clock = std::chrono::steady_clock;

  // The deadlines count from now.
  explicit Limits(const ClientOptions& options, Clock::time_point now = Clock::now());

  // The connection is up: the connect limit no longer applies.
  void Connected() { connect_deadline_.reset(); }
  // Bytes went out or came in at now; only bytes in count for the rate floor.
  void Active(Clock::time_point now) { last_activity_ = now; }
  void Received(uint64_t n, Clock::time_point now) {
    period_bytes_ += n;
    last_activity_ = now;
  }
  // Time spent waiting for bytes, the span the rate floor is measured over.
  void Waited(Clock::duration d) { waited_ += d; }

  // Fails once the exchange is past its deadline, below its rate floor or
  // idle too long (a LimitError); otherwise lowers timeout_ms to when one of
  // them, or the deadline of ctx, could next be passed.
  errors::Error Check(Clock::time_point now, const context::Context& ctx, long& timeout_ms);

 private:
  Clock::time_point last_activity_;
  std::chrono::milliseconds idle_{0};
  std::optional<Clock::time_point> deadline_;
  std::optional<Clock::time_point> connect_deadline_;
  std::chrono::milliseconds connect_limit_{0};
  // The rate floor: bytes counted over the time spent waiting, so a reader
  // that takes its time is not blamed on the server.
  size_t low_speed_limit_ = 0;
  std::chrono::milliseconds low_speed_time_{0};
  Clock::duration waited_{0};
  uint64_t period_bytes_ = 0;
};

}  // namespace http::detail
