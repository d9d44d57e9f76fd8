// Hostile input as the executable meets it: one table of what a server, a
// download site, an archive, the environment or a planted file can hand
// the program. Each row is refused with a clear error and a failing exit
// (where the update check refuses an image, the command it ran behind
// still succeeds), leaves every watched folder as it was (nothing created,
// changed or written through a link) and shows no secret on either output,
// once with the debug dump off and once with it on.
#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/civil/civil.h"
#include "platform/civil/rfc3339.h"
#include "platform/digest/digest.h"
#include "platform/zip/zip_test_support.h"
#include "tests/e2e/runner.h"
#include "tests/fake/certs.h"
#include "tests/fake/downloads/download_site.h"
#include "tests/fake/downloads/signing_key.h"
#include "tests/fake/old_tls.h"
#include "tests/fake/standalone.h"
#include "tests/support/files.h"
#include "tests/support/net.h"

namespace {

namespace stdfs = std::filesystem;
using fake::Seeded;
using ::testing::HasSubstr;

// The access token every world signs in with.
constexpr char kToken[] = "tok-HOSTILE-5e1f9a";
constexpr char kQuickstart[] = "node-express-api-quickstart";

// ---- what is on disk ----

// Every entry below root with its mode and content (a link's target), so
// that a created, changed or removed entry shows as a difference.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!stdfs::exists(stdfs::symlink_status(root, ec))) return out;
  for (auto it = stdfs::recursive_directory_iterator(root, ec);
       !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    std::string v = fmt::format("{:o}", static_cast<unsigned>(st.st_mode));
    if (S_ISLNK(st.st_mode)) v += " -> " + stdfs::read_symlink(path, ec).string();
    if (S_ISREG(st.st_mode)) {
      v += " " + std::to_string(st.st_size);
      // A large file (the executable, a planted 16 MiB file) by its inode
      // and time of change: a rename over it or a write into it shows.
      if (st.st_size > (1 << 20)) {
        v += fmt::format(" inode {} changed {}.{}", static_cast<unsigned long long>(st.st_ino),
                         static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
      } else {
        v += " " + testsupport::ReadFile(path);
      }
    }
    out[it->path().lexically_relative(root).string()] = std::move(v);
  }
  return out;
}

// The paths whose entries differ, one a line; folders in may_appear may
// have been made.
std::string Differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after,
                        const std::vector<std::string>& may_appear) {
  std::string out;
  for (const auto& [path, v] : after) {
    auto it = before.find(path);
    const bool allowed = std::find(may_appear.begin(), may_appear.end(), path) != may_appear.end();
    if (it == before.end() && allowed && v.starts_with("40")) continue;
    if (it == before.end())
      out += "created " + path + "\n";
    else if (it->second != v)
      out += "changed " + path + "\n";
  }
  for (const auto& [path, v] : before) {
    if (!after.count(path)) out += "removed " + path + "\n";
  }
  return out;
}

// The first piece of at least 8 bytes of a secret found in text, or "".
std::string Leak(const std::string& text, const std::string& secret) {
  const size_t w = std::min<size_t>(8, secret.size());
  for (size_t i = 0; i + w <= secret.size(); ++i) {
    if (text.find(secret.substr(i, w)) != std::string::npos) return secret.substr(i, w);
  }
  return "";
}

// The bytes of a gzip stream as gzip inflates them; "" when it cannot.
std::string Gunzip(const std::string& gz) {
  e2e::TempDir tmp;
  const std::string in = tmp.path() + "/in.gz", out = tmp.path() + "/out";
  std::ofstream(in, std::ios::binary) << gz;
  if (std::system(("gzip -dc '" + in + "' > '" + out + "'").c_str()) != 0) return "";
  return testsupport::ReadFile(out);
}

// ---- a server that speaks raw bytes ----

