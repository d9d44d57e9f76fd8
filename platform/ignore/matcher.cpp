/*
 * Compiles ignore patterns and decides whether a path is excluded. New trims and cleans each text,
 * checks it as a glob, and keeps it either as a literal or as an expression made by GlobToRegex.
 * Matching asks the patterns in order, and the last one that hits decides. A hit on a directory
 * also counts for what lies below it, so a State with one flag per pattern is handed down from
 * parent to child.
 */
#include "platform/ignore/matcher.h"

#include "platform/ignore/clean.h"
#include "platform/utf8/utf8.h"

namespace ignore {
namespace {

errors::Error BadPattern() { return errors::New("syntax error in pattern"); }

// One character of a glob class at s[i]; false when there is none or it
// may not stand there unescaped.
bool GlobClassChar(std::string_view s, size_t& i) {
  if (i >= s.size() || s[i] == '-' || s[i] == ']') return false;
  if (s[i] == '\\') {
    ++i;
    if (i >= s.size()) return false;
  }
  // Takes a whole UTF-8 character, so a range may have ends of several bytes; malformed bytes make
  // the class invalid.
  size_t n = utf8::ValidLength(s, i);
  if (n == 0) return false;
  i += n;
  return true;
}

}  // namespace

errors::Error ValidateGlob(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '\\') {
      if (i + 1 >= s.size()) return BadPattern();
      i += 2;
      continue;
    }
    if (c != '[') {
      ++i;
      continue;
    }
    ++i;
    if (i < s.size() && s[i] == '^') ++i;
    int nrange = 0;
    for (;;) {
      // "]" closes the class only after one entry, so "[]" is an error. An unclosed class ends in
      // GlobClassChar failing at the end of the text, which also ends this loop.
      if (i < s.size() && s[i] == ']' && nrange > 0) {
        ++i;
        break;
      }
      if (!GlobClassChar(s, i)) return BadPattern();
      if (i < s.size() && s[i] == '-') {
        ++i;
        if (!GlobClassChar(s, i)) return BadPattern();
      }
      ++nrange;
    }
  }
  return {};
}

std::string GlobToRegex(std::string_view p) {
  std::string re = "^";
  for (size_t i = 0; i < p.size();) {
    char c = p[i];
    if (c == '*') {
      if (i + 1 < p.size() && p[i + 1] == '*') {
        i += 2;
        if (i < p.size() && p[i] == '/') ++i;  // "**/" is one unit
        re += i >= p.size() ? ".*" : "(.*/)?";
      } else {
        ++i;
        re += "[^/]*";
      }
      continue;
    }
    if (c == '?') {
      re += "[^/]";
    } else if (c == '.' || c == '$') {
      re += '\\';
      re += c;
    } else if (c == '\\') {
      re += '/';
    } else {
      re += c;  // keeps its meaning in the expression: "[Dd]" is a class
    }
    ++i;
  }
  re += '$';
  return re;
}

bool PatternMatcher::Pattern::Match(std::string_view path) const {
  if (literal) return path == *literal;
  return regex.Search(path);
}

errors::Result<PatternMatcher> PatternMatcher::New(const std::vector<std::string>& texts) {
  PatternMatcher m;
  for (const std::string& text : texts) {
    std::string_view t = TrimSpace(text);
    if (t.empty()) continue;
    Pattern p;
    if (t[0] == '!') {
      if (t.size() == 1) return errors::New("illegal exclusion pattern: \"!\"");
      p.exclusion = true;
      t.remove_prefix(1);
    }
    std::string body = CleanPattern(t);
    if (auto err = ValidateGlob(body)) return err;
    // '.' is not in this set, because a name such as "a.b" means the same when compared as plain
    // text.
    if (body.find_first_of("*?[]\\^$|+(){}") == std::string::npos) {
      p.literal = body;
    } else {
      auto re = Regex::Compile(GlobToRegex(body));
      // A pattern that is valid as a glob but not as an expression is as
      // unusable as a malformed glob.
      if (!re.ok()) return BadPattern();
      p.regex = std::move(*re);
    }
    m.patterns_.push_back(std::move(p));
  }
  return m;
}

// Needs the state of path's direct parent, or null at the top, from this same matcher, since flags
// are matched to patterns by index.
bool PatternMatcher::MatchesBelow(std::string_view path, const State* parent, State* out) const {
  State own(patterns_.size(), 0);
  bool excluded = false;
  for (size_t i = 0; i < patterns_.size(); ++i) {
    const Pattern& p = patterns_[i];
    bool hit = (parent != nullptr && i < parent->size() && (*parent)[i]) || p.Match(path);
    // Recorded for every pattern, even one overruled later, because children decide afresh from
    // all the flags.
    own[i] = hit;
    if (hit) excluded = !p.exclusion;
  }
  // Written only after the loop has finished reading parent, so out may be the same object.
  if (out != nullptr) *out = std::move(own);
  return excluded;
}

// Walks down the path: "a/b/c" is matched as "a", then "a/b", then whole, and only the last result
// is returned.
bool PatternMatcher::Matches(std::string_view path) const {
  if (patterns_.empty()) return false;
  State state;
  bool have_parent = false;
  for (size_t i = 0;;) {
    size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) {
      return MatchesBelow(path, have_parent ? &state : nullptr, nullptr);
    }
    State next;
    MatchesBelow(path.substr(0, slash), have_parent ? &state : nullptr, &next);
    state = std::move(next);
    have_parent = true;
    i = slash + 1;
  }
}

}  // namespace ignore
