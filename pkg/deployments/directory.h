// The analysis of a directory before a deploy: every path below it that
// its .gitignore and .dockerignore patterns leave in, in walk order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/errors/result.h"
#include "platform/ignore/matcher.h"

namespace deployments {

// Receives the lines the user is told about on standard error (unreadable
// ignore files, paths left out of a bundle).
using MessageSink = std::function<void(const std::string&)>;

struct Analisis {
  std::string Dir;                             // absolute
  std::vector<std::string> RelativeFileNames;  // '/'-separated, walk order
  ignore::PatternMatcher excludePatterns;
};

class Directory {
 public:
  const std::string& Dir() const { return a_.Dir; }
  const std::vector<std::string>& RelativeFileNames() const { return a_.RelativeFileNames; }
  bool IsEmpty() const { return a_.RelativeFileNames.empty(); }

 private:
  friend errors::Result<Directory> NewDirectory(const std::string& dir, const MessageSink& messages);
  Directory() = default;
  Analisis a_;
};

// Analyses dir (an absolute path): walks it depth first, entries of each
// directory in ascending byte order and a directory before its contents,
// records symbolic links without following them, and keeps what the
// ignore patterns leave in. The first failure ends the analysis.
errors::Result<Directory> NewDirectory(const std::string& dir, const MessageSink& messages);

// Steps of the analysis, open for tests.
errors::Result<std::vector<std::string>> readIgnores(const std::string& dir, const MessageSink& messages);
// Keeps a top-level .dockerignore and Dockerfile (either case of its first
// letter) in, whatever the list says.
std::vector<std::string> trimExcludes(std::vector<std::string> patterns);

}  // namespace deployments
