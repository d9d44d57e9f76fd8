// The root command "tolv": its descriptions, the two hooks that start and
// await the day's upgrade check, and the command groups in their fixed
// order.
#pragma once

#include <memory>
#include <string>

#include "pkg/environment/environment.h"
#include "pkg/selfupgrades/schedule.h"
#include "platform/cli/command.h"
#include "platform/context/context.h"

namespace commands {

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx, environment::Env& env,
                                             std::shared_ptr<selfupgrades::Scheduler> upgrades);

// The version as help shows it: the build's version text, "<dev>" when empty.
std::string VersionName(const std::string& version);

}  // namespace commands
