// Lexical path forms. Separators are those of the build target; on Windows
// a path may begin with a volume name ("C:" or "\\\\host\\share"), which
// cleaning keeps and relative paths never cross.
#include <cctype>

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

size_t VolumeNameLength(std::string_view path) {
#if defined(_WIN32)
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    return 2;
  }
  // \\host\share: two separators, a host, one separator, a share.
  if (path.size() >= 5 && IsSep(path[0]) && IsSep(path[1]) && !IsSep(path[2]) && path[2] != '.') {
    size_t i = 3;
    while (i < path.size() && !IsSep(path[i])) ++i;
    if (i + 1 < path.size() && !IsSep(path[i + 1])) {
      ++i;
      while (i < path.size() && !IsSep(path[i])) ++i;
      return i;
    }
  }
  return 0;
#else
  (void)path;
  return 0;
#endif
}

bool IsAbs(std::string_view path) {
#if defined(_WIN32)
  // "\\x" and "C:x" hang on the current drive or folder: not absolute.
  const size_t vol = VolumeNameLength(path);
  if (vol == 0) return false;
  if (IsSep(path[0])) return true;  // a share
  return path.size() > vol && IsSep(path[vol]);
#else
  return !path.empty() && IsSep(path[0]);
#endif
}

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

std::string Clean(std::string_view path) {
  const size_t vol = VolumeNameLength(path);
  if (vol == 0) return CleanWith(path, IsSep, kSep);
  std::string out(path.substr(0, vol));
  for (char& c : out) {
    if (IsSep(c)) c = kSep;
  }
  std::string_view rest = path.substr(vol);
  if (rest.empty()) return IsSep(path[0]) ? out : out + ".";
  return out + CleanWith(rest, IsSep, kSep);
}

std::string CleanSlashPath(std::string_view path) {
  return CleanWith(
      path, [](char c) { return c == '/'; }, '/');
}

namespace {
// Windows compares names without regard to (ASCII) case.
bool SameName(std::string_view a, std::string_view b) {
#if defined(_WIN32)
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
#else
  return a == b;
#endif
}
}  // namespace

errors::Result<std::string> Rel(std::string_view basepath, std::string_view targpath) {
  const size_t base_vol = VolumeNameLength(basepath), targ_vol = VolumeNameLength(targpath);
  std::string base = Clean(basepath);
  std::string targ = Clean(targpath);
  if (SameName(targ, base)) return std::string(".");
  base.erase(0, base_vol);
  targ.erase(0, targ_vol);
  if (base == ".") base.clear();
  if (base.empty() && base_vol > 2) base = std::string(1, kSep);  // the root of a share
  const bool base_slashed = !base.empty() && IsSep(base[0]);
  const bool targ_slashed = !targ.empty() && IsSep(targ[0]);
  auto cannot = [&] {
    return errors::Errorf("Rel: can't make {} relative to {}", targpath, basepath);
  };
  if (base_slashed != targ_slashed ||
      !SameName(basepath.substr(0, base_vol), targpath.substr(0, targ_vol))) {
    return cannot();
  }
  // Skip the leading elements both share.
  const size_t bl = base.size(), tl = targ.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  for (;;) {
    while (bi < bl && !IsSep(base[bi])) ++bi;
    while (ti < tl && !IsSep(targ[ti])) ++ti;
    if (!SameName(std::string_view(targ).substr(t0, ti - t0),
                  std::string_view(base).substr(b0, bi - b0))) {
      break;
    }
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
