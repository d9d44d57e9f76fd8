// Markdown pages of a command tree: one page per available command, named
// after its command path with blanks turned into "_" and ".md" appended.
#pragma once

#include <functional>
#include <string>

#include "platform/cli/command.h"
#include "platform/errors/error.h"
#include "platform/io/io.h"

namespace cli {

// Turns a page's file name ("tolv_environments.md") into the link written
// in other pages.
using LinkHandler = std::function<std::string(const std::string& file_name)>;
// Text written before a page's body, given the page's file path.
using FilePrepender = std::function<std::string(const std::string& file_path)>;

// The page body of one command: its path, short help, synopsis, usage line,
// examples, own and inherited flags, and links to its parent and available
// sub-commands (in name order). No generation stamp.
errors::Error GenMarkdown(const Command& cmd, io::Writer& out, const LinkHandler& link);

// The file name of a command's page.
std::string MarkdownFileName(const Command& cmd);

// Writes the page of every available command below cmd (sub-commands first,
// in name order, then the command itself) into dir, which must exist.
// Stops at the first page that cannot be written; earlier pages stay.
errors::Error GenMarkdownTree(const Command& cmd, const std::string& dir,
                              const FilePrepender& prepend, const LinkHandler& link);

}  // namespace cli
