// Ignore patterns compiled for matching relative, slash-separated paths.
// The last pattern that matches a path decides: a plain pattern excludes
// it, an exception ('!' in front) takes it back. A pattern matches a path
// when it matches the whole path or any of its parent directories, so a
// pattern that names a directory covers everything below it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/result.h"
#include "platform/ignore/regex.h"

namespace ignore {

class PatternMatcher {
 public:
  PatternMatcher() = default;

  // Fails with "illegal exclusion pattern: \"!\"" for a lone '!' and with
  // "syntax error in pattern" for a malformed pattern.
  static errors::Result<PatternMatcher> New(const std::vector<std::string>& patterns);

  // Whether path (cleaned, relative, '/'-separated) is excluded.
  bool Matches(std::string_view path) const;

  // Per pattern: whether it matched a path or one of the path's parents.
  using State = std::vector<char>;
  // The same as Matches for a path whose parent directory's State is
  // given (nullptr for a path at the top level); fills the path's own
  // State, so a walk matches each path once per pattern.
  bool MatchesBelow(std::string_view path, const State* parent, State* out) const;

  bool empty() const { return patterns_.empty(); }

 private:
  struct Pattern {
    bool exclusion = false;
    std::optional<std::string> literal;  // the whole pattern is plain text
    Regex regex;
    bool Match(std::string_view path) const;
  };
  std::vector<Pattern> patterns_;
};

// Checks the glob syntax of a pattern: "syntax error in pattern" when a
// character class is not closed or holds a bad range.
errors::Error ValidateGlob(std::string_view pattern);

// The regular expression a pattern stands for.
std::string GlobToRegex(std::string_view pattern);

}  // namespace ignore
