/*
 * Makes new files under random names in a given folder: CreateTemp hands back a NewFile,
 * WriteNewTemp the path of a file already written. Both leave the naming and retrying to
 * WithTempName and pass it only the step that makes the file.
 */
#include <random>
#include <string>

#include "platform/fs/exclusive.h"
#include "platform/fs/fs.h"
#include "platform/fs/stat.h"

namespace fs {

namespace {

// Tries make on names from pattern until one is free: a taken name is tried
// again with another number; anything else fails.
template <class T, class Make>
errors::Result<T> WithTempName(const std::string& dir, std::string_view pattern, Make make) {
  std::string prefix(pattern), suffix;
  // The last star gives way to the number: "a*b*c" becomes "a*b", the number, then "c". With no
  // star the number goes at the end.
  if (auto star = pattern.rfind('*'); star != std::string_view::npos) {
    prefix = std::string(pattern.substr(0, star));
    suffix = std::string(pattern.substr(star + 1));
  }
  std::random_device rd;
  errors::Error last;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = Join(dir, prefix + std::to_string(rd()) + suffix);
    errors::Result<T> made = make(path);
    if (made.ok()) return made;
    last = made.error();
    // With nothing at the path the name was not taken, so another number would not help: a missing
    // folder fails at once, not a hundred times.
    if (!Lstat(path).ok()) return last;
  }
  return last;
}

}  // namespace

errors::Result<std::unique_ptr<NewFile>> CreateTemp(const std::string& dir,
                                                    std::string_view pattern) {
  return WithTempName<std::unique_ptr<NewFile>>(
      dir, pattern, [](const std::string& path) { return CreateNewFile(path, 0600); });
}

errors::Result<std::string> WriteNewTemp(const std::string& dir, std::string_view pattern,
                                         std::string_view data, int mode) {
  return WithTempName<std::string>(dir, pattern,
                                   [&](const std::string& path) -> errors::Result<std::string> {
                                     if (auto err = WriteNewFile(path, data, mode)) return err;
                                     return path;
                                   });
}

}  // namespace fs
