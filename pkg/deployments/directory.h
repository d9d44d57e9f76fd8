// The analysis of a directory before a deploy: every path below it that
// its .gitignore and .dockerignore patterns leave in, in walk order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/errors/result.h"
#include "platform/ignore/matcher.h"
#include "platform/iostreams/iostreams.h"

namespace deployments {

struct Analisis {
  std::string Dir;                             // absolute
  std::vector<std::string> RelativeFileNames;  // '/'-separated, walk order
  ignore::PatternMatcher excludePatterns;
};

// Seams for tests of a tree that changes under the walk: called once a
// folder's entries are listed, and once an entry is inspected.
struct WalkHooks {
  std::function<void(const std::string& abs_dir)> listed;
  std::function<void(const std::string& abs_path)> inspected;
};

class Directory {
 public:
  const std::string& Dir() const { return a_.Dir; }
  const std::vector<std::string>& RelativeFileNames() const { return a_.RelativeFileNames; }
  bool IsEmpty() const { return a_.RelativeFileNames.empty(); }

 private:
  friend errors::Result<Directory> NewDirectory(const std::string& dir, iostreams::IOStreams& ios,
                                                const WalkHooks& hooks);
  Directory() = default;
  Analisis a_;
};

// Analyses dir (an absolute path): walks it depth first, entries of each
// directory in ascending byte order and a directory before its contents,
// records symbolic links without following them, and keeps what the
// ignore patterns leave in. The first failure ends the analysis; an
// ignore file that cannot be opened is only told on standard error. A path
// gone by the time the walk inspects it (another program's temporary file)
// is left out, as if it had not been listed.
errors::Result<Directory> NewDirectory(const std::string& dir, iostreams::IOStreams& ios);
errors::Result<Directory> NewDirectory(const std::string& dir, iostreams::IOStreams& ios,
                                       const WalkHooks& hooks);

// Steps of the analysis, open for tests.
errors::Result<std::vector<std::string>> readIgnores(const std::string& dir,
                                                     iostreams::IOStreams& ios);
// Keeps a top-level .dockerignore and Dockerfile (either case of its first
// letter) in, whatever the list says.
std::vector<std::string> trimExcludes(std::vector<std::string> patterns);

}  // namespace deployments