// Answers every connection on 127.0.0.1 with the same bytes once it has
// read a request head, then closes it. Every wait is bounded.
class RawServer {
 public:
  explicit RawServer(std::string reply) : reply_(std::move(reply)) {
    listener_ = testsupport::ListenLoopback();
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawServer() {
    stop_ = true;
    thread_.join();
    close(listener_.fd);
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(listener_.port); }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{listener_.fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      int fd = accept(listener_.fd, nullptr, nullptr);
      if (fd < 0) continue;
      std::string head;
      char buf[4096];
      for (int i = 0; i < 100 && head.find("\r\n\r\n") == std::string::npos; ++i) {
        pollfd q{fd, POLLIN, 0};
        if (poll(&q, 1, 100) <= 0) continue;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      for (size_t at = 0; at < reply_.size();) {
        ssize_t n = send(fd, reply_.data() + at, reply_.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      shutdown(fd, SHUT_WR);
      close(fd);
    }
  }
  std::string reply_;
  testsupport::Listener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// ---- yamux frames on a websocket, written by hand ----

std::string YamuxHeader(uint8_t type, uint16_t flags, uint32_t stream, uint32_t length) {
  std::string h(12, '\0');
  h[1] = static_cast<char>(type);
  h[2] = static_cast<char>(flags >> 8);
  h[3] = static_cast<char>(flags);
  for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<char>(stream >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) h[8 + i] = static_cast<char>(length >> (24 - 8 * i));
  return h;
}

// One unmasked binary websocket frame, as a server sends it.
std::string WsBinary(const std::string& payload) {
  std::string f = "\x82";
  if (payload.size() < 126) {
    f += static_cast<char>(payload.size());
  } else {
    f += static_cast<char>(127);
    for (int i = 7; i >= 0; --i) f += static_cast<char>(uint64_t{payload.size()} >> (8 * i));
  }
  return f + payload;
}

void SendAll(int fd, const std::string& data) {
  for (size_t at = 0; at < data.size();) {
    ssize_t n = send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

// Reads and drops what the client sends until it closes, at least bytes
// came, or two seconds pass; the count read.
size_t Drain(int fd, size_t bytes = SIZE_MAX) {
  char buf[4096];
  size_t got = 0;
  for (int i = 0; i < 20 && got < bytes; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// ---- the world a row runs in ----

struct WorldOptions {
  bool tls = false;
  bool websockets = false;
  // A copy of the executable with the update check on, against a site of
  // its own; its folder is watched instead of the home.
  bool upgrades = false;
  // A workspace file naming the seeded environment in the working folder.
  bool workspace = true;
};

class World {
 public:
  explicit World(const WorldOptions& o) : options_(o), platform_(Options(o)) {
    platform_.identity().AcceptToken(kToken, fake::StandalonePlatform::kEmail);
    if (o.upgrades) {
      key_ = std::make_unique<fake::SigningKey>(fake::SigningKey::Generate());
      site_ = std::make_unique<fake::DownloadSite>();
      exe_ = bin_.path() + "/tolv";
      stdfs::copy_file(e2e::BuildDir() + "/tolv_testing", exe_);
      runner_ = std::make_unique<e2e::Runner>(exe_);
    } else {
      runner_ = std::make_unique<e2e::Runner>();
    }
    runner_->SetEnvs(platform_.Env());
    runner_->SetEnv("CORVALEN_TOKEN", kToken);
    if (o.upgrades) {
      runner_->SetEnv("TOLV_TESTING_VERSION", "v0.8.11");
      runner_->SetEnv("TOLV_TESTING_DOWNLOAD_ROOT", site_->base() + "/cli");
      runner_->SetEnv("TOLV_TESTING_UPGRADE_PUBLIC_KEY", key_->public_pem());
      watched_ = {bin_.path()};
    } else {
      // Checked for upgrades today (the runs see TZ=UTC), so that no run
      // records its day in the home.
      WriteAt(Home(".doran-tix/upgrades"),
              R"({"last_checked":")" +
                  civil::FormatRFC3339(civil::AtOffset(std::chrono::system_clock::now(), 0)) +
                  R"("})");
      watched_ = {runner_->home(), root_.path()};
    }
    // Two levels down, so that a path leading out of the working folder
    // still lands where the test looks.
    stdfs::create_directories(Work());
    stdfs::create_directories(Outside());
    runner_->SetWorkdir(Work());
    if (o.workspace) Write("corvalen.json", R"({"environment":"demo"})");
    platform_.api().ClearCalls();
  }

  e2e::Runner& runner() { return *runner_; }
  fake::StandalonePlatform& platform() { return platform_; }
  fake::APIServer& api() { return platform_.api(); }
  fake::PlatformState& state() { return platform_.state(); }
  // Another host: redirect targets, storage addresses, archives.
  fake::Server& other() { return other_; }
  fake::DownloadSite& site() { return *site_; }
  fake::SigningKey& key() { return *key_; }
  const std::string& bin() const { return bin_.path(); }

  std::string Work() const { return root_.path() + "/in/side"; }
  // A folder outside the working folder that hostile paths aim at.
  std::string Outside() const { return root_.path() + "/outside"; }
  std::string Home(const std::string& relative) const { return runner_->home() + "/" + relative; }

  void Write(const std::string& relative, const std::string& content) {
    WriteAt(Work() + "/" + relative, content);
  }
  static void WriteAt(const std::string& path, const std::string& content) {
    stdfs::create_directories(stdfs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  void Watch(std::string dir) { watched_.push_back(std::move(dir)); }
  void WatchOnly(std::string dir) { watched_ = {std::move(dir)}; }
  void Secret(std::string s) { secrets_.push_back(std::move(s)); }
  const std::vector<std::string>& secrets() const { return secrets_; }

  // Keeps a server alive as long as the world.
  template <class T>
  T& Keep(std::unique_ptr<T> p) {
    T& ref = *p;
    kept_.push_back(std::shared_ptr<void>(std::move(p)));
    return ref;
  }

  std::map<std::string, std::string> Snapshots() const {
    std::map<std::string, std::string> out;
    for (size_t i = 0; i < watched_.size(); ++i) {
      for (auto& [k, v] : Snapshot(watched_[i])) out[std::to_string(i) + ":" + k] = v;
    }
    return out;
  }

  std::vector<fake::APICall> Calls(const std::string& operation) {
    return platform_.api().Calls(operation);
  }
  // Runs the program while the row is arranged: must succeed.
  void Prepare(const std::vector<std::string>& args, const std::string& input = "") {
    auto res = runner_->Run(args, input, std::chrono::seconds(30));
    ASSERT_EQ(res.exit_code, 0) << res.out << res.err;
  }

 private:
  static fake::StandaloneOptions Options(const WorldOptions& o) {
    fake::StandaloneOptions s;
    s.platform.tls = o.tls;
    s.platform.websockets = o.websockets;
    s.state.status_delay = std::chrono::milliseconds(0);
    s.state.log_keep_alive = std::chrono::milliseconds(100);
    return s;
  }

  WorldOptions options_;
  fake::StandalonePlatform platform_;
  fake::Server other_;
  e2e::TempDir root_, bin_;
  std::unique_ptr<fake::SigningKey> key_;
  std::unique_ptr<fake::DownloadSite> site_;
  std::string exe_;
  std::unique_ptr<e2e::Runner> runner_;
  std::vector<std::string> watched_;
  std::vector<std::string> secrets_ = {kToken, fake::StandalonePlatform::kPassword};
  std::vector<std::shared_ptr<void>> kept_;
};

// ---- one row ----

enum class Exit { kFails, kCommandSucceeds };

struct Case {
  std::string name;   // the test's name
  std::string input;  // what is hostile
  std::string where;  // where it comes from
  std::function<void(World&)> arrange;
  std::vector<std::string> args;
  std::string error;  // in the output: the refusal, clearly
  std::string stdin_text = "";
  WorldOptions world = {};
  // What must not have happened elsewhere (a request, a header sent).
  std::function<void(World&)> check = nullptr;
  // The command goes on when a step it started in the background (the
  // update check) refuses its input.
  Exit exit = Exit::kFails;
  // Puts back what the first run changed outside the watched folders,
  // before the second.
  std::function<void(World&)> again = nullptr;
  // Folders that may be made before the input is read ("1:in/side/x" for
  // in/side/x below the second watched folder).
  std::vector<std::string> may_appear = {};
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// ---- arrangements shared by rows ----

std::string Base64(const std::string& s) { return digest::Base64(s); }

constexpr char kKitKey[] = "KIT-KEY-7c4d2e90";
constexpr char kKitCluster[] = "KUBE-CONF-91ab3f";

// The kit's reply with the given formations; the key and cluster
// configuration are secrets.
std::function<void(World&)> Kit(std::string formations) {
  return [formations](World& w) {
    w.Secret(kKitKey);
    w.Secret(kKitCluster);
    w.api().Answer("retrieveRackDebuggingKit",
                   fake::Reply::Json(200, R"({"formations":)" + formations + "}"));
  };
}
std::string Formation(const std::string& stage_json, const std::string& host_json) {
  return fmt::format(R"([{{"stage":{},"mainHostname":{},"mainSSHPrivateKey":"{}",)"
                     R"("kubeConfig":"{}"}}])",
                     stage_json, host_json, Base64(kKitKey), Base64(kKitCluster));
}
// A rack of the given id (JSON text) named "odd", with a sound kit.
std::function<void(World&)> RackID(std::string id_json) {
  return [id_json](World& w) {
    Kit(Formation(R"("stable")", R"("h1")"))(w);
    w.api().Answer("retrieveDatacenters",
                   fake::Reply::Json(200, R"([{"id":)" + id_json +
                                              R"(,"name":"odd","status":"READY",)"
                                              R"("providerAccountId":")" +
                                              Seeded::kProviderID + R"("}])"));
  };
}

// The quickstart archive the first template downloads, from the other host.
std::function<void(World&)> Archive(std::vector<ziptest::Entry> hostile, std::string prefix = "") {
  return [hostile, prefix](World& w) {
    const std::string root = std::string(kQuickstart) + "-master/";
    std::vector<ziptest::Entry> entries = {ziptest::Entry::Folder(root),
                                           ziptest::Entry::File(root + "ok.txt", "fine")};
    for (auto e : hostile) {
      // "@OUTSIDE" stands for the absolute path of the world's outside folder.
      if (e.name.starts_with("@OUTSIDE")) e.name = w.Outside() + e.name.substr(8);
      e.name = root + e.name;
      entries.push_back(e);
    }
    const std::string zip = prefix + ziptest::Build(entries);
    w.other().Handle("GET", std::string("/qs/") + kQuickstart + "/archive/master.zip",
                     [zip](const fake::RecordedRequest&) {
                       return fake::Reply::Text(200, zip, "application/zip");
                     });
    w.runner().SetEnv("TOLV_TESTING_QUICKSTART_ROOT", w.other().URL() + "/qs");
  };
}
ziptest::Entry Named(ziptest::Entry e, std::string name) {
  e.name = std::move(name);
  return e;
}

// The access token the program reads, from the variable or the file.
std::function<void(World&)> TokenVariable(std::string token) {
  return [token](World& w) { w.runner().SetEnv("CORVALEN_TOKEN", token); };
}
std::string IdentityFile(const std::string& token_json) {
  return "{\n  \"access_token\": {\n   \"token\": " + token_json + "\n  }\n }";
}

// The API answers the operation with a redirect.
std::function<void(World&)> Redirect(std::string operation, std::string location) {
  return [operation, location](World& w) {
    std::string to = location;
    if (to.starts_with("OTHER")) to = w.other().URL() + to.substr(5);
    w.api().Answer(operation, fake::Reply::Text(307, "").Header("Location", to));
  };
}
// The other host answers like an API without credentials, and logs.
void OtherRefuses(World& w) {
  w.other().SetFallback([](const fake::RecordedRequest&) {
    return fake::Reply::Json(401, R"({"code":401,"message":"no credentials"})");
  });
}
void NoCredentialsReachedTheOtherHost(World& w) {
  auto requests = w.other().Requests();
  EXPECT_FALSE(requests.empty()) << "the redirect was followed";
  for (const auto& r : requests) {
    EXPECT_FALSE(r.headers.Has("Authorization")) << r.target;
    EXPECT_FALSE(r.headers.Has("Cookie")) << r.target;
  }
}
void NothingReachedTheOtherHost(World& w) { EXPECT_TRUE(w.other().Requests().empty()); }
void NothingReachedTheAPI(World& w) { EXPECT_TRUE(w.api().Calls().empty()); }

// The program's address is a raw server answering these bytes.
std::function<void(World&)> RawReply(std::string bytes) {
  return [bytes](World& w) {
    auto& raw = w.Keep(std::make_unique<RawServer>(bytes));
    w.runner().SetEnv("CORVALEN_SERVER_URL", raw.URL());
  };
}
const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";

// The deployment's upload address becomes url.
// "OTHER" at its start stands for the other host's address.
std::function<void(World&)> UploadAddress(std::string address) {
  return [address](World& w) {
    const std::string url =
        address.starts_with("OTHER") ? w.other().URL() + address.substr(5) : address;
    w.Secret("SIGSECRET77");
    w.Write("package.json", R"({"name":"app","scripts":{"start":"node index.js"}})");
    w.Write("corvalen.json", R"({"environment":"demo","stacksPaths":{".":"app"}})");
    w.Prepare({"stacks", "create", "app"});
    w.api().Answer("createDeployment", [&w, url](const fake::APICall& c) {
      fake::Reply reply = w.state().Handle(c);
      size_t at = reply.body.find("\"sourceUploadURL\":\"");
      if (at != std::string::npos) {
        reply.body = reply.body.substr(0, at) + "\"sourceUploadURL\":\"" + url + "\"}";
      }
      return reply;
    });
    w.api().ClearCalls();
  };
}
void NoUpload(World& w) {
  EXPECT_TRUE(w.Calls("updateDeployment").empty());
  for (const auto& r : w.platform().platform().api().Requests()) {
    EXPECT_FALSE(r.path.starts_with("/storage/")) << r.target;
  }
}

// A folder to deploy, recorded with its stack.
void App(World& w) {
  w.Write("package.json", R"({"name":"app","scripts":{"start":"node index.js"}})");
  w.Write("corvalen.json", R"({"environment":"demo","stacksPaths":{".":"app"}})");
  w.Prepare({"stacks", "create", "app"});
  w.api().ClearCalls();
}

// The identity service hands out this token for the sign-in code.
std::function<void(World&)> Handed(std::string token_json, std::string secret = "") {
  return [token_json, secret](World& w) {
    if (!secret.empty()) w.Secret(secret);
    w.platform().identity().Script(
        "DELETE", "/authentication_codes/",
        fake::Reply::Json(200, R"({"status":200,"result":{"token":)" + token_json + "}}"));
    w.runner().UnsetEnv("CORVALEN_TOKEN");
  };
}
const std::vector<std::string> kSignIn = {"identity", "sign-in", "--email",
                                          fake::StandalonePlatform::kEmail};
const std::string kPasswordLine = std::string(fake::StandalonePlatform::kPassword) + "\n";

// Stack "shop" with the service "web" of the given id, in the platform's state.
void ShopWithWeb(World& w, const std::string& service_id) {
  auto call = [&w](std::string op, std::map<std::string, std::string> params, std::string body) {
    fake::APICall c;
    c.operation = std::move(op);
    c.path_params = std::move(params);
    c.request.body = std::move(body);
    return w.state().Handle(c).status;
  };
  ASSERT_EQ(call("createStack", {{"environmentId", Seeded::kEnvironmentID}, {"id", "s-1"}},
                 R"({"name":"shop"})"),
            201);
  ASSERT_EQ(call("createService", {{"stackId", "s-1"}, {"id", service_id}},
                 R"({"name":"web","command":["serve"]})"),
            201);
}

// The run endpoint of service "web" of stack "shop" speaks these bytes on
// the websocket, after the handshake.
std::function<void(World&)> RunSpeaks(std::string bytes) {
  return [bytes](World& w) {
    ShopWithWeb(w, "v-1");
    w.platform().platform().ws()->Route(
        [bytes](const fake::RecordedRequest& req) -> std::optional<fake::WsRouting> {
          if (fake::RunOperationPath(req.path).empty()) return std::nullopt;
          fake::WsRouting r;
          r.raw = [bytes](const fake::RecordedRequest&, int fd) {
            // Once the client has opened its control stream: a masked
            // message of one 12-byte frame header.
            Drain(fd, 2 + 4 + 12);
            SendAll(fd, bytes);
            Drain(fd);
          };
          return r;
        });
  };
}
const std::vector<std::string> kRun = {"services", "run", "-s", "shop", "-n", "web", "--", "true"};
// The client opens stream 1 (control); the server acknowledges it.
const std::string kAckControl = YamuxHeader(1, 2, 1, 0);

const char kVersionPath[] = "/cli/linux/amd64/VERSION";
const char kImagePath[] = "/cli/linux/amd64/tolv";
std::string ImageOf(const std::string& version) {
  return "#!/bin/sh\necho 'Corvalen " + version + "'\n";
}

void NoImageAsked(World& w) { EXPECT_EQ(w.site().Count(kImagePath), 0); }

// No request's path holds a segment a server would resolve ("." or "..").
void NoDotSegments(const std::vector<fake::RecordedRequest>& requests) {
  for (const auto& r : requests) {
    const std::string path = r.path + "/";
    EXPECT_EQ(path.find("/../"), std::string::npos) << r.target;
    EXPECT_EQ(path.find("/./"), std::string::npos) << r.target;
  }
}

std::vector<Case> Cases() {
  using ziptest::Entry;
  std::vector<Case> cases;
  auto add = [&](Case c) { cases.push_back(std::move(c)); };

  // ---- the rack debugging kit ----
  const std::vector<std::string> debug = {"racks", "debug", Seeded::kRackName};
  const std::string refused_stage = "refusing formation stage ";
  const std::string no_host = " of formation stable: not a host name or address";
  const struct {
    const char *name, *stage_json, *shown;
  } stages[] = {
      {"KitStageLeadingOut", R"("../../x")", "../../x"},
      {"KitStageDotDot", R"("..")", ".."},
      {"KitStageDot", R"(".")", "."},
      {"KitStageSlash", R"("a/b")", "a/b"},
      {"KitStageBackslash", R"("a\\b")", "a\\b"},
      {"KitStageColon", R"("c:x")", "c:x"},
      {"KitStageNUL", R"("a\u0000b")", "a"},
      {"KitStageEmpty", R"("")", ""},
  };
  // The rack's own folders are made before its formations are read; the
  // refusal is of what the formation would have made.
  const std::vector<std::string> rack_folders = {
      "1:in/side/corvalen-debugging",
      std::string("1:in/side/corvalen-debugging/rack-") + Seeded::kRackID};
  for (const auto& s : stages) {
    Case c{s.name,
           std::string("formation stage ") + s.stage_json,
           "debugging kit reply",
           Kit(Formation(s.stage_json, R"("h1")")),
           debug,
           refused_stage + s.shown};
    c.may_appear = rack_folders;
    add(std::move(c));
  }
  const struct {
    const char *name, *host_json, *shown;
  } hosts[] = {
      {"KitHostCommand", R"("h;touch pwned")", "h;touch pwned"},
      {"KitHostSubstitution", R"k("$(touch pwned)")k", "$(touch pwned)"},
      {"KitHostOption", R"("-oProxyCommand=touch pwned")", "-oProxyCommand=touch pwned"},
      {"KitHostBlank", R"("h x")", "h x"},
      {"KitHostLine", R"("h\nrm -rf ~")", "h\\x0arm -rf ~"},
      {"KitHostPortNotIPv6", R"("h:22")", "h:22"},
      {"KitHostBracketedName", R"("[h1]")", "[h1]"},
  };
  for (const auto& h : hosts) {
    Case c{h.name,
           std::string("host name ") + h.host_json,
           "debugging kit reply",
           Kit(Formation(R"("stable")", h.host_json)),
           debug,
           std::string("refusing host name ") + h.shown + no_host};
    c.may_appear = rack_folders;
    add(std::move(c));
  }
  const struct {
    const char *name, *id_json, *shown;
  } ids[] = {
      {"RackIDDotDot", R"("..")", ".."},    {"RackIDDot", R"(".")", "."},
      {"RackIDSlash", R"("../x")", "../x"}, {"RackIDBackslash", R"("a\\b")", "a\\b"},
      {"RackIDColon", R"("c:d")", "c:d"},   {"RackIDNUL", R"("a\u0000")", "a"},
      {"RackIDEmpty", R"("")", ""},
  };
  for (const auto& i : ids) {
    add({i.name,
         std::string("rack id ") + i.id_json,
         "rack list reply",
         RackID(i.id_json),
         {"racks", "debug", "odd"},
         std::string("refusing rack id ") + i.shown});
  }
  add({"KitFolderIsALink", "corvalen-debugging is a link to another folder", "working folder",
       [](World& w) {
         Kit(Formation(R"("stable")", R"("h1")"))(w);
         stdfs::create_symlink(w.Outside(), w.Work() + "/corvalen-debugging");
       },
       debug, "corvalen-debugging is not a folder; nothing is written through it"});

  // ---- quickstart archives ----
  const std::vector<std::string> deploy_empty = {"deploy", "-e", "demo"};
  auto quickstart = [&](std::string name, std::string input, std::function<void(World&)> arrange,
                        std::string error) {
    Case c{std::move(name),
           std::move(input),
           "quickstart archive",
           std::move(arrange),
           deploy_empty,
           std::move(error),
           "1\n"};
    c.world.workspace = false;
    add(std::move(c));
  };
  quickstart("ZipSlip", "entry ../../outside/evil",
             Archive({Entry::File("../../outside/evil", "x")}), "its path has a \"..\" element");
  quickstart("ZipSlipBackslash", "entry ..\\..\\outside\\evil",
             Archive({Entry::File("..\\..\\outside\\evil", "x")}), "its path has a \"..\" element");
  quickstart("ZipAbsolute", "entry with an absolute name",
             Archive({Named(Entry::File("", "x"), "@OUTSIDE/evil")}), "its path is absolute");
  quickstart("ZipDrive", "entry C:/evil", Archive({Named(Entry::File("", "x"), "C:/evil")}),
             "its path names a drive");
  quickstart("ZipSymlink", "symbolic link entry to a folder outside",
             Archive({Entry::Symlink("link", "../../outside")}), "it is a symbolic link");
  quickstart("ZipFifo", "named pipe entry", Archive({[] {
               Entry e = Entry::File("fifo", "");
               e.external = 0010644u << 16;
               return e;
             }()}),
             "it is neither a file nor a folder");
  quickstart("ZipNUL", "entry name with a NUL byte",
             Archive({Entry::File(std::string("evil\0.txt", 9), "x")}),
             "its name holds a NUL byte");
  quickstart("ZipBytesBefore", "bytes before the archive",
             Archive({Entry::File("more.txt", "x")}, std::string(64, 'J')),
             "zip: malformed central directory");
  quickstart(
      "ZipThroughALinkInTheFolder", "entry below a folder that is a link to another",
      [](World& w) {
        Archive({Entry::File("src/evil", "x")})(w);
        w.Write(".gitignore", "*\n");
        stdfs::create_symlink(w.Outside(), w.Work() + "/src");
      },
      "refusing to write through the symbolic link");
  quickstart(
      "ZipOverExistingFile", "entry over a file that is there",
      [](World& w) {
        Archive({Entry::File("README.md", "theirs")})(w);
        w.Write(".gitignore", "*\n");
        w.Write("README.md", "mine");
      },
      "already exists");

  // ---- line breaks in outside text on one-line forms ----
  // A line feed, carriage return or tab sent by a server or held by an
  // archive's name shows escaped: it never starts a line that reads as
  // the program's own.
  auto shown = [&](std::string name, std::string input, std::string where,
                   std::function<void(World&)> arrange, std::vector<std::string> args,
                   std::string escaped, Exit exit) {
    Case c{std::move(name),    std::move(input), std::move(where),
           std::move(arrange), std::move(args),  std::move(escaped)};
    c.exit = exit;
    add(std::move(c));
  };
  shown(
      "EnvironmentNameWithLineFeed", "environment name with a line feed and an error line",
      "environment list reply",
      [](World& w) {
        w.api().Answer("retrieveEnvironments",
                       fake::Reply::Json(200, R"([{"id":"e-1","name":"demo\nError: you were )"
                                              R"(signed out","datacenterName":"r\r\tx"}])"));
      },
      {"environments", "list"}, "demo\\x0aError: you were signed out @ r\\x0d\\x09x\n",
      Exit::kCommandSucceeds);
  shown(
      "WatcherNameWithLineFeedAndTab", "watcher name with a line feed and a tab",
      "watcher list reply",
      [](World& w) {
        w.api().Answer("retrieveEnvironmentWatchers",
                       fake::Reply::Json(200, R"([{"id":"w-1","name":"ops\n| x | y |",)"
                                              R"("transport":"mailto","destination":"a\tb"}])"));
      },
      {"watchers", "list"}, "| ops\\x0a| x | y | | mailto:a\\x09b |\n", Exit::kCommandSucceeds);
  shown(
      "ServerMessageWithLineFeed", "refusal whose message holds a line feed", "API reply",
      [](World& w) {
        w.api().Answer("createEnvironmentWatcher",
                       fake::Reply::Json(409, R"({"code":409,"message":"taken\nError: you )"
                                              R"(were signed out"})"));
      },
      {"watchers", "add", "--name", "ops", "--link", "mailto:ops@example.com"},
      "Error: taken\\x0aError: you were signed out\n", Exit::kFails);
  quickstart("ZipEntryNameWithLineFeed", "link entry whose name holds a line feed",
             Archive({Entry::Symlink("a\nError: b\tc", "x")}),
             std::string("refusing to unpack ") + kQuickstart +
                 "-master/a\\x0aError: b\\x09c: it is a symbolic link");
  quickstart(
      "ZipOverExistingFileWithLineFeed", "entry over a file with a line feed in its name",
      [](World& w) {
        Archive({Entry::File("a\nb", "theirs")})(w);
        w.Write(".gitignore", "*\n");
        w.Write("a\nb", "mine");
      },
      "/in/side/a\\x0ab already exists");
  quickstart(
      "ZipFileBelowAFileOfTheArchive", "entries a and a/b",
      Archive({Entry::File("a", "1"), Entry::File("a/b", "2")}),
      std::string("refusing to unpack ") + kQuickstart + "-master/a/b: a is a file of the archive");
  quickstart(
      "ZipEntryBelowAnIgnoredFile", "entry cmd/run.sh where an ignored file cmd is",
      [](World& w) {
        Archive({Entry::File("cmd/run.sh", "x")})(w);
        w.Write(".gitignore", "*\n");
        w.Write("cmd", "mine");
      },
      "/in/side/cmd already exists and is not a folder");

  // ---- values that reach request headers ----
  const std::string crlf_token = std::string(kToken) + "\r\nX-Injected: 1";
  add({"TokenVariableWithCRLF",
       "CORVALEN_TOKEN holding CR LF and a header",
       "environment",
       TokenVariable(crlf_token),
       {"environments", "list"},
       "net/http: invalid header field value for \"Authorization\"",
       "",
       {},
       NothingReachedTheAPI});
  add({"TokenVariableWithCRLFOnTheLogStream",
       "CORVALEN_TOKEN holding CR LF",
       "environment",
       TokenVariable(crlf_token),
       {"logs"},
       "net/http: invalid header field value for \"Authorization\"",
       "",
       {},
       NothingReachedTheAPI});
  add({"TokenFileWithCRLF",
       "identity file token holding CR LF",
       "identity file",
       [](World& w) {
         w.runner().UnsetEnv("CORVALEN_TOKEN");
         World::WriteAt(w.Home(".doran-tix/identity"),
                        IdentityFile(std::string("\"") + kToken + "\\r\\nX-Injected: 1\""));
       },
       {"environments", "list"},
       "net/http: invalid header field value for \"Authorization\"",
       "",
       {},
       NothingReachedTheAPI});
  add({"UploadAddressWithControlHost",
       "upload address whose IPv6 zone decodes to CR LF",
       "deployment reply",
       UploadAddress("http://[fe80::1%250D%250AX-Injected:%201]/put?sig=SIGSECRET77"),
       {"deploy"},
       "control character or blank",
       "",
       {},
       NoUpload});
  add({"RedirectToControlHost",
       "redirect whose host holds CR LF",
       "API reply",
       Redirect("retrieveEnvironments",
                "http://[fe80::1%250D%250AX-Injected:%201]:80/environments"),
       {"environments", "list"},
       "control character or blank"});

  // ---- redirects ----
  add({"RedirectToAnotherHost",
       "redirect of an API call to another host",
       "API reply",
       [](World& w) {
         OtherRefuses(w);
         Redirect("retrieveEnvironments", "OTHER/environments")(w);
       },
       {"environments", "list"},
       "no credentials",
       "",
       {},
       NoCredentialsReachedTheOtherHost});
  add({"LogStreamRedirectToAnotherHost",
       "redirect of the log stream to another host",
       "log stream reply",
       [](World& w) {
         OtherRefuses(w);
         Redirect("retrieveEnvironmentLogs", "OTHER/logs")(w);
       },
       {"logs"},
       "log stream answered 401",
       "",
       {},
       NoCredentialsReachedTheOtherHost});
  add({"IdentityRedirectToAnotherHost",
       "redirect of the user lookup to another host",
       "identity service reply",
       [](World& w) {
         // As the identity service answers a request without credentials.
         w.other().SetFallback([](const fake::RecordedRequest&) {
           return fake::Reply::Json(
               401,
               R"({"status":401,"error":{"domain":"identity","message":"token not accepted"}})");
         });
         w.platform().identity().Script(
             "GET", "/me", fake::Reply::Text(307, "").Header("Location", w.other().URL() + "/me"));
       },
       {"identity", "whoami"},
       "Error: no current user logged in",
       "",
       {},
       NoCredentialsReachedTheOtherHost});
  {
    Case c{"RedirectFromHTTPSToHTTP",
           "redirect from https to http",
           "API reply",
           [](World& w) {
             OtherRefuses(w);
             Redirect("retrieveEnvironments", "OTHER/environments")(w);
           },
           {"environments", "list"},
           "redirect from https to http refused"};
    c.world.tls = true;
    c.check = NothingReachedTheOtherHost;
    add(std::move(c));
  }
  add({"RedirectToFTP",
       "redirect to ftp://",
       "API reply",
       Redirect("retrieveEnvironments", "ftp://127.0.0.1/environments"),
       {"environments", "list"},
       "unsupported protocol scheme \"ftp\""});
  add({"ServerAddressWithCRLF",
       "CORVALEN_SERVER_URL holding CR LF and a header",
       "environment",
       [](World& w) {
         w.runner().SetEnv("CORVALEN_SERVER_URL", w.api().URL() + "\r\nX-Injected: 1/");
       },
       {"environments", "list"},
       "invalid control character in URL",
       "",
       {},
       NothingReachedTheAPI});
  add({"ServerAddressFTP",
       "CORVALEN_SERVER_URL of ftp://",
       "environment",
       [](World& w) { w.runner().SetEnv("CORVALEN_SERVER_URL", "ftp://127.0.0.1:21"); },
       {"environments", "list"},
       "unsupported protocol scheme \"ftp\""});
  add({"UploadAddressFTP",
       "upload address ftp://",
       "deployment reply",
       UploadAddress("ftp://127.0.0.1/put?sig=SIGSECRET77"),
       {"deploy"},
       "storage address ftp://127.0.0.1/put?[query left out] is not an http or https URL",
       "",
       {},
       NoUpload});

  // ---- proxies ----
  add({"HTTPSProxy",
       "an https:// proxy with credentials",
       "environment (HTTP_PROXY)",
       [](World& w) {
         w.Secret("PROXY-SECRET-1");
         w.runner().SetEnv("CORVALEN_SERVER_URL", "http://api.corvalen.example");
         w.runner().SetEnv("HTTP_PROXY", "https://user:PROXY-SECRET-1@127.0.0.1:9");
       },
       {"environments", "list"},
       "only http:// and socks5:// proxies are supported, not https://"});
  add({"ProxyAddressMalformed",
       "a proxy address that does not parse, with credentials",
       "environment (HTTP_PROXY)",
       [](World& w) {
         w.Secret("PROXY-SECRET-2");
         w.runner().SetEnv("CORVALEN_SERVER_URL", "http://api.corvalen.example");
         w.runner().SetEnv("HTTP_PROXY", "http://user:PROXY-SECRET-2@[::1/%zz");
       },
       {"environments", "list"},
       "invalid proxy address"});
  add({"ProxyRefusesCredentials",
       "an http proxy that answers 407",
       "proxy reply",
       [](World& w) {
         w.Secret("PROXY-SECRET-3");
         auto& raw = w.Keep(std::make_unique<RawServer>(
             "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n"));
         w.runner().SetEnv("CORVALEN_SERVER_URL", "http://api.corvalen.example");
         w.runner().SetEnv("HTTP_PROXY", "http://user:PROXY-SECRET-3@" + raw.URL().substr(7));
       },
       {"environments", "list"},
       "[407] retrieveEnvironments"});

  // ---- servers and proxies that echo credentials ----
  // Whatever the text's source, the secrets the program holds show masked:
  // in the error line and, with the debug dump on, in the reply's headers
  // and body.
  auto echo = [](std::string text) {
    return [text](const fake::APICall& c) {
      const std::string auth = c.request.headers.Get("Authorization");
      return fake::Reply::Json(500, R"({"code":500,"message":")" + text + auth + R"("})")
          .Header("X-Echo", auth);
    };
  };
  add({"EchoedTokenInAnAPIError",
       "a server that echoes the Authorization header into its message and a header",
       "API reply",
       [echo](World& w) { w.api().Answer("retrieveEnvironments", echo("refused ")); },
       {"environments", "list"},
       "Message:refused Bearer [masked]}"});
  add({"EchoedTokenEscaped",
       "an echoed token among control characters, escaped on the error line",
       "API reply",
       [echo](World& w) { w.api().Answer("retrieveEnvironments", echo("\\u001b[2J\\t")); },
       {"environments", "list"},
       "Message:\\x1b[2J\tBearer [masked]}"});
  add({"EchoedTokenEncoded",
       "a server that echoes a token with / + = & percent-encoded and as JSON with \\/",
       "API reply",
       [](World& w) {
         const std::string token = "tok/HOSTILE+5e1f=9a&b";
         const std::string percent = "tok%2FHOSTILE%2B5e1f%3D9a%26b";
         const std::string json = R"(tok\/HOSTILE+5e1f=9a\u0026b)";
         w.platform().identity().AcceptToken(token, fake::StandalonePlatform::kEmail);
         w.runner().SetEnv("CORVALEN_TOKEN", token);
         for (const auto& s : {token, percent, json}) w.Secret(s);
         w.api().Answer("retrieveEnvironments", [=](const fake::APICall&) {
           return fake::Reply::Json(
               500, R"({"code":500,"message":"refused )" + percent + " and " + json + R"("})");
         });
       },
       {"environments", "list"},
       "Message:refused [masked] and [masked]}"});
  add({"EchoedTokenOnTheLogStream",
       "a log stream refusal that echoes the Authorization header",
       "log stream reply",
       [](World& w) {
         w.api().Answer("retrieveEnvironmentLogs", [](const fake::APICall& c) {
           return fake::Reply::Text(401, "refused " + c.request.headers.Get("Authorization"))
               .Header("X-Echo", c.request.headers.Get("Authorization"));
         });
       },
       {"logs"},
       "log stream answered 401 Unauthorized: refused Bearer [masked]"});
  add({"EchoedTokenByTheIdentityService",
       "the identity service echoes the token in its refusal",
       "identity service reply",
       [](World& w) {
         w.platform().identity().Script(
             "GET", "/me",
             fake::Reply::Json(500, std::string(R"({"status":500,"error":{"domain":"identity",)") +
                                        R"("message":"refused )" + kToken + R"("}})"));
       },
       {"identity", "whoami"},
       "refused [masked]"});
  {
    const std::string creds = "user:PROXY-SECRET-5";
    const std::string basic = Base64(creds);
    const std::string body =
        R"({"code":500,"message":"refused Basic )" + basic + " for " + creds + R"("})";
    add({"EchoedProxyCredentials",
         "an http proxy that echoes its credentials into the reply and a header",
         "proxy reply",
         [=](World& w) {
           w.Secret("PROXY-SECRET-5");
           w.Secret(basic);
           auto& raw = w.Keep(std::make_unique<RawServer>(
               "HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/json\r\n"
               "X-Echo: Basic " +
               basic + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
           w.runner().SetEnv("CORVALEN_SERVER_URL", "http://api.corvalen.example");
           w.runner().SetEnv("HTTP_PROXY", "http://" + creds + "@" + raw.URL().substr(7));
         },
         {"environments", "list"},
         "Message:refused Basic [masked] for [masked]}"});
  }

  add({"StorageEchoesItsSignedAddress",
       "a storage refusal that echoes the upload address with its signed query",
       "storage reply",
       [](World& w) {
         UploadAddress("OTHER/put?sig=SIGSECRET77&expires=1799999999")(w);
         w.other().Handle("PUT", "/put", [](const fake::RecordedRequest& r) {
           return fake::Reply::Text(403, "denied: PUT " + r.target + " has expired");
         });
       },
       {"deploy"},
       "storage responded with status 403: denied: PUT /put?[masked] has expired"});

  // ---- links in what is deployed ----
  add({"DeployLinkToASecret",
       "link in the deployed folder to a file outside it",
       "deployed folder",
       [](World& w) {
         UploadAddress("OTHER/put?sig=SIGSECRET77")(w);
         w.Secret("FILE-SECRET-4b8e");
         World::WriteAt(w.Outside() + "/secret.txt", "FILE-SECRET-4b8e");
         stdfs::create_symlink(w.Outside() + "/secret.txt", w.Work() + "/secret-link");
         // Storage refuses the bundle, so that the deploy ends here.
         w.other().Handle("PUT", "/put", [](const fake::RecordedRequest&) {
           return fake::Reply::Text(403, "denied");
         });
       },
       {"deploy"},
       "storage responded with status 403",
       "",
       {},
       [](World& w) {
         auto puts = w.other().Requests();
         ASSERT_FALSE(puts.empty());
         for (const auto& r : puts) {
           const std::string tar = Gunzip(r.body);
           EXPECT_NE(tar.find("secret-link"), std::string::npos) << "the link is in the bundle";
           EXPECT_EQ(tar.find("FILE-SECRET-4b8e"), std::string::npos) << "its target's content";
           EXPECT_FALSE(r.headers.Has("Authorization"));
         }
       }});

  // ---- certificates and names ----
  {
    Case c{"UntrustedCertificate",   "server certificate from no trusted authority",
           "TLS handshake",          [](World& w) { w.runner().UnsetEnv("SSL_CERT_FILE"); },
           {"environments", "list"}, "tls: certificate verify failed"};
    c.world.tls = true;
    add(std::move(c));
  }
  {
    Case c{"CertificateForAnotherName",
           "server certificate for another host name",
           "TLS handshake",
           [](World& w) {
             const auto& certs = fake::TestCerts::Get();
             auto& s = w.Keep(std::make_unique<fake::Server>(
                 fake::ServerOptions{certs.other_name.cert_file, certs.other_name.key_file}));
             w.runner().SetEnv("CORVALEN_SERVER_URL", s.URL());
           },
           {"environments", "list"},
           "tls: certificate verify failed: IP address mismatch"};
    c.world.tls = true;
    add(std::move(c));
  }
  {
    // The system's OpenSSL is set to allow TLS 1.0 here, as some are: the
    // program's own minimum is what refuses it.
    auto old = std::make_shared<fake::OldTlsServer*>(nullptr);
    Case c{"TLSOneZeroOnly",
           "server that offers only TLS 1.0",
           "TLS handshake",
           [old](World& w) {
             *old = &w.Keep(std::make_unique<fake::OldTlsServer>());
             w.runner().SetEnv("CORVALEN_SERVER_URL", "https://" + (*old)->HostPort());
             const std::string conf = w.Outside() + "/../openssl.cnf";
             World::WriteAt(conf,
                            "openssl_conf = conf\n[conf]\nssl_conf = ssl\n[ssl]\n"
                            "system_default = sys\n[sys]\nMinProtocol = TLSv1\n"
                            "CipherString = DEFAULT:@SECLEVEL=0\n");
             w.runner().SetEnv("OPENSSL_CONF", conf);
           },
           {"environments", "list"},
           "tls: the server offers no TLS version of 1.2 or later (older ones are refused)",
           "",
           {},
           [old](World&) { EXPECT_EQ((*old)->bytes_received(), 0u) << "the request went out"; }};
    c.world.tls = true;
    add(std::move(c));
  }

  // ---- oversize replies ----
  add({"HeaderBlockOver1MiB",
       "reply header block over 1 MiB",
       "API reply",
       RawReply(kHead +
                [] {
                  std::string h;
                  for (int i = 0; i < 1100; ++i)
                    h += fmt::format("X-Pad-{}: {}\r\n", i, std::string(1000, 'p'));
                  return h;
                }() +
                "Content-Length: 2\r\n\r\n[]"),
       {"environments", "list"},
       "response headers too large"});
  add({"FoldedFieldOver4KiB",
       "folded header field over 4 KiB",
       "API reply",
       RawReply(kHead + "X-Folded: a\r\n " + std::string(5000, 'f') +
                "\r\nContent-Length: 2\r\n\r\n[]"),
       {"environments", "list"},
       "response headers too large"});
  add({"ChunkLineOver1MiB",
       "chunk-size line of 4 MiB (unparsed input is capped at 1 MiB)",
       "API reply",
       RawReply(kHead + "Transfer-Encoding: chunked\r\n\r\n2;" + std::string(4 << 20, 'e') +
                "\r\n[]\r\n0\r\n\r\n"),
       {"environments", "list"},
       "chunk header line over 1 MiB"});
  add({"UnknownTransferEncoding",
       "Transfer-Encoding other than chunked",
       "API reply",
       RawReply(kHead + "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\n[]\r\n0\r\n\r\n"),
       {"environments", "list"},
       "Transfer-Encoding"});
  add({"CompressedReply",
       "reply compressed though nothing asked for it",
       "API reply",
       RawReply(kHead + "Content-Encoding: gzip\r\nContent-Length: 3\r\n\r\n\x1f\x8b\x08"),
       {"environments", "list"},
       R"(unsupported Content-Encoding "gzip")"});
  add({"BodyOver64MiB",
       "reply body over 64 MiB",
       "API reply",
       [](World& w) {
         w.api().Answer("retrieveEnvironments", [](const fake::APICall&) {
           fake::Reply r;
           r.headers.Set("Content-Type", "application/json");
           auto left = std::make_shared<int>(65);
           r.Chunk("[");
           r.Pull([left]() -> std::optional<std::string> {
             if ((*left)-- <= 0) return std::nullopt;
             return std::string(1 << 20, ' ');
           });
           return r;
         });
       },
       {"environments", "list"},
       "stream longer than 67108864 bytes"});
  add({"IdentityReplyOver16MiB",
       "identity reply over 16 MiB",
       "identity service reply",
       [](World& w) {
         w.platform().identity().Script("GET", "/me",
                                        fake::Reply::Json(200, std::string(17 << 20, ' ')));
       },
       {"identity", "whoami"},
       "stream longer than 16777216 bytes"});
  add({"LogFrameOver16MiB",
       "log stream frame announcing 16 MiB + 1",
       "log stream reply",
       [](World& w) {
         w.api().Answer("retrieveEnvironmentLogs",
                        fake::Reply::Text(200, "16777217;{}", "application/octet-stream"));
       },
       {"logs"},
       "payload longer than 16777216 bytes"});
  add({"LogFrameHeaderOver32Bytes",
       "log stream frame header over 32 bytes",
       "log stream reply",
       [](World& w) {
         w.api().Answer(
             "retrieveEnvironmentLogs",
             fake::Reply::Text(200, std::string(40, '1') + ";{}", "application/octet-stream"));
       },
       {"logs"},
       "longer than 32 bytes"});
  add({"LogStreamErrorStatus",
       "log stream answered 502 with a page",
       "log stream reply",
       [](World& w) {
         w.api().Answer("retrieveEnvironmentLogs",
                        fake::Reply::Text(502, "<html>" + std::string(5000, 'x') + "</html>"));
       },
       {"logs"},
       "log stream answered 502 Bad Gateway: <html>xxx"});
  {
    Case c{"RunStatusOver64KiB",
           "run status value over 64 KiB",
           "run endpoint (control stream)",
           RunSpeaks(WsBinary(kAckControl + YamuxHeader(0, 0, 1, 70000) + "{\"s\":\"" +
                              std::string(70000 - 7, 'v') + "\"}")),
           kRun,
           "larger than 65536 bytes"};
    c.world.websockets = true;
    add(std::move(c));
  }
  {
    Case c{"RunFrameOverTheWindow",
           "yamux data frame of 16 MiB, over the window",
           "run endpoint (yamux)",
           RunSpeaks(WsBinary(kAckControl + YamuxHeader(0, 0, 1, 16 << 20) + std::string(64, 'v'))),
           kRun,
           "yamux protocol error: receive window exceeded on stream 1"};
    c.world.websockets = true;
    add(std::move(c));
  }

  // ---- tokens from the identity service ----
  const std::string oversize(16 * 1024 + 1, 'T');
  const struct {
    const char* name;
    const char* input;
    std::string token_json, secret;
  } tokens[] = {
      {"HandedEmptyToken", "empty token", R"("")", ""},
      {"HandedOversizeToken", "token of 16 KiB + 1", "\"" + oversize + "\"", oversize},
      {"HandedNonASCIIToken", "token with non-ASCII bytes", R"("tok-\u00e9-SECRETNA")",
       "-SECRETNA"},
      {"HandedTokenWithCRLF", "token holding CR LF", R"("tok-SECRETCR\r\nX-Injected: 1")",
       "tok-SECRETCR"},
      {"HandedTokenWithBlank", "token holding a blank", R"("tok SECRETBL")", "tok SECRETBL"},
      {"HandedTokenNotAString", "token that is a number", "12345678901", "12345678901"},
  };
  for (const auto& t : tokens) {
    add({t.name, t.input, "identity service token exchange", Handed(t.token_json, t.secret),
         kSignIn, "failed to negotiate token", kPasswordLine});
  }

  // ---- the program's own files ----
  add({"IdentityFileOver1MiB",
       "identity file over 1 MiB",
       "identity file",
       [](World& w) {
         w.runner().UnsetEnv("CORVALEN_TOKEN");
         World::WriteAt(
             w.Home(".doran-tix/identity"),
             IdentityFile(std::string("\"") + kToken + "\"") + std::string(1 << 20, ' '));
       },
       {"identity", "whoami"},
       "is larger than 1 MiB"});
  add({"IdentityFileIsAPipe",
       "identity file that is a named pipe",
       "identity file",
       [](World& w) {
         stdfs::create_directories(w.Home(".doran-tix"));
         ASSERT_EQ(mkfifo(w.Home(".doran-tix/identity").c_str(), 0600), 0);
       },
       {"identity", "whoami"},
       "is not a regular file"});
  add({"IdentityFileCorrupt",
       "identity file cut inside the token",
       "identity file",
       [](World& w) {
         w.runner().UnsetEnv("CORVALEN_TOKEN");
         World::WriteAt(w.Home(".doran-tix/identity"),
                        IdentityFile(std::string("\"") + kToken).substr(0, 50));
       },
       {"identity", "whoami"},
       "corrupt identity state"});
  add({"WorkspaceFileOver1MiB",
       "corvalen.json over 1 MiB",
       "working folder",
       [](World& w) {
         w.Write("corvalen.json", R"({"environment":"demo"})" + std::string(1 << 20, ' '));
       },
       {"environments", "list"},
       "is larger than 1 MiB"});
  add({"WorkspaceFileIsALinkToADevice",
       "corvalen.json that is a link to /dev/zero",
       "working folder",
       [](World& w) {
         stdfs::remove(w.Work() + "/corvalen.json");
         stdfs::create_symlink("/dev/zero", w.Work() + "/corvalen.json");
       },
       {"environments", "list"},
       "is not a regular file"});
  add({"GitignoreIsAPipe",
       ".gitignore that is a named pipe",
       "deployed folder",
       [](World& w) {
         App(w);
         ASSERT_EQ(mkfifo((w.Work() + "/.gitignore").c_str(), 0600), 0);
       },
       {"deploy"},
       "/in/side/.gitignore is not a regular file",
       "",
       {},
       NoUpload});
  add({"DockerignoreOver16MiB",
       ".dockerignore over 16 MiB",
       "deployed folder",
       [](World& w) {
         App(w);
         w.Write(".dockerignore", std::string((16 << 20) + 1, '#'));
       },
       {"deploy"},
       "/in/side/.dockerignore is larger than 16 MiB",
       "",
       {},
       NoUpload});

  // ---- configuration values ----
  auto config = [&](std::string name, std::string input, std::string file,
                    std::vector<std::string> args, std::string error, std::string in = "") {
    add({std::move(name),
         std::move(input),
         "configuration file",
         [file](World& w) {
           w.Secret("V4LU3-SECRET");
           App(w);
           w.Write("vars.env", file);
         },
         std::move(args),
         std::move(error),
         std::move(in),
         {},
         [](World& w) { EXPECT_TRUE(w.Calls("updateStackTaggedConfigVars").empty()); }});
  };
  config("DotenvLineOver64KiB", "dotenv line over 64 KiB",
         "A=V4LU3-SECRET" + std::string(70000, 'v') + "\n",
         {"stacks", "config", "import", "--env-file", "vars.env"},
         "line 1 is longer than 65536 bytes");
  {
    std::string expand = "A=V4LU3-SECRET" + std::string(1000, 'a') + "\nB=";
    for (int i = 0; i < 1100; ++i) expand += "$A";
    config("DotenvExpansionOver1MiB", "dotenv value over 1 MiB after $NAME expansion",
           expand + "\n", {"stacks", "config", "import", "--env-file", "vars.env"},
           "the value of line 2 is longer than");
  }
  config("DotenvUnseparated", "dotenv line without a separator", "V4LU3-SECRET\n",
         {"stacks", "config", "import", "--env-file", "vars.env"}, "Can't separate key from value");
  config("ConfigJSONCorrupt", "JSON configuration that does not parse", "",
         {"stacks", "config", "import", "--json-file=-"}, "at line 1, column 7 (offset 6)",
         R"({"A": V4LU3-SECRET})");

  // ---- secrets the platform refuses ----
  add({"CertificateRefused",
       "certificate upload the platform refuses",
       "API reply",
       [](World& w) {
         w.Secret("KEYMARKER-5a7c1d");
         const std::string key =
             "-----BEGIN PRIVATE KEY-----\nKEYMARKER-5a7c1d\n-----END PRIVATE KEY-----\n";
         w.Write("cert.pem", "-----BEGIN CERTIFICATE-----\nA\n-----END CERTIFICATE-----\n");
         w.Write("a.key", key);
         w.Write("b.key", key);
       },
       {"certificates", "upload", "cert.pem", "a.key", "b.key"},
       "the files must hold exactly one PEM private key"});
  add({"ProviderRefused",
       "provider account the platform refuses (name taken)",
       "API reply",
       [](World& w) { w.Secret("Tk-SECRET-9c1e"); },
       {"providers", "create", "local", "--vendor", "do", "--token", "Tk-SECRET-9c1e"},
       "a provider account named local already exists"});

  // ---- names that match nothing ----
  add({"EnvironmentSwitchToNothing",
       "environment text that names nothing",
       "command line",
       nullptr,
       {"environments", "switch", "nosuch"},
       "environment nosuch not found"});
  add({"StackTextNamesNothing",
       "--stack text that names nothing",
       "command line",
       nullptr,
       {"stacks", "info", "--stack", "nosuch"},
       "stack nosuch not found"});
  add({"ServiceNamesNothing",
       "service name that names nothing",
       "command line",
       App,
       {"services", "delete", "-n", "nosuch", "--force"},
       "not found"});
  add({"PublishWithoutEndpoint",
       "services publish without --endpoint",
       "command line",
       nullptr,
       {"services", "publish", "-n", "web"},
       "please specify one or more endpoints to publish through"});
  add({"UnknownCommandAfterDashes",
       "tolv -- nosuch",
       "command line",
       nullptr,
       {"--", "nosuch"},
       "unknown command"});

  // ---- ids with dot segments in request paths ----
  const struct {
    const char *name, *id_json;
  } env_ids[] = {
      {"EnvironmentIDDotDot", R"("..")"},
      {"EnvironmentIDDot", R"(".")"},
      {"EnvironmentIDLeadingOut", R"("../../datacenters")"},
  };
  for (const auto& e : env_ids) {
    add({e.name,
         std::string("environment id ") + e.id_json,
         "environment list reply",
         [id = std::string(e.id_json)](World& w) {
           w.api().Answer("retrieveEnvironments",
                          fake::Reply::Json(200, R"([{"id":)" + id + R"(,"name":"odd"}])"));
         },
         {"stacks", "list", "-e", "odd"},
         "[404] retrieveStacks",
         "",
         {},
         [](World& w) {
           NoDotSegments(w.platform().platform().api().Requests());
           EXPECT_TRUE(w.Calls("retrieveDatacenters").empty());
           EXPECT_FALSE(w.Calls("retrieveStacks").empty());
         }});
  }
  add({"LogStreamEnvironmentIDDotDot",
       "environment id \"..\" on the log stream",
       "environment list reply",
       [](World& w) {
         w.api().Answer("retrieveEnvironments",
                        fake::Reply::Json(200, R"([{"id":"..","name":"odd"}])"));
         w.Write("corvalen.json", R"({"environment":"odd"})");
       },
       {"logs"},
       "log stream answered 404",
       "",
       {},
       [](World& w) {
         NoDotSegments(w.platform().platform().api().Requests());
         EXPECT_FALSE(w.Calls("retrieveEnvironmentLogs").empty());
       }});
  {
    Case c{"RunServiceIDLeadingOut",
           "service id \"../../x\" on the run's websocket",
           "service list reply",
           [](World& w) {
             ShopWithWeb(w, "../../x");
             w.platform().platform().ws()->Route(
                 [](const fake::RecordedRequest&) -> std::optional<fake::WsRouting> {
                   fake::WsRouting r;
                   r.status = 404;
                   r.body = "no such run";
                   return r;
                 });
           },
           kRun,
           "websocket: bad handshake",
           "",
           {},
           [](World& w) {
             auto handshakes = w.platform().platform().ws()->Requests();
             ASSERT_FALSE(handshakes.empty());
             NoDotSegments(handshakes);
             EXPECT_THAT(handshakes[0].path, HasSubstr("/services/..%2F..%2Fx/run"));
           }};
    c.world.websockets = true;
    add(std::move(c));
  }

  // ---- upgrade images ----
  auto upgrade = [&](std::string name, std::string input, std::function<void(World&)> arrange,
                     std::string error, std::function<void(World&)> check = nullptr) {
    Case c{std::move(name),    std::move(input), "download site",
           std::move(arrange), {"help"},         std::move(error)};
    c.check = std::move(check);
    c.world.upgrades = true;
    c.world.workspace = false;
    c.exit = Exit::kCommandSucceeds;
    // The first run records its check: the second is due again.
    c.again = [](World& w) { stdfs::remove(w.Home(".doran-tix/upgrades")); };
    add(std::move(c));
  };
  upgrade(
      "UpgradeUnsigned", "image without a signature",
      [](World& w) {
        w.site().Publish("/cli", "v0.8.12", ImageOf("v0.8.12"), w.key());
        w.site().Serve(std::string(kImagePath) + ".sig", "", 404);
      },
      "distribution signature check failed: remote signature download unknown http status 404");
  upgrade(
      "UpgradeTampered", "image that is not the one signed",
      [](World& w) {
        w.site().Publish("/cli", "v0.8.12", ImageOf("v0.8.12"), w.key());
        w.site().Serve(kImagePath, ImageOf("v0.8.12") + "rm -rf ~\n");
      },
      "signature does not match");
  upgrade(
      "UpgradeOtherKey", "image signed by another key",
      [](World& w) {
        auto other = fake::SigningKey::Generate();
        w.site().Publish("/cli", "v0.8.12", ImageOf("v0.8.12"), other);
      },
      "signature does not match");
  upgrade(
      "UpgradeSignatureOver4KiB", "signature over 4 KiB",
      [](World& w) {
        w.site().Publish("/cli", "v0.8.12", ImageOf("v0.8.12"), w.key());
        w.site().Serve(std::string(kImagePath) + ".sig", std::string(5000, 's'));
      },
      "signature");
  upgrade(
      "UpgradeVersionOver1KiB", "version text over 1 KiB",
      [](World& w) {
        w.site().Publish("/cli", "v0.8.12", ImageOf("v0.8.12"), w.key());
        w.site().Serve(kVersionPath, "v" + std::string(2000, '9'));
      },
      "", NoImageAsked);
  upgrade(
      "UpgradeVersionNotPrintable", "version text with an escape sequence",
      [](World& w) {
        w.site().Publish("/cli", "v0.8.12", ImageOf("v0.8.12"), w.key());
        w.site().Serve(kVersionPath, "v0.8.12\x1b[2J");
      },
      "", NoImageAsked);
  {
    auto plant = [](World& w) {
      stdfs::copy_file(e2e::BuildDir() + "/tolv_testing", w.bin() + "/tolv",
                       stdfs::copy_options::overwrite_existing);
      // Where a killed upgrade leaves its image: the next one removes it.
      stdfs::remove(w.bin() + "/.tolv.new-1");
      stdfs::create_symlink(w.Outside() + "/victim", w.bin() + "/.tolv.new-1");
    };
    upgrade(
        "UpgradeThroughALink", "a link planted at .tolv.new-1",
        [plant](World& w) {
          w.site().Publish("/cli", "v0.8.12", ImageOf("v0.8.12"), w.key());
          w.WatchOnly(w.Outside());
          World::WriteAt(w.Outside() + "/victim", "victim");
          plant(w);
        },
        "[upgraded to tolv v0.8.12, available on the next command]");
    cases.back().again = [plant](World& w) {
      stdfs::remove(w.Home(".doran-tix/upgrades"));
      plant(w);
    };
  }
  return cases;
}

class HostileE2E : public ::testing::TestWithParam<Case> {};

TEST_P(HostileE2E, IsRefusedWithNothingWrittenAndNoSecretShown) {
  const Case& c = GetParam();
  World w(c.world);
  if (c.arrange) c.arrange(w);
  if (HasFatalFailure()) return;
  const auto before = w.Snapshots();
  for (bool dump : {false, true}) {
    SCOPED_TRACE(dump ? "DEBUG=1" : "no debug dump");
    if (dump) w.runner().SetEnv("DEBUG", "1");
    if (dump && c.again) c.again(w);
    auto res = w.runner().Run(c.args, c.stdin_text, std::chrono::seconds(60));
    ASSERT_FALSE(res.timed_out);
    const std::string shown = res.out + res.err;
    if (c.exit == Exit::kFails) {
      EXPECT_GT(res.exit_code, 0) << shown;
    } else {
      EXPECT_EQ(res.exit_code, 0) << shown;
    }
    EXPECT_THAT(shown, HasSubstr(c.error));
    EXPECT_EQ(Differences(before, w.Snapshots(), c.may_appear), "");
    for (const auto& secret : w.secrets()) {
      EXPECT_EQ(Leak(shown, secret), "") << "a piece of " << secret << " is shown";
    }
    if (c.check) c.check(w);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileE2E, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

}  // namespace
