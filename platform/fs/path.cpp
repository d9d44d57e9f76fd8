// Lexical path forms. Separators are those of the build target; drive
// letters are left to the Windows back-end.
#include "platform/fs/fs.h"

namespace fs {

namespace {
#if defined(_WIN32)
constexpr char kSep = '\\';
bool IsSep(char c) { return c == '/' || c == '\\'; }
#else
constexpr char kSep = '/';
bool IsSep(char c) { return c == '/'; }
#endif
}  // namespace

bool IsAbs(std::string_view path) { return !path.empty() && IsSep(path[0]); }

namespace {

// The one cleaning algorithm, for a given set of separators; out_sep is
// what it writes between elements.
template <class IsSeparator>
std::string CleanWith(std::string_view path, IsSeparator is_sep, char out_sep) {
  if (path.empty()) return ".";
  const bool rooted = is_sep(path[0]);
  std::string out;
  if (rooted) out.push_back(out_sep);
  // Where ".." can no longer back up: after the root, or after leading "..".
  size_t dotdot = out.size();
  size_t i = rooted ? 1 : 0;
  while (i < path.size()) {
    if (is_sep(path[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < path.size() && !is_sep(path[j])) ++j;
    std::string_view elem = path.substr(i, j - i);
    i = j;
    if (elem == ".") continue;
    if (elem == "..") {
      if (out.size() > dotdot) {
        size_t k = out.size();
        while (k > dotdot && out[k - 1] != out_sep) --k;
        out.resize(k > dotdot ? k - 1 : dotdot);
      } else if (!rooted) {
        if (!out.empty()) out.push_back(out_sep);
        out.append("..");
        dotdot = out.size();
      }
      continue;
    }
    if (out.size() > (rooted ? 1u : 0u)) out.push_back(out_sep);
    out.append(elem);
  }
  if (out.empty()) return ".";
  return out;
}

}  // namespace

std::string Clean(std::string_view path) { return CleanWith(path, IsSep, kSep); }

std::string CleanSlashPath(std::string_view path) {
  return CleanWith(
      path, [](char c) { return c == '/'; }, '/');
}

errors::Result<std::string> Rel(std::string_view basepath, std::string_view targpath) {
  std::string base = Clean(basepath);
  const std::string targ = Clean(targpath);
  if (targ == base) return std::string(".");
  if (base == ".") base.clear();
  const bool base_slashed = !base.empty() && IsSep(base[0]);
  const bool targ_slashed = !targ.empty() && IsSep(targ[0]);
  auto cannot = [&] {
    return errors::Errorf("Rel: can't make {} relative to {}", targpath, basepath);
  };
  if (base_slashed != targ_slashed) return cannot();
  // Skip the leading elements both share.
  const size_t bl = base.size(), tl = targ.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  for (;;) {
    while (bi < bl && !IsSep(base[bi])) ++bi;
    while (ti < tl && !IsSep(targ[ti])) ++ti;
    if (targ.compare(t0, ti - t0, base, b0, bi - b0) != 0) break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  if (base.compare(b0, bi - b0, "..") == 0) return cannot();
  if (b0 == bl) return targ.substr(t0);
  std::string out = "..";
  for (size_t k = b0; k < bl; ++k) {
    if (IsSep(base[k])) {
      out.push_back(kSep);
      out.append("..");
    }
  }
  if (t0 != tl) {
    out.push_back(kSep);
    out.append(targ, t0, std::string::npos);
  }
  return out;
}

}  // namespace fs
