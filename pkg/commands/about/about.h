// The top-level about commands: the hidden generate-docs (and version,
// which is registered first once it exists).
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

// generate-docs: writes the tree's Markdown pages; on the first failure it
// logs the error and ends the process with 1.
std::unique_ptr<cli::Command> NewGenerateDocsCommand(const context::Context& ctx);

// The pages of the whole tree of root in dir, each with its front matter;
// links point at /cli/<page>, the root page at /cli. Each link is logged
// through the plain logger.
errors::Error GenerateDocs(const cli::Command& root, const std::string& dir);

// The front matter of the page at path.
std::string FrontMatter(const std::string& path);
// The link of a page file name ("tolv_environments.md" -> "/cli/tolv_environments").
std::string PageLink(const std::string& file_name);

}  // namespace about
