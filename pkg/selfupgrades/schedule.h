// What the root command and the version command need of the self-upgrade
// holder: start the day's background check when one is due, start one
// whatever the date, and handlers that wait for it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/io/io.h"

namespace selfupgrades {

// Blocks until the process's upgrade check has ended; returns its result.
using AwaitHandler = std::function<errors::Error(const context::Context&)>;

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  // Starts the check in the background when one is due and returns a
  // handler in every case (one that returns at once when nothing started).
  virtual AwaitHandler AsyncSchedule(const context::Context& ctx) = 0;
  // Starts the check in the background whatever the date.
  virtual AwaitHandler Async(const context::Context& ctx) = 0;
  // The running version, "<dev>" when the build has none.
  virtual std::string CurrentVersion() const = 0;
};

// Passes everything to another holder, writing one line when the daily
// check is scheduled and one when it is awaited, so tests of the test
// build can see the root's hooks run.
class MarkedScheduler : public Scheduler {
 public:
  MarkedScheduler(std::shared_ptr<Scheduler> inner, io::Writer& markers)
      : inner_(std::move(inner)), markers_(markers) {}
  AwaitHandler AsyncSchedule(const context::Context& ctx) override;
  AwaitHandler Async(const context::Context& ctx) override { return inner_->Async(ctx); }
  std::string CurrentVersion() const override { return inner_->CurrentVersion(); }

 private:
  std::shared_ptr<Scheduler> inner_;
  io::Writer& markers_;
};

}  // namespace selfupgrades
