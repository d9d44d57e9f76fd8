// A temporary directory tree for the analysis and bundle tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace deployments::testing {

namespace fs = std::filesystem;

class TestTree {
 public:
  TestTree() {
    std::random_device rd;
    // Two random numbers keep the trees of tests running side by side apart.
    root_ =
        fs::temp_directory_path() / ("tolv-tree-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root_);
    // Other users may need to walk it (tests that drop privileges).
    fs::permissions(root_, fs::perms::all);
  }
  ~TestTree() {
    std::error_code ec;
    // Tests may leave folders without permissions, which would stop remove_all. The body runs
    // before increment enters a folder, so its permissions are restored in time to list it. Errors
    // go to ec, as a destructor must not throw.
    for (auto it = fs::recursive_directory_iterator(
             root_, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // Setting permissions follows links, so a link could change its target or fail when
      // dangling.
      if (!it->is_symlink())
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(root_, ec);
  }
  TestTree(const TestTree&) = delete;
  TestTree& operator=(const TestTree&) = delete;

  std::string Root() const { return root_.string(); }
  // rel must be relative: joining an absolute path would replace root_.
  std::string Path(const std::string& rel) const { return (root_ / rel).string(); }

  void File(const std::string& rel, const std::string& content = "") {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << content;
  }
  void Dir(const std::string& rel) { fs::create_directories(root_ / rel); }
  void Link(const std::string& rel, const std::string& target) {
    fs::create_directories((root_ / rel).parent_path());
    // The target is stored as given and resolved from the link's own folder, so it need not exist.
    fs::create_symlink(target, root_ / rel);
  }
  void Chmod(const std::string& rel, fs::perms p) { fs::permissions(root_ / rel, p); }
  // Runs a shell command in the tree's root; true on success.
  bool Sh(const std::string& cmd) const {
    return std::system(("cd '" + Root() + "' && " + cmd).c_str()) == 0;
  }

 private:
  fs::path root_;
};

}  // namespace deployments::testing
