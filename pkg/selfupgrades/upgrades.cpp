#include "pkg/selfupgrades/upgrades.h"

#include "ravolt/replace.h"

namespace selfupgrades {

Upgrades::Upgrades(std::shared_ptr<ravolt::Updater> up, std::shared_ptr<config::NamedFiles> uc,
                   logging::Plain* log, Now now)
    : up_(std::move(up)), uc_(std::move(uc)), log_(log), now_(std::move(now)) {
  if (!now_) now_ = [] { return civil::Clock::now(); };
}

Upgrades::~Upgrades() {
  std::lock_guard<std::mutex> lock(tasks_mu_);
  tasks_.clear();  // joined
}

std::string Upgrades::CurrentVersion() const {
  const std::string& v = up_->meta().Version;
  return v.empty() ? "<dev>" : v;
}

void Upgrades::LoadState() {
  ScheduleState loaded;
  auto data = uc_->ReadFile(kStateFile);
  if (!data.ok()) {
    Log().Printf("(failed to load upgrade schedule state: {})", data.error().message());
  } else if (!data->empty()) {
    auto decoded = DecodeState(*data, uc_->PathOf(kStateFile));
    if (decoded.ok()) {
      loaded = *decoded;
    } else {
      Log().Printf("(failed to load upgrade schedule state: {})", decoded.error().message());
    }
  }
  std::lock_guard<std::mutex> lock(state_mu_);
  state_ = loaded;
}

ScheduleState Upgrades::state() const {
  std::lock_guard<std::mutex> lock(state_mu_);
  return state_;
}

AwaitHandler Upgrades::AsyncSchedule(const context::Context& ctx) {
  LoadState();
  auto last = state().LastChecked;
  if (last && sameDay(*last, civil::Local(now_()))) {
    return [](const context::Context&) { return errors::Error(); };
  }
  return Async(ctx);
}

AwaitHandler Upgrades::Async(const context::Context& ctx) {
  std::function<void()> step = [this, ctx] { (void)await(ctx); };
  if (start_) {
    start_(std::move(step));
  } else {
    std::lock_guard<std::mutex> lock(tasks_mu_);
    // Without a thread the handler's call is the check.
    if (tasks_.emplace_back().Start("the upgrade check", std::move(step))) tasks_.pop_back();
  }
  return [this](const context::Context& c) { return await(c); };
}

errors::Error Upgrades::await(const context::Context& ctx) {
  std::lock_guard<std::mutex> lock(mu_);
  if (checked_) return {};
  checked_ = true;

  auto found = up_->Check(ctx);
  // A failed check is silent and not recorded, so the next command asks again.
  if (!found.ok()) return {};
  std::shared_ptr<ravolt::AvailableUpgrade> upgrade = *found;
  if (upgrade) {
    Log().Printf("[upgrading to tolv {}]", upgrade->Version);
    errors::Error err = upgrade->Apply(ctx);
    upgrade->Close();
    if (err.Is<ravolt::InstallBusyError>()) {
      // Another process is putting an image in place this moment; its
      // result stands for this check too.
      Log().Printf("[upgrade skipped {}: {}]", upgrade->Version, err.message());
    } else if (err) {
      Log().Printf("[upgrade failed {}: {}]", upgrade->Version, err.message());
      // A site or connection that failed this time is asked again by the
      // next command. An image refused by its signature, or an executable
      // that cannot be replaced, would fail again after a whole download
      // on every command: that ends the day's check.
      if (!err.Is<ravolt::LastingError>()) return {};
    } else {
      Log().Printf("[upgraded to tolv {}, available on the next command]", upgrade->Version);
    }
  }

  ScheduleState next;
  next.LastChecked = civil::Local(now_());
  {
    std::lock_guard<std::mutex> state_lock(state_mu_);
    state_ = next;
  }
  return uc_->WriteFile(EncodeState(next), kStateFile);
}

std::unique_ptr<Upgrades> New(std::shared_ptr<ravolt::Updater> up,
                              std::shared_ptr<config::NamedFiles> uc) {
  return std::make_unique<Upgrades>(std::move(up), std::move(uc));
}

}  // namespace selfupgrades
