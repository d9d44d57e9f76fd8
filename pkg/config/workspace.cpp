#include "pkg/config/workspace.h"

#include "pkg/config/named_files.h"
#include "platform/fs/fs.h"
#include "platform/fs/stat.h"
#include "platform/json/json.h"
#include "platform/logging/plain.h"
#include "platform/os/os.h"

namespace config {

namespace {

constexpr char kStacksKey[] = "stacksPaths";
constexpr char kEnvironmentKey[] = "environment";

// Reads the keys it knows into the record; other keys are ignored and
// absent ones leave the record as it was. null is no change.
errors::Error Decode(const json::Value& doc, WorkspaceConfig& w) {
  if (doc.is_null()) return {};
  if (!doc.is_object()) {
    return errors::Errorf("cannot unmarshal {} into the workspace record", json::TypeName(doc));
  }
  auto [stacks, env] = json::Fields(doc, {kStacksKey, kEnvironmentKey});
  if (env && !env->is_null()) {
    if (!env->is_string()) return json::UnmarshalError(*env, kEnvironmentKey, "string");
    w.Environment = env->text();
  }
  if (stacks) {
    if (stacks->is_null()) {
      w.Stacks.clear();
    } else if (!stacks->is_object()) {
      return json::UnmarshalError(*stacks, kStacksKey, "object");
    }
    for (const auto& [path, stack] : stacks->members()) {
      if (!stack.is_null() && !stack.is_string()) {
        return json::UnmarshalError(stack, kStacksKey, "string");
      }
      w.Stacks.insert_or_assign(path, stack.is_null() ? "" : stack.text());
    }
  }
  return {};
}

}  // namespace

WorkspaceConfig::WorkspaceConfig(Getwd getwd)
    : getwd_(getwd ? std::move(getwd) : Getwd(os::Getwd)) {}

std::shared_ptr<WorkspaceConfig> NewWorkspaceConfig(WorkspaceConfig::Getwd getwd) {
  return std::make_shared<WorkspaceConfig>(std::move(getwd));
}

std::string FindWorkspaceFile(const std::string& start) {
  std::string dir = start;
  for (;;) {
    // Anything of that name counts, readable or not: Load then reports it.
    std::string candidate = fs::Join(dir, kWorkspaceFileName);
    if (fs::Exists(candidate)) {
      // Above the working directory, a file of another user (one left in a
      // shared temporary folder) must not steer every command below it.
      if (dir == start) return candidate;
      auto own = fs::OwnedByUserOrAdmin(candidate);
      if (!own.ok() || *own) return candidate;
      logging::Std().Printf("ignoring {}: it belongs to another user", candidate);
    }
    if (!fs::Stat(dir).ok()) return "";
    std::string parent = fs::Dir(dir);
    if (parent == dir) return "";
    dir = std::move(parent);
  }
}

errors::Error WorkspaceConfig::Load() {
  auto wd = getwd_();
  if (!wd.ok()) {
    logging::Std().Printf("failed to fetch working directory: {}", wd.error().message());
    return {};
  }
  std::string found = FindWorkspaceFile(*wd);
  if (found.empty()) {
    file_name_ = fs::Join(*wd, kWorkspaceFileName);
    return {};
  }
  file_name_ = found;
  auto data = fs::ReadRegularFile(found, kMaxStateFile);
  if (!data.ok()) return errors::Wrapf(data.error(), "failed to load {}", found);
  auto doc = json::Parse(*data, {.empty_is_end_of_input = false, .skip_bom = true});
  errors::Error err = doc.ok() ? Decode(*doc, *this) : doc.error();
  if (err) return errors::Wrapf(err, "failed to parse {}", found);
  return {};
}

std::string WorkspaceConfig::Serialize() const {
  std::vector<json::Value::Member> stacks;
  for (const auto& [path, name] : Stacks) {  // std::map: byte order
    stacks.emplace_back(path, json::Value::String(name));
  }
  auto doc = json::Value::Object({{kStacksKey, json::Value::Object(std::move(stacks))},
                                  {kEnvironmentKey, json::Value::String(Environment)}});
  return json::WriteIndented(doc, " ", " ", /*escape_html=*/true);
}

errors::Error WorkspaceConfig::Save() const {
  if (IsEmpty()) return {};
  // A file that is a link is written at its target, so the link stays;
  // the file keeps the mode it had. A folder the user may not write in (a
  // shared checkout, a read-only mount) still lets a file they may write
  // be saved: rewritten in place.
  auto target = fs::FinalTarget(file_name_);
  if (!target.ok()) return errors::Wrapf(target.error(), "failed to write {}", file_name_);
  int mode = 0644;
  if (auto had = fs::Mode(*target); had.ok()) mode = *had & 0777;
  if (auto err = fs::WriteFileAtomicOrInPlace(*target, Serialize(), mode)) {
    return errors::Wrapf(err, "failed to write {}", file_name_);
  }
  return {};
}

errors::Result<config::RelativePath> WorkspaceConfig::RelativePath(const std::string& dir) const {
  return fs::Rel(fs::Dir(file_name_), dir);
}

errors::Result<config::RelativePath> WorkspaceConfig::CurrentRelativePath() const {
  auto wd = getwd_();
  if (!wd.ok()) {
    logging::Std().Printf("failed to compute working directory: {}", wd.error().message());
    return wd.error();
  }
  return RelativePath(*wd);
}

}  // namespace config
