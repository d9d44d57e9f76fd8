// The one kind of request the updater makes: a GET whose body is read up to
// a size cap, within a time or rate bound.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/context/context.h"
#include "platform/errors/result.h"

namespace ravolt {

struct Fetched {
  int status = 0;
  std::string body;  // read only for status 200
};

// Errors that come before any status are transport errors; an error while
// reading the body of a 200 answer (past the cap, or the connection lost)
// is a ReadError, so callers can tell "could not ask" from "could not read".
class ReadError : public errors::ErrorBase {
 public:
  explicit ReadError(errors::Error cause) : cause_(std::move(cause)) {}
  std::string Text() const override { return cause_.message(); }
  errors::Error Cause() const override { return cause_; }

 private:
  errors::Error cause_;
};

// What one request may take. A request past its time or below its rate
// fails like a lost connection (a ReadError once the body has begun).
struct Bounds {
  size_t max_body = 0;
  // For the whole request, reading the body included; zero means none.
  std::chrono::milliseconds total{0};
  // A floor on the average rate, in bytes a second over each period;
  // either zero means none.
  size_t min_rate = 0;
  std::chrono::milliseconds rate_period{0};
};

class Fetcher {
 public:
  virtual ~Fetcher() = default;
  virtual errors::Result<Fetched> Get(const context::Context& ctx, const std::string& url,
                                      const Bounds& bounds) = 0;
};

}  // namespace ravolt
