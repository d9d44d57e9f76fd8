/*
 * Gives tests plain values to compare with what is on disk: a file's content, or a folder's tree
 * as sorted relative paths.
 */
#include "tests/support/files.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "platform/fs/fs.h"

namespace testsupport {

std::string ReadFile(const std::string& path) {
  auto data = fs::ReadFile(path);
  if (!data.ok()) throw std::runtime_error(data.error().message());
  return std::move(*data);
}

std::vector<std::string> Tree(const std::string& dir) {
  namespace sfs = std::filesystem;
  std::vector<std::string> out;
  if (!sfs::exists(dir)) return out;
  for (const auto& e : sfs::recursive_directory_iterator(dir)) {
    std::string rel = sfs::relative(e.path(), dir).generic_string();
    // is_directory follows links, so without the second check a link to a folder would be listed
    // like a folder.
    if (e.is_directory() && !e.is_symlink()) rel += "/";
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace testsupport
