// What the root command needs of the self-upgrade holder: start the day's
// background check when one is due, and a handler that waits for it.
#pragma once

#include <functional>

#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/io/io.h"

namespace selfupgrades {

// Blocks until the check started by AsyncSchedule has ended; returns its
// result.
using AwaitHandler = std::function<errors::Error(const context::Context&)>;

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  // Starts the check in the background when one is due and returns a
  // handler in every case (one that returns at once when nothing started).
  virtual AwaitHandler AsyncSchedule(const context::Context& ctx) = 0;
};

// Schedules nothing. With a marker writer it writes one line when asked to
// schedule and one when awaited, so tests can see the root's hooks run.
class NoUpgrades : public Scheduler {
 public:
  explicit NoUpgrades(io::Writer* markers = nullptr) : markers_(markers) {}
  AwaitHandler AsyncSchedule(const context::Context& ctx) override;

 private:
  io::Writer* markers_;
};

}  // namespace selfupgrades
