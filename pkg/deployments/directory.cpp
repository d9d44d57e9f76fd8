/*
 * Turns a directory into the list of relative paths left after its ignore files are applied.
 * NewDirectory hands an Analisis to analyze, which checks the root, has loadIgnores merge and
 * compile the patterns, then lets Walker recurse depth first. The patterns must be in place before
 * the walk, since Walker tests each path against them and appends the survivors to the same
 * Analisis. An error that stops the walk reaches the caller instead of a partial list.
 */
#include "pkg/deployments/directory.h"

#include <algorithm>

#include "pkg/commands/commonflags/messages.h"
#include "platform/fs/stat.h"
#include "platform/ignore/reader.h"

namespace deployments {
namespace {

std::string JoinPath(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i > 0) out += ' ';
    out += v[i];
  }
  return out;
}

// A missing file yields an empty list, so ignore files are optional. A file that opens but fails
// while its patterns are read is an error carrying its path.
errors::Result<std::vector<std::string>> readIgnoreFile(const std::string& dir,
                                                        const std::string& name,
                                                        iostreams::IOStreams& ios) {
  auto file = fs::OpenLimited(JoinPath(dir, name), ignore::kMaxFile);
  if (!file.ok()) {
    if (fs::IsNotExist(file.error())) return std::vector<std::string>{};
    // A pipe, device or oversized file is not read; going on without its
    // patterns would bundle what it meant to leave out.
    if (fs::IsRefusedFile(file.error())) return file.error();
    commonflags::UnfortunateMessage(ios, "Error reading {}: {}", name, file.error().message());
    return std::vector<std::string>{};
  }
  auto patterns = ignore::ReadPatterns(**file);
  if (!patterns.ok()) return errors::Wrap(patterns.error(), JoinPath(dir, name));
  return trimExcludes(std::move(*patterns));
}

errors::Result<std::vector<std::string>> readGitIgnores(const std::string& dir,
                                                        iostreams::IOStreams& ios) {
  return readIgnoreFile(dir, ".gitignore", ios);
}

errors::Result<std::vector<std::string>> readDockerignore(const std::string& dir,
                                                          iostreams::IOStreams& ios) {
  return readIgnoreFile(dir, ".dockerignore", ios);
}

errors::Result<ignore::PatternMatcher> loadIgnores(const std::string& dir,
                                                   iostreams::IOStreams& ios) {
  auto patterns = readIgnores(dir, ios);
  if (!patterns.ok()) return errors::Wrap(patterns.error(), "failed to read ignores from " + dir);
  auto m = ignore::PatternMatcher::New(*patterns);
  if (!m.ok()) {
    return errors::WithCause(
        "failed to load ignore patterns [" + Join(*patterns) + "] " + m.error().message(),
        m.error());
  }
  return std::move(*m);
}

// Holds references only, so the Analisis and the hooks must outlive the walk.
class Walker {
 public:
  Walker(Analisis& a, const WalkHooks& hooks) : a_(a), hooks_(hooks) {}

  // One path met by the walk, with the error met while reading it.
  errors::Error walk(const std::string& rel, const errors::Error& read_err, bool excluded) {
    if (excluded) return {};  // even when it cannot be read
    if (read_err) {
      if (fs::IsPermission(read_err)) {
        return errors::WithCause(
            "access denied to path " + rel + ", " + read_err.message() +
                ". You can either fix the permissions for this path or use .gitignore or "
                ".dockerignore to ignore this path",
            read_err);
      }
      return errors::WithCause("failed to inspect path " + rel + ", " + read_err.message(),
                               read_err);
    }
    if (rel != ".") a_.RelativeFileNames.push_back(rel);
    return {};
  }

