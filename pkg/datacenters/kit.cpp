// The debugging kit: a rack's keys, cluster configuration and two scripts
// per formation, written under corvalen-debugging in the working
// directory.
//
// The server's values become path elements and script text, so each is
// checked before anything is written for its rack or formation; folders
// are made one element at a time and never entered through a link, and
// every file is a new file renamed over the old one.
#include <fmt/core.h>

#include "ostrel/client/operations/client.h"
#include "pkg/datacenters/datacenters_impl.h"
#include "pkg/ostrelcommons/refusals.h"
#include "platform/digest/digest.h"
#include "platform/fs/fs.h"
#include "platform/fs/stat.h"
#include "platform/strconv/escape.h"
#include "platform/template/template.h"

namespace datacenters {

namespace ops = ostrel::client::operations;

namespace {

constexpr char kKitFolder[] = "corvalen-debugging";
constexpr char kPrivateKeyFilename[] = "node.ssh_private_key";
constexpr char kKubeConfigFilename[] = "kubernetes.kubeconfig";
// Secrets for the owner alone; the rest readable, never writable, by
// others (the umask may take more).
constexpr int kSecretMode = 0600;
constexpr int kOpenMode = 0755;

struct Templates {
  texttemplate::Template ssh, kubectl;
};

// Parsed once; both texts are fixed, so a parse failure is a bug.
const Templates& DebugShellTemplates() {
  static const Templates t{
      *texttemplate::Template::Parse(
          "#!/bin/bash\nssh -i {{.PrivateKeyFilename}} root@{{.Hostname}}\n", "debug-shell-ssh"),
      *texttemplate::Template::Parse(
          "#!/bin/bash\nexport KUBECONFIG={{.KubeConfigFilename}}\nkubectl \"$@\"\n",
          "debug-shell-kubectl"),
  };
  return t;
}

// One element of a path under the kit's folder.
bool SafeElement(const std::string& s) {
  if (s.empty() || s == "." || s == "..") return false;
  return s.find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos;
}

bool HostNameCharacters(std::string_view s) {
  if (s.front() == '-') return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Hex digits, ":" and "." (an IPv4 tail), with at least one ":".
bool IPv6Literal(std::string_view s) {
  if (s.find(':') == std::string_view::npos) return false;
  for (char c : s) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                    c == ':' || c == '.';
    if (!ok) return false;
  }
  return true;
}

bool BracketedIPv6(std::string_view s) {
  return s.size() >= 2 && s.front() == '[' && s.back() == ']' &&
         IPv6Literal(s.substr(1, s.size() - 2));
}

// The host goes into ssh.sh unquoted: nothing but a host name or an
// address may reach the shell.
bool SafeHost(const std::string& host) {
  return host.empty() || HostNameCharacters(host) || IPv6Literal(host) || BracketedIPv6(host);
}

// The host as ssh takes it after "root@": an IPv6 address without the
// brackets of a URL, which ssh would read as part of the name.
std::string SSHHost(const std::string& host) {
  return BracketedIPv6(host) ? host.substr(1, host.size() - 2) : host;
}

// Makes one folder, or accepts a folder that is there; a link or anything
// else in its place is refused.
errors::Error EnsureFolder(const std::string& path) {
  auto refused = [&] {
    return errors::New(fmt::format("{} is not a folder; nothing is written through it", path));
  };
  auto before = fs::Lstat(path);
  if (before.ok()) return before->IsDir() ? errors::Error() : refused();
  if (!fs::IsNotExist(before.error())) return before.error();
  if (auto err = fs::MkdirAll(path, kOpenMode)) return err;
  // Made, or made by someone else in the meantime: it must be a folder.
  auto after = fs::Lstat(path);
  if (!after.ok()) return after.error();
  return after->IsDir() ? errors::Error() : refused();
}

errors::Error EnsureFolders(const std::string& base, std::initializer_list<std::string> elements) {
  std::string path = base;
  for (const auto& e : elements) {
    path = path.empty() ? e : fs::Join(path, e);
    if (auto err = EnsureFolder(path)) return err;
  }
  return {};
}

}  // namespace

errors::Error Datacenters::DebugUI(const context::Context& ctx, const std::string& id_or_name) {
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  auto rack = FindNameID(ctx, id_or_name);
  if (!rack.ok()) return rack.error();
  if (!*rack) return errors::New(fmt::format("rack {} does not exists", id_or_name));
  io_.Printf("Downloading Debugging Kit {}\n", strconv::EscapeLine(id_or_name));

  ops::RetrieveRackDebuggingKitParams p;
  p.Context = ctx;
  p.ID = (*rack)->ID;
  auto r = call->svc.Operations->RetrieveRackDebuggingKit(&p, call->auth);
  if (!r.ok()) {
    return ostrelcommons::ServerMessage<ops::RetrieveRackDebuggingKitForbidden,
                                        ops::RetrieveRackDebuggingKitConflict>(r.error());
  }

  const std::string rack_element = "rack-" + (*rack)->ID;
  if (!SafeElement((*rack)->ID) || !SafeElement(rack_element)) {
    return errors::New(fmt::format("refusing rack id {}: not a plain folder name", (*rack)->ID));
  }
  // Shown relative to the working directory, made under work_dir.
  const std::string rack_dir = fs::Join(kKitFolder, rack_element);
  auto real = [&](const std::string& shown) {
    return options_.work_dir.empty() ? shown : fs::Join(options_.work_dir, shown);
  };
  if (auto err = EnsureFolders(options_.work_dir, {kKitFolder, rack_element})) {
    return errors::WithCause(fmt::format("failed to create temp directory {}", err.message()), err);
  }
  io_.Printf("Expanding to {}\n", strconv::EscapeLine(rack_dir));

  const Templates& templates = DebugShellTemplates();
  const std::vector<std::optional<ostrel::models::RackDebuggingKitFormation>> none;
  for (const auto& formation : r->Payload.Formations.value_or(none)) {
    if (!formation) continue;
    const std::string& stage = formation->Stage.Value;
    if (!SafeElement(stage)) {
      return errors::New(fmt::format("refusing formation stage {}: not a plain folder name",
                                     strconv::EscapeLine(stage)));
    }
    if (!SafeHost(formation->MainHostname)) {
      return errors::New(
          fmt::format("refusing host name {} of formation {}: not a host name or address",
                      strconv::EscapeLine(formation->MainHostname), strconv::EscapeLine(stage)));
    }
    const std::string host = SSHHost(formation->MainHostname);
    const std::string dir = fs::Join(rack_dir, stage);
    if (auto err = EnsureFolders(real(rack_dir), {stage})) return err;

    auto write = [&](const char* file, std::string_view data, int mode) -> errors::Error {
      const std::string shown = fs::Join(dir, file);
      errors::Error err = mode == kSecretMode ? fs::WriteFileAtomic(real(shown), data, mode)
                                              : fs::WriteFileAtomicUmasked(real(shown), data, mode);
      if (err) {
        return errors::WithCause(fmt::format("failed to write file {}, {}", shown, err.message()),
                                 err);
      }
      io_.Printf("Written {}\n", strconv::EscapeLine(shown));
      return {};
    };

    if (!formation->MainSSHPrivateKey.empty()) {
      auto key = digest::DecodeBase64(formation->MainSSHPrivateKey);
      if (!key.ok()) {
        return errors::WithCause(
            fmt::format("failed to decode private key, {}", key.error().message()), key.error());
      }
      if (auto err = write(kPrivateKeyFilename, *key, kSecretMode)) return err;
    }
    if (!formation->KubeConfig.empty()) {
      auto kube = digest::DecodeBase64(formation->KubeConfig);
      if (!kube.ok()) {
        return errors::WithCause(
            fmt::format("failed to decode kube config, {}", kube.error().message()), kube.error());
      }
      if (auto err = write(kKubeConfigFilename, *kube, kSecretMode)) return err;
    }
    if (auto err = write("hostname", host, kOpenMode)) return err;

    texttemplate::Record params;
    params.Set("PrivateKeyFilename", kPrivateKeyFilename);
    params.Set("KubeConfigFilename", kKubeConfigFilename);
    params.Set("Hostname", host);
    auto ssh = templates.ssh.Execute(params);
    if (!ssh.ok()) {
      return errors::WithCause(
          fmt::format("failed to write shell debug template, {}", ssh.error().message()),
          ssh.error());
    }
    if (auto err = write("ssh.sh", *ssh, kOpenMode)) return err;
    auto kubectl = templates.kubectl.Execute(params);
    if (!kubectl.ok()) {
      return errors::WithCause(
          fmt::format("failed to write kubeconfig debug template, {}", kubectl.error().message()),
          kubectl.error());
    }
    if (auto err = write("kubectl", *kubectl, kOpenMode)) return err;

    io_.Printf("Switch to this formation directory by typing:\n");
    io_.Printf("\t cd {}\n\n", strconv::EscapeLine(dir));
  }
  return {};
}

}  // namespace datacenters
