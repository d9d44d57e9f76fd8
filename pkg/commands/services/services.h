// The services group: create, list, update, run, delete, publish,
// unpublish and set-command. Each command reads its flags and calls one
// operation of the services manager; the group's --stack and --environment
// reach every call unchanged (empty: the current ones).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/models/services.h"
#include "pkg/commands/stacks/common/common.h"
#include "pkg/services/services.h"
#include "platform/cli/command.h"
#include "platform/context/context.h"

namespace servicescmd {

using Scope = std::shared_ptr<common::StackScope>;

// Builds the group and adds it to the root command.
void ExportToAbsoluteRoot(const context::Context& ctx, std::shared_ptr<services::Manager> manager,
                          cli::Command& root);
std::unique_ptr<cli::Command> newRootCommand(const context::Context& ctx,
                                             std::shared_ptr<services::Manager> manager);

// Each reads the group's flags from the scope the group registered.
std::unique_ptr<cli::Command> NewCreateCommand(const context::Context& ctx,
                                               std::shared_ptr<services::Manager> manager,
                                               Scope scope);
std::unique_ptr<cli::Command> NewListCommand(const context::Context& ctx,
                                             std::shared_ptr<services::Manager> manager,
                                             Scope scope);
std::unique_ptr<cli::Command> NewUpdateCommand(const context::Context& ctx,
                                               std::shared_ptr<services::Manager> manager,
                                               Scope scope);
std::unique_ptr<cli::Command> NewRunCommand(const context::Context& ctx,
                                            std::shared_ptr<services::Manager> manager,
                                            Scope scope);
std::unique_ptr<cli::Command> NewDeleteCommand(const context::Context& ctx,
                                               std::shared_ptr<services::Manager> manager,
                                               Scope scope);
std::unique_ptr<cli::Command> NewPublishCommand(const context::Context& ctx,
                                                std::shared_ptr<services::Manager> manager,
                                                Scope scope);
std::unique_ptr<cli::Command> NewUnpublishCommand(const context::Context& ctx,
                                                  std::shared_ptr<services::Manager> manager,
                                                  Scope scope);
std::unique_ptr<cli::Command> NewSetCommandCommand(const context::Context& ctx,
                                                   std::shared_ptr<services::Manager> manager,
                                                   Scope scope);

// The flags that stand for service settings; a setting is named after its
// flag and holds the flag's duration.
class SettingsFlags {
 public:
  // Registers the setting flags on the command.
  void Initialize(cli::Command& cmd);
  // The setting flags the command line set, by name.
  std::map<std::string, cli::Flag*> Changed() const;
  bool AnyChanged() const { return !Changed().empty(); }
  // One change per set flag; an empty list, never an absent one.
  std::vector<std::optional<ostrel::models::SettingChange>> Export() const;

 private:
  void addFlag(const std::string& name);

  std::vector<cli::Flag*> flags_;
  cli::FlagSet* flagSet_ = nullptr;
  duration::Duration http_connect_timeout_{};
};

// --name / -n, required.
void NameFlag(std::string* name, cli::Command& cmd);

}  // namespace servicescmd
