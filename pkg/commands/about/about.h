// The top-level about commands: version (alias "about") and the hidden
// generate-docs.
#pragma once

#include <memory>
#include <string>

#include "pkg/selfupgrades/schedule.h"
#include "platform/cli/command.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"

namespace about {

// Adds the about commands to the root.
void ExportToAbsoluteRoot(const context::Context& ctx,
                          std::shared_ptr<selfupgrades::Scheduler> upgrades, cli::Command& root);

// version: the running version and the support address, then an upgrade
// check whatever the date, waited for.
std::unique_ptr<cli::Command> NewVersionCommand(const context::Context& ctx,
                                                std::shared_ptr<selfupgrades::Scheduler> upgrades);

// generate-docs: writes the tree's Markdown pages; on the first failure it
// logs the error and ends the process with 1.
std::unique_ptr<cli::Command> NewGenerateDocsCommand();

// The pages of the whole tree of root in dir, each with its front matter;
// links point at /cli/<page>, the root page at /cli. Each link is logged
// through the plain logger.
errors::Error GenerateDocs(const cli::Command& root, const std::string& dir);

// The front matter of the page at path.
std::string FrontMatter(const std::string& path);
// The link of a page file name ("tolv_environments.md" -> "/cli/tolv_environments").
std::string PageLink(const std::string& file_name);

}  // namespace about
