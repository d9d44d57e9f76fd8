#include "platform/zip/extract.h"

#include <fmt/core.h>

#include <map>
#include <utility>
#include <vector>

#include "platform/fs/exclusive.h"
#include "platform/fs/fs.h"
#include "platform/fs/stat.h"
#include "platform/strconv/escape.h"

namespace zip {

namespace {

errors::Error Refuse(const Entry& entry, std::string_view why) {
  return errors::Errorf("refusing to unpack {}: {}", strconv::EscapeLine(entry.name), why);
}

std::vector<std::string> Split(std::string_view name) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    parts.emplace_back(name.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

bool IsDriveLetter(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

// An existing entry at a file's path, a link on the way to an entry, or
// something other than a folder where a folder must be. Only what is there
// is looked at: the walk ends at the first element that is missing.
errors::Error InTheWay(const std::string& target, const std::vector<std::string>& parts,
                       bool folder) {
  std::string at = target;
  for (size_t i = 0; i < parts.size(); ++i) {
    at = fs::Join(at, parts[i]);
    auto info = fs::Lstat(at);
    if (!info.ok()) return {};
    const bool last = i + 1 == parts.size();
    if (last && !folder) return errors::Errorf("{} already exists", strconv::EscapeLine(at));
    if (info->type == fs::FileType::kSymlink) {
      return errors::Errorf("refusing to write through the symbolic link {}",
                            strconv::EscapeLine(at));
    }
    if (!info->IsDir()) {
      return errors::Errorf("{} already exists and is not a folder", strconv::EscapeLine(at));
    }
  }
  return {};
}

std::string Joined(const std::vector<std::string>& parts, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

// Entries that clash among themselves: two of one path where one is a
// file, or a file where another entry needs a folder. The paths are kept
// as a tree of their elements, flat so that no depth recurses: a name
// thousands of elements deep costs its length, not its length squared.
class Clashes {
 public:
  errors::Error Add(const Entry& entry, const std::vector<std::string>& parts) {
    const bool folder = entry.kind == Kind::kFolder;
    size_t at = 0;
    for (size_t n = 1; n <= parts.size(); ++n) {
      at = Child(at, parts[n - 1]);
      Node& node = nodes_[at];
      const bool as_folder = folder || n < parts.size();
      if (as_folder) {
        if (node.file) {
          return Refuse(entry, fmt::format("{} is a file of the archive",
                                           strconv::EscapeLine(Joined(parts, n))));
        }
        node.folder = true;
      } else if (node.file) {
        return Refuse(entry, "another entry unpacks to the same path");
      } else if (node.folder) {
        return Refuse(entry, "a folder of the archive has its path");
      } else {
        node.file = true;
      }
    }
    return {};
  }

 private:
  struct Node {
    bool file = false, folder = false;  // folder: named or on the way
  };

  size_t Child(size_t parent, const std::string& name) {
    auto [it, added] = children_.try_emplace({parent, name}, nodes_.size());
    if (added) nodes_.emplace_back();
    return it->second;
  }

  std::vector<Node> nodes_ = std::vector<Node>(1);  // [0] is the target itself
  std::map<std::pair<size_t, std::string>, size_t> children_;
};

}  // namespace

errors::Result<std::string> TargetName(const Entry& entry, std::string_view root) {
  if (entry.kind == Kind::kSymlink) return Refuse(entry, "it is a symbolic link");
  if (entry.kind == Kind::kOther) return Refuse(entry, "it is neither a file nor a folder");
  std::string name = entry.name;
  if (name.find('\0') != std::string::npos) return Refuse(entry, "its name holds a NUL byte");
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (!root.empty() && name.size() > root.size() && name.starts_with(root) &&
      name[root.size()] == '/') {
    name.erase(0, root.size() + 1);
  }
  if (name.starts_with('/')) return Refuse(entry, "its path is absolute");
  if (IsDriveLetter(name)) return Refuse(entry, "its path names a drive");
  std::string out;
  for (const auto& part : Split(name)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return Refuse(entry, "its path has a \"..\" element");
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

errors::Error ExtractAll(const Reader& reader, const std::string& target,
                         const ExtractOptions& options) {
  struct Planned {
    const Entry* entry;
    std::vector<std::string> parts;
  };
  std::vector<Planned> plan;
  Clashes clashes;
  uint64_t total = 0;
  for (const auto& entry : reader.entries()) {
    auto name = TargetName(entry, options.root);
    if (!name.ok()) return name.error();
    if (name->empty()) continue;
    if (entry.kind == Kind::kFile) {
      if (entry.size > options.max_total - total) {
        return errors::Errorf("the archive unpacks to more than {} bytes", options.max_total);
      }
      total += entry.size;
    }
    plan.push_back({&entry, Split(*name)});
    if (auto err = clashes.Add(entry, plan.back().parts)) return err;
  }

  // What is in the way fails the unpacking before anything is written, so
  // that a refused archive leaves the folder as it was.
  for (const auto& [entry, parts] : plan) {
    if (auto err = InTheWay(target, parts, entry->kind == Kind::kFolder)) return err;
  }

  uint64_t left = options.max_total;
  for (const auto& [entry, parts] : plan) {
    const bool folder = entry->kind == Kind::kFolder;
    // Looked at again: the folder may have changed since.
    if (auto err = InTheWay(target, parts, folder)) return err;
    std::string path = target;
    for (const auto& part : parts) path = fs::Join(path, part);
    if (folder) {
      // The walk stops at the first element that cannot be made: nothing
      // deeper can be made either, and going on would cost time in the
      // square of a hostile name's depth (a folder entry thousands deep).
      // A folder that cannot be made is left to the files inside it to
      // report; a file's missing folder fails its creation below.
      std::string at = target;
      for (const auto& part : parts) {
        at = fs::Join(at, part);
        if (!fs::Lstat(at).ok() && fs::MkdirAll(at, static_cast<int>(entry->mode))) break;
      }
      continue;
    }

    if (options.on_file) options.on_file(path);
    auto file = fs::CreateNewFile(path, static_cast<int>(entry->mode));
    if (!file.ok()) return file.error();
    errors::Error err = reader.Extract(*entry, **file, left);
    errors::Error closed = (*file)->Close();
    if (!err) err = closed;
    if (err) {
      (void)fs::Remove(path);
      return err;
    }
    left -= entry->size;
  }
  return {};
}

}  // namespace zip
