/*
 * Renders commands as Markdown pages. GenMarkdown builds one page in a string and hands it to the
 * writer in a single call, while GenMarkdownTree walks the commands depth first and stores each
 * page as a file. Child links and the recursion use the same filtered, sorted list, and link
 * targets and file names come from the same function, so a link to a child matches the page
 * written for it.
 */
#include "platform/cli/markdown.h"

#include <fmt/core.h>

#include <algorithm>

#include "platform/fs/fs.h"

namespace cli {
namespace {

std::vector<const Command*> AvailableByName(const Command& cmd) {
  std::vector<const Command*> out;
  for (const Command* c : cmd.Commands()) {
    if (c->IsAvailable()) out.push_back(c);
  }
  std::sort(out.begin(), out.end(),
            [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

// The path is taken by value and edited in place: "tool things make" becomes
// "tool_things_make.md".
std::string FileNameFor(std::string path) {
  std::replace(path.begin(), path.end(), ' ', '_');
  return path + ".md";
}

}  // namespace

std::string MarkdownFileName(const Command& cmd) { return FileNameFor(cmd.CommandPath()); }

errors::Error GenMarkdown(const Command& cmd, io::Writer& out, const LinkHandler& link) {
  const std::string name = cmd.CommandPath();
  std::string buf;
  buf += "## " + name + "\n\n";
  buf += cmd.Short() + "\n\n";
  buf += "### Synopsis\n\n";
  buf += (cmd.Long().empty() ? cmd.Short() : cmd.Long()) + "\n\n";
  if (cmd.Runnable()) buf += fmt::format("```\n{}\n```\n\n", cmd.UseLine());
  if (!cmd.Example().empty()) {
    buf += fmt::format("### Examples\n\n```\n{}\n```\n\n", cmd.Example());
  }
  // The listing ends with its own newline, so the closing fence follows directly. An empty listing
  // drops the whole section.
  std::string local = FlagUsages(cmd.LocalFlags());
  if (!local.empty()) buf += "### Options\n\n```\n" + local + "```\n\n";
  std::string inherited = FlagUsages(cmd.InheritedFlags());
  if (!inherited.empty()) {
    buf += "### Options inherited from parent commands\n\n```\n" + inherited + "```\n\n";
  }
  auto children = AvailableByName(cmd);
  if (cmd.Parent() != nullptr || !children.empty()) {
    buf += "### SEE ALSO\n\n";
    if (const Command* parent = cmd.Parent()) {
      buf += fmt::format("* [{}]({})\t - {}\n", parent->CommandPath(),
                         link(MarkdownFileName(*parent)), parent->Short());
    }
    for (const Command* child : children) {
      buf += fmt::format("* [{}]({})\t - {}\n", child->CommandPath(),
                         link(MarkdownFileName(*child)), child->Short());
    }
    buf += "\n";
  }
  return out.Write(buf);
}

errors::Error GenMarkdownTree(const Command& cmd, const std::string& dir,
                              const FilePrepender& prepend, const LinkHandler& link) {
  // Only children are filtered here; the command the call starts from gets its page whether it is
  // available or not.
  for (const Command* child : AvailableByName(cmd)) {
    if (auto err = GenMarkdownTree(*child, dir, prepend, link)) return err;
  }
  const std::string path = fs::Join(dir, MarkdownFileName(cmd));
  // The prepended text and the body are collected in memory first, so a failure in GenMarkdown
  // leaves no partly written file for this page.
  io::StringWriter page;
  (void)page.Write(prepend(path));
  if (auto err = GenMarkdown(cmd, page, link)) return err;
  return fs::WriteFile(path, page.str(), 0644);
}

}  // namespace cli
