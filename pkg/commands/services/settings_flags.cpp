/*
 * Collects the setting flags of a command and turns those given on the command line into setting
 * changes. Initialize registers the flags and has to run first, since Export reads their values
 * back through the flag set it stores.
 */
#include "pkg/commands/services/services.h"

namespace servicescmd {

void SettingsFlags::Initialize(cli::Command& cmd) {
  flagSet_ = &cmd.Flags();
  flagSet_->Duration(&http_connect_timeout_, "http-connect-timeout", "", duration::Duration(0),
                     "--http-connect-timeout 20s");
  // Comes after the registration, since the lookup is by name.
  addFlag("http-connect-timeout");
}

void SettingsFlags::addFlag(const std::string& name) { flags_.push_back(flagSet_->Lookup(name)); }

// The map orders the flags by name, so Export lists settings alphabetically, not as typed.
std::map<std::string, cli::Flag*> SettingsFlags::Changed() const {
  std::map<std::string, cli::Flag*> out;
  for (cli::Flag* f : flags_) {
    if (f->changed) out[f->name] = f;
  }
  return out;
}

std::vector<std::optional<ostrel::models::SettingChange>> SettingsFlags::Export() const {
  std::vector<std::optional<ostrel::models::SettingChange>> out;
  for (const auto& [name, flag] : Changed()) {
    auto d = flagSet_->GetDuration(name);
    if (!d.ok()) continue;  // every setting flag is a duration
    out.push_back(ostrel::models::SettingChange{
        .Name = name, .Value = ostrel::models::SettingValue{.Duration = *d}});
  }
  return out;
}

void NameFlag(std::string* name, cli::Command& cmd) {
  cmd.Flags().String(name, "name", "n", "", "--name myservice");
  // Demands that the flag is given, not that it has text.
  cmd.MarkFlagRequired("name");
}

}  // namespace servicescmd
