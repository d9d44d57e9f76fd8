/*
 * Turns a file argument into its whole content, from standard input or from a named file, and
 * wraps a failure with what triggered the read.
 */
#include "pkg/commands/filescmd/files.h"

#include "platform/fs/fs.h"

namespace filescmd {

errors::Result<std::string> ReadFileArgument(iostreams::IOStreams& ios,
                                             const std::string& file_name,
                                             const std::string& arg_name) {
  // Only the exact string "-" selects standard input, so a file of that name needs a path such as
  // "./-".
  if (file_name == "-") {
    auto data = io::ReadAll(ios.In());
    if (!data.ok()) return errors::Wrap(data.error(), "failed to read stdin(activated by -)");
    return *data;
  }
  // Any file the user names, a pipe such as /dev/stdin included.
  auto data = fs::ReadFile(file_name);
  if (!data.ok()) {
    return errors::Wrapf(data.error(), "failed to read file {}(activated by {})", file_name,
                         arg_name);
  }
  return *data;
}

}  // namespace filescmd
