/*
 * Splits and joins paths as plain text, follows symbolic links to their end, reads whole files and
 * sorts file errors into kinds. The path functions share one search for the last separator and set
 * a volume name aside before they cut. The file functions pass on the error of the step that
 * failed. The predicates look through the chain of causes, so they still recognise a file error
 * after it has been wrapped.
 */
#include "platform/fs/fs.h"

#include <fmt/core.h>

#include "platform/fs/stat.h"
#include "platform/fs/temp_names.h"

namespace fs {

namespace {
#if defined(_WIN32)
// Both slashes separate on Windows, while elsewhere a backslash is an ordinary character of a
// name.
bool IsSep(char c) { return c == '/' || c == '\\'; }
constexpr char kSep = '\\';
#else
bool IsSep(char c) { return c == '/'; }
constexpr char kSep = '/';
#endif

size_t LastSep(std::string_view p) {
  // i stays one above the index it looks at, so the unsigned counter can stop at 0 without
  // wrapping.
  for (size_t i = p.size(); i > 0; --i) {
    if (IsSep(p[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}
}  // namespace

namespace {
// Drops the last element and the whole run of separators before it: "a//b" gives "a", and "a/b/"
// gives "a/b" because its last element is empty.
std::string DirWithoutVolume(std::string_view path) {
  size_t i = LastSep(path);
  if (i == std::string_view::npos) return ".";
  while (i > 0 && IsSep(path[i - 1])) --i;
  // Nothing but separators came before the name, so the root is kept: "/a" gives "/".
  if (i == 0) return std::string(1, path[0]);
  return std::string(path.substr(0, i));
}
}  // namespace

std::string Dir(std::string_view path) {
  const size_t vol = VolumeNameLength(path);
  if (vol == 0) return DirWithoutVolume(path);
  std::string rest = DirWithoutVolume(path.substr(vol));
  // The folder of "C:x" is "C:."; of a share's root, the share.
  if (rest == ".")
    return IsSep(path[0]) ? std::string(path.substr(0, vol)) : Clean(path.substr(0, vol));
  return Clean(std::string(path.substr(0, vol)) + rest);
}

// Trailing separators are ignored, so "/a/b/" gives "b". One character is left standing, so "/"
// stays "/", and an empty path stays empty.
std::string Base(std::string_view path) {
  path.remove_prefix(VolumeNameLength(path));
  while (path.size() > 1 && IsSep(path.back())) path.remove_suffix(1);
  size_t i = LastSep(path);
  if (i == std::string_view::npos || path.size() == 1) return std::string(path);
  return std::string(path.substr(i + 1));
}

std::string Join(std::string_view dir, std::string_view name) {
  // Keeps a bare name relative instead of moving it to the root, and protects back() below from an
  // empty string.
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (!IsSep(out.back())) out.push_back(kSep);
  out.append(name);
  return out;
}

bool Exists(const std::string& path) {
  auto st = Stat(path);
  // A failure other than "not found", such as a refused permission, counts as existing.
  return st.ok() || !IsNotExist(st.error());
}

errors::Result<std::string> FinalTarget(const std::string& path) {
  // As many links as Linux follows in one lookup.
  constexpr int kMaxLinks = 40;
  std::string at = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    auto info = Lstat(at);
    if (!info.ok()) {
      // The end of a dangling link is a valid answer: the caller gets the path where the file
      // would be.
      if (IsNotExist(info.error())) return at;
      return info.error();
    }
    if (info->type != FileType::kSymlink) return at;
    auto to = Readlink(at);
    if (!to.ok()) return to.error();
    // Not cleaned: ".." in a target steps out of the link's real folder.
    size_t sep = LastSep(at);
    // A relative target counts from the link's own folder: "d/l" pointing to "../x" becomes
    // "d/../x". A link without a separator lies in the current folder, so its target can stand as
    // it is.
    at = IsAbs(*to) || sep == std::string::npos ? *to : at.substr(0, sep + 1) + *to;
  }
  // A loop: the system's own error for it.
  auto st = Stat(path);
  if (!st.ok()) return st.error();
  // Can be reached with a chain of exactly forty links, where the loop ends before looking at what
  // the last one points to.
  return at;
}

errors::Result<std::string> ReadFile(const std::string& path) {
  auto file = Open(path);
  if (!file.ok()) return file.error();
  return io::ReadAll(**file);
}

namespace detail {

// For "/etc/app.conf" this gives ".app.conf.tmp-".
std::string TempPrefix(const std::string& path) { return "." + Base(path) + ".tmp-"; }

// The exact length is checked first, so an entry with a longer or shorter tail is not taken for
// one of this path's temporaries.
bool IsTemporaryOf(std::string_view entry, std::string_view prefix) {
  if (entry.size() != prefix.size() + kTempRandom || !entry.starts_with(prefix)) return false;
  for (char c : entry.substr(prefix.size())) {
    const bool letter_or_digit =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit) return false;
  }
  return true;
}

}  // namespace detail

PathError::PathError(std::string op, std::string path, int code)
    : op_(std::move(op)), path_(std::move(path)), code_(code) {}

bool IsNotExist(const errors::Error& err) {
  // As gives nullptr for an empty error and for a chain without a PathError, so both answer false.
  auto* p = err.As<PathError>();
  return p != nullptr && p->NotExist();
}

bool IsPermission(const errors::Error& err) {
  auto* p = err.As<PathError>();
  return p != nullptr && p->Permission();
}

bool IsRefusedFile(const errors::Error& err) { return err.As<RefusedFileError>() != nullptr; }

RefusedFileError::RefusedFileError(std::string path, Reason reason, int64_t max_bytes)
    : path_(std::move(path)), reason_(reason), max_bytes_(max_bytes) {}

// Names the limit in the largest unit that divides it evenly: 2048 becomes "2 KiB", but 1536 stays
// "1536 bytes". Zero divides evenly by everything, so the tests for a positive limit send it to "0
// bytes".
std::string RefusedFileError::Text() const {
  if (reason_ == Reason::kNotRegular) return path_ + " is not a regular file";
  constexpr int64_t kKiB = 1024, kMiB = 1024 * kKiB;
  std::string limit;
  if (max_bytes_ > 0 && max_bytes_ % kMiB == 0) {
    limit = fmt::format("{} MiB", max_bytes_ / kMiB);
  } else if (max_bytes_ > 0 && max_bytes_ % kKiB == 0) {
    limit = fmt::format("{} KiB", max_bytes_ / kKiB);
  } else {
    limit = fmt::format("{} bytes", max_bytes_);
  }
  return path_ + " is larger than " + limit;
}

// ReadAll is given no limit, so max_bytes takes effect only through the file that OpenLimited
// returns.
errors::Result<std::string> ReadRegularFile(const std::string& path, int64_t max_bytes) {
  auto file = OpenLimited(path, max_bytes);
  if (!file.ok()) return file.error();
  return io::ReadAll(**file);
}

}  // namespace fs
