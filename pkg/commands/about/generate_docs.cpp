#include <fmt/core.h>

#include <filesystem>

#include "pkg/commands/about/about.h"
#include "platform/cli/markdown.h"
#include "platform/logging/plain.h"
#include "platform/process/process.h"

namespace about {

std::string FrontMatter(const std::string& path) {
  std::string title = std::filesystem::path(path).stem().string();
  std::replace(title.begin(), title.end(), '_', ' ');
  return fmt::format("---\ntitle: \"Corvalen CLI: {}\"\ncommandTitle: \"{}\"\nlayout: cli\n---\n",
                     title, title);
}

std::string PageLink(const std::string& file_name) {
  std::string base = file_name;
  if (base.size() >= 3 && base.compare(base.size() - 3, 3, ".md") == 0) {
    base.resize(base.size() - 3);
  }
  std::string url = "/cli/" + base;
  logging::Std().Printf("url: {}", url);
  if (url == "/cli/tolv") return "/cli";
  return url;
}

errors::Error GenerateDocs(const cli::Command& root, const std::string& dir) {
  return cli::GenMarkdownTree(root, dir, FrontMatter, PageLink);
}

std::unique_ptr<cli::Command> NewGenerateDocsCommand() {
  auto cmd = std::make_unique<cli::Command>("generate-docs");
  auto output = std::make_shared<std::string>();
  cmd->SetShort("Generates markdown documentation").AddAlias("about").SetHidden(true);
  cmd->Flags().String(output.get(), "output", "o", "temp",
                      "output directory to write all the diles");
  cmd->SetRun([output](cli::Command& c, const cli::Args&) -> errors::Error {
    if (auto err = GenerateDocs(c.Root(), *output)) {
      logging::Std().Print(err.message());
      process::Exit(1);
    }
    return {};
  });
  return cmd;
}

void ExportToAbsoluteRoot(const context::Context& ctx,
                          std::shared_ptr<selfupgrades::Scheduler> upgrades, cli::Command& root) {
  // version goes first: its "about" alias must win over generate-docs's.
  root.AddCommand(NewVersionCommand(ctx, std::move(upgrades)));
  root.AddCommand(NewGenerateDocsCommand());
}

}  // namespace about