  // Walks the directory rel (excluded or not) below the root.
  errors::Error WalkDir(const std::string& rel, const std::string& abs, bool excluded,
                        const ignore::PatternMatcher::State* state) {
    auto names = fs::ReadDirNames(abs);
    // A folder removed since it was inspected holds nothing more.
    if (!names.ok() && rel != "." && fs::IsNotExist(names.error())) return {};
    // Goes through walk so that an unreadable directory is forgiven when excluded and ends the
    // walk otherwise.
    if (!names.ok()) return walk(rel, names.error(), excluded);
    // Makes the order independent of the file system: a directory a holding x, beside a file b,
    // gives a, a/x, b.
    std::sort(names->begin(), names->end());
    if (hooks_.listed) hooks_.listed(abs);
    for (const std::string& name : *names) {
      std::string crel = rel == "." ? name : rel + "/" + name;
      std::string cabs = JoinPath(abs, name);
      ignore::PatternMatcher::State cstate;
      // Fills cstate for this entry; the recursion below passes it on as the parent state of the
      // entry's children.
      bool cexcluded = a_.excludePatterns.MatchesBelow(crel, state, &cstate);
      // Lstat describes a link itself, so a link is listed but not entered, and one pointing at a
      // parent cannot loop.
      auto info = fs::Lstat(cabs);
      if (hooks_.inspected) hooks_.inspected(cabs);
      // Gone since the listing: as if it had not been listed.
      if (!info.ok() && fs::IsNotExist(info.error())) continue;
      if (auto err = walk(crel, info.error(), cexcluded)) return err;
      // Excluded directories are entered too, because a negation may bring back something inside:
      // with build and !build/keep, build is left out while build/keep can still be listed.
      if (info.ok() && info->IsDir()) {
        if (auto err = WalkDir(crel, cabs, cexcluded, &cstate)) return err;
      }
    }
    return {};
  }

 private:
  Analisis& a_;
  const WalkHooks& hooks_;
};

}  // namespace

// Keeps the two Docker files in the bundle by appending negations, which work because later
// patterns override earlier ones. A lone * that matches both names becomes *, !.dockerignore,
// ![Dd]ockerfile. Patterns that do not compile come back unchanged, and loadIgnores reports the
// error when it compiles the merged list.
std::vector<std::string> trimExcludes(std::vector<std::string> patterns) {
  auto m = ignore::PatternMatcher::New(patterns);
  if (!m.ok()) return patterns;
  if (m->Matches(".dockerignore")) {
    patterns.push_back("!.dockerignore");
    m = ignore::PatternMatcher::New(patterns);
    if (!m.ok()) return patterns;
  }
  if (m->Matches("Dockerfile")) patterns.push_back("![Dd]ockerfile");
  return patterns;
}

// The .dockerignore patterns go last and so have the final word: dist in .gitignore followed by
// !dist in .dockerignore keeps dist. An error from either file discards both lists.
errors::Result<std::vector<std::string>> readIgnores(const std::string& dir,
                                                     iostreams::IOStreams& ios) {
  auto git = readGitIgnores(dir, ios);
  if (!git.ok()) return git.error();
  auto docker = readDockerignore(dir, ios);
  if (!docker.ok()) return docker.error();
  std::vector<std::string> all = std::move(*git);
  all.insert(all.end(), docker->begin(), docker->end());
  return all;
}

namespace {

errors::Error analyze(Analisis& a, iostreams::IOStreams& ios, const WalkHooks& hooks) {
  // The root itself is followed, so a working directory reached through a
  // link is walked; below it no link is followed.
  auto info = fs::Stat(a.Dir);
  if (!info.ok()) {
    if (fs::IsNotExist(info.error())) return errors::Errorf("directory {} does not exist", a.Dir);
    return errors::Wrap(info.error(), "failed to verify directory " + a.Dir);
  }
  if (!info->IsDir()) return errors::Errorf("{} is not a directory", a.Dir);
  auto m = loadIgnores(a.Dir, ios);
  if (!m.ok()) return m.error();
  a.excludePatterns = std::move(*m);
  Walker w(a, hooks);
  bool root_excluded = a.excludePatterns.Matches(".");
  errors::Error err = w.walk(".", {}, root_excluded);
  // The root has no parent, hence the null state; its children start matching afresh.
  if (!err) err = w.WalkDir(".", a.Dir, root_excluded, nullptr);
  if (err) return errors::Wrap(err, "failed to walk directory files");
  return {};
}

}  // namespace

errors::Result<Directory> NewDirectory(const std::string& dir, iostreams::IOStreams& ios) {
  return NewDirectory(dir, ios, WalkHooks{});
}

errors::Result<Directory> NewDirectory(const std::string& dir, iostreams::IOStreams& ios,
                                       const WalkHooks& hooks) {
  Directory d;
  d.a_.Dir = dir;
  // On failure d is dropped with whatever names it had gathered.
  if (auto err = analyze(d.a_, ios, hooks)) return err;
  return d;
}

}  // namespace deployments
