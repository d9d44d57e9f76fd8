// The process's self-upgrade holder: at most one check per process, at most
// one completed check recorded per day in the user's "upgrades" file. A
// check or download that failed is not recorded; an image refused by its
// signature or an executable that cannot be replaced is (it would cost a
// whole download on every command).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pkg/config/named_files.h"
#include "pkg/selfupgrades/schedule.h"
#include "pkg/selfupgrades/state.h"
#include "platform/civil/civil.h"
#include "platform/logging/plain.h"
#include "platform/task/task.h"
#include "ravolt/updater.h"

namespace selfupgrades {

inline constexpr const char* kStateFile = "upgrades";

class Upgrades : public Scheduler {
 public:
  using Now = std::function<civil::Clock::time_point()>;

  // log: where the progress lines go (the process's plain logger when null).
  Upgrades(std::shared_ptr<ravolt::Updater> up, std::shared_ptr<config::NamedFiles> uc,
           logging::Plain* log = nullptr, Now now = nullptr);
  // Waits for the background checks this holder started.
  ~Upgrades() override;
  Upgrades(const Upgrades&) = delete;
  Upgrades& operator=(const Upgrades&) = delete;

  // The running version, or "<dev>" when the build has none.
  std::string CurrentVersion() const override;

  // Reads the state file; anything unusable reads as "never checked".
  void LoadState();
  ScheduleState state() const;

  // Starts a check in the background unless one completed today.
  AwaitHandler AsyncSchedule(const context::Context& ctx) override;
  // Starts a check in the background whatever the date; the handler runs
  // the same step, so calling it waits for that check (or, where no thread
  // could be had for it, makes it).
  AwaitHandler Async(const context::Context& ctx) override;

  // Tests decide when the background step runs; by default it runs on a
  // thread of its own at once.
  using TaskStarter = std::function<void(std::function<void()>)>;
  void SetTaskStarter(TaskStarter start) { start_ = std::move(start); }

 private:
  errors::Error await(const context::Context& ctx);
  logging::Plain& Log() const { return log_ ? *log_ : logging::Std(); }

  std::shared_ptr<ravolt::Updater> up_;
  std::shared_ptr<config::NamedFiles> uc_;
  logging::Plain* log_;
  Now now_;

  std::mutex mu_;  // held across check, download and replacement
  bool checked_ = false;

  mutable std::mutex state_mu_;
  ScheduleState state_;

  std::mutex tasks_mu_;
  std::vector<task::Task> tasks_;
  TaskStarter start_;
};

std::unique_ptr<Upgrades> New(std::shared_ptr<ravolt::Updater> up,
                              std::shared_ptr<config::NamedFiles> uc);

}  // namespace selfupgrades
