/*
 * Compares generated Markdown with literal pages, using one small command tree that each test
 * builds anew. The first two tests render a single page into a string; the last writes the whole
 * tree to a temporary directory and then provokes a write failure.
 */
#include "platform/cli/markdown.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/files.h"

namespace {

using cli::Args;
using cli::Command;

std::unique_ptr<Command> SmallTree() {
  auto ok = [](Command&, const Args&) { return errors::Error(); };
  auto root = std::make_unique<Command>("tool");
  root->SetShort("Tool short").SetLong("Tool long text").SetRun(ok);
  auto& group = root->AddCommand(std::make_unique<Command>("things"));
  group.SetShort("Things").SetRun(ok);
  // Static because the flag keeps a pointer to it and the tree outlives this function.
  static std::string env;
  group.PersistentFlags().String(&env, "environment", "e", "", "environment name");
  group.AddCommand(std::make_unique<Command>("make <name>"))
      .SetShort("makes a thing")
      .SetExample("tool things make x")
      .SetRun(ok);
  group.AddCommand(std::make_unique<Command>("break")).SetShort("breaks").SetRun(ok);
  // Runnable like its siblings, so being hidden is the only thing that keeps it out of the pages.
  group.AddCommand(std::make_unique<Command>("ghost"))
      .SetShort("hidden")
      .SetHidden(true)
      .SetRun(ok);
  // Neither runnable nor the parent of a runnable command.
  group.AddCommand(std::make_unique<Command>("topic")).SetShort("just words");
  root->InitHelpCommand();
  return root;
}

// The prefix shows in the expected pages that targets went through the handler and are not bare
// file names.
std::string Link(const std::string& name) { return "/x/" + name; }

TEST(MarkdownTest, PageOfALeaf) {
  auto root = SmallTree();
  Command* make = nullptr;
  // The first child of the root is "things", the only command added before the help setup.
  for (Command* c : root->Commands()[0]->Commands()) {
    if (c->Name() == "make") make = c;
  }
  io::StringWriter w;
  ASSERT_FALSE(cli::GenMarkdown(*make, w, Link));
  // No long text was set, so the synopsis repeats the short one. The environment flag belongs to
  // the parent and therefore appears under the inherited options.
  EXPECT_EQ(w.str(),
            "## tool things make\n\n"
            "makes a thing\n\n"
            "### Synopsis\n\n"
            "makes a thing\n\n"
            "```\ntool things make <name> [flags]\n```\n\n"
            "### Examples\n\n```\ntool things make x\n```\n\n"
            "### Options\n\n```\n  -h, --help   help for make\n```\n\n"
            "### Options inherited from parent commands\n\n"
            "```\n  -e, --environment string   environment name\n```\n\n"
            "### SEE ALSO\n\n"
            "* [tool things](/x/tool_things.md)\t - Things\n\n");
}

TEST(MarkdownTest, PageOfTheRootListsAvailableChildrenOnly) {
  auto root = SmallTree();
  io::StringWriter w;
  ASSERT_FALSE(cli::GenMarkdown(*root, w, Link));
  EXPECT_EQ(w.str(),
            "## tool\n\n"
            "Tool short\n\n"
            "### Synopsis\n\n"
            "Tool long text\n\n"
            "```\ntool [flags]\n```\n\n"
            "### Options\n\n```\n  -h, --help   help for tool\n```\n\n"
            "### SEE ALSO\n\n"
            "* [tool things](/x/tool_things.md)\t - Things\n\n");
}

TEST(MarkdownTest, TreeWritesPagesChildrenFirstInNameOrder) {
  auto root = SmallTree();
  // The process id keeps test processes running at the same time out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("cli-md-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::string> order;
  // Called once per page, just before its body is generated, so the recorded names give the order
  // of writing.
  auto prepend = [&](const std::string& path) {
    order.push_back(std::filesystem::path(path).filename().string());
    return "front\n";
  };
  ASSERT_FALSE(cli::GenMarkdownTree(*root, dir.string(), prepend, Link));
  // "break" comes before "make" although it was added later, and neither "ghost" nor "topic" gets
  // a page.
  EXPECT_EQ(order, (std::vector<std::string>{"tool_things_break.md", "tool_things_make.md",
                                             "tool_things.md", "tool.md"}));
  // The first 25 bytes are the 6 of the prepended line and 19 of the heading, which cuts "break"
  // short.
  EXPECT_EQ(testsupport::ReadFile((dir / "tool_things_break.md").string()).substr(0, 25),
            "front\n## tool things brea");
  std::filesystem::remove_all(dir);

  // The "missing" directory is never created, so the first page in the order fails and the error
  // names its path.
  auto err = cli::GenMarkdownTree(*root, (dir / "missing").string(), prepend, Link);
  ASSERT_TRUE(err);
  const std::string want = "open " + (dir / "missing" / "tool_things_break.md").string() + ": ";
#if defined(_WIN32)
  // The reason is the system's text, which differs between versions.
  EXPECT_EQ(err.message().substr(0, want.size()), want);
#else
  EXPECT_EQ(err.message(), want + "no such file or directory");
#endif
}

}  // namespace
