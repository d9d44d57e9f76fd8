// The deploy command and the deployments group through the test build
// against the local platform (the standalone platform in this process):
// the bundle on its signed upload address, the build followed to its end,
// the endpoints after it, the views with stored or live build logs, and
// the storage, log stream and build-log replies that must fail cleanly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/digest/digest.h"
#include "streams/alivestreams/encoder.h"
#include "tests/e2e/platform_e2e.h"
#include "tests/e2e/runner.h"
#include "tests/fake/standalone.h"
#include "tests/fake/templates.h"

namespace {

namespace stdfs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kToken[] = "e2e-deployments-token";
constexpr char kSecret[] = "SECRETSIG";

fake::StandaloneOptions Fast() {
  fake::StandaloneOptions o;
  o.state.status_delay = std::chrono::milliseconds(400);
  o.state.log_keep_alive = std::chrono::milliseconds(200);
  // The build's first lines come once the deploy follows them.
  o.build_awaits_follow = std::chrono::seconds(10);
  return o;
}

std::string Md5(std::string_view data) {
  digest::Md5 md5;
  md5.Update(data);
  auto sum = md5.Sum();
  return digest::Base64(std::string_view(reinterpret_cast<const char*>(sum.data()), sum.size()));
}

// The "=> ..." lines of an output, in order.
std::vector<std::string> StatusLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("=> ")) lines.push_back(line.substr(3));
  }
  return lines;
}

class DeploymentsE2E : public e2e::PlatformE2E {
 protected:
  DeploymentsE2E() : PlatformE2E(kToken, Fast()) {
    Write("corvalen.json", R"({"environment":"demo"})");
  }

  e2e::RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    auto res = r_.Run(args, input, std::chrono::seconds(60));
    EXPECT_FALSE(res.timed_out) << res.out << res.err;
    return res;
  }
  void Write(const std::string& name, const std::string& content) {
    const auto path = stdfs::path(r_.workdir()) / name;
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  void NodeApp() {
    Write("package.json", R"({"name":"sample","scripts":{"start":"node index.js"}})");
    Write("index.js", "console.log('hello')\n");
    Write(".gitignore", "node_modules\n");
    Write("node_modules/left/out.js", "never shipped");
  }
  std::vector<fake::RecordedRequest> StorageRequests() {
    std::vector<fake::RecordedRequest> out;
    for (const auto& r : platform_.platform().api().Requests()) {
      if (r.path.starts_with("/storage/")) out.push_back(r);
    }
    return out;
  }
  // The bundle's entry names as GNU tar lists them.
  std::vector<std::string> TarNames(const std::string& bundle) {
    const std::string path = (stdfs::path(tmp_.path()) / "bundle.tgz").string();
    std::ofstream(path, std::ios::binary) << bundle;
    const std::string list = (stdfs::path(tmp_.path()) / "names").string();
    EXPECT_EQ(std::system(("tar -tzf '" + path + "' > '" + list + "'").c_str()), 0);
    std::ifstream in(list);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) names.push_back(line);
    return names;
  }
  // One entry's content as GNU tar extracts it.
  std::string TarMember(const std::string& bundle, const std::string& name) {
    const std::string path = (stdfs::path(tmp_.path()) / "bundle.tgz").string();
    std::ofstream(path, std::ios::binary) << bundle;
    const std::string out = (stdfs::path(tmp_.path()) / "member").string();
    EXPECT_EQ(std::system(("tar -xzOf '" + path + "' '" + name + "' > '" + out + "'").c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  e2e::TempDir tmp_;
};

TEST_F(DeploymentsE2E, FirstDeployOfAFolderAsksThenBuildsAndListsTheEndpoints) {
  NodeApp();
  auto res = Run({"deploy"}, "y\n");
  ASSERT_EQ(res.exit_code, 0) << res.out << res.err;
  EXPECT_THAT(res.out + res.err, HasSubstr("You're about to deploy the current directory (" +
                                           stdfs::canonical(r_.workdir()).string() + ")"));
  // The statuses once each, in order, then the endpoints.
  auto lines = StatusLines(res.out);
  ASSERT_GE(lines.size(), 5u) << res.out;
  EXPECT_EQ(lines[0], "PACKING");
  EXPECT_EQ(lines[1], "VERSION: v1");
  EXPECT_EQ(lines[2], "PENDING: waiting for the source upload");
  std::vector<std::string> statuses(lines.begin() + 3, lines.end() - 2);
  std::set<std::string> unique(statuses.begin(), statuses.end());
  EXPECT_EQ(unique.size(), statuses.size()) << res.out;
  EXPECT_EQ(statuses.back(), "DEPLOYED") << res.out;
  EXPECT_EQ(lines[lines.size() - 2], "Endpoints");
  EXPECT_THAT(lines.back(), ::testing::StartsWith(" http")) << res.out;
  // The build's lines from the log task, in the resolved environment.
  EXPECT_THAT(res.out, HasSubstr("detected a Node.js app (package.json)\n"));

  auto created = Calls("createDeployment");
  ASSERT_EQ(created.size(), 1u);
  const std::string& body = created[0].request.body;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      body, m,
      std::regex(
          R"re(\{"id":"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})",)re"
          R"re("sourceMD5":"([A-Za-z0-9+/]{22}==)","stackId":"[^"]+"\})re")))
      << body;
  const std::string id = m[1], md5 = m[2];
  auto puts = StorageRequests();
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].method, "PUT");
  EXPECT_EQ(puts[0].headers.Get("Content-Type"), "application/x-gzip");
  EXPECT_EQ(puts[0].headers.Get("Content-MD5"), md5);
  EXPECT_EQ(Md5(puts[0].body), md5);
  EXPECT_FALSE(puts[0].headers.Has("Authorization"));
  EXPECT_EQ(TarNames(puts[0].body),
            (std::vector<std::string>{".gitignore", "corvalen.json", "index.js", "package.json"}));
  // The workspace file as the road left it: with the stack just recorded.
  std::ifstream workspace(stdfs::path(r_.workdir()) / "corvalen.json", std::ios::binary);
  const std::string recorded(std::istreambuf_iterator<char>(workspace), {});
  EXPECT_THAT(recorded, HasSubstr("stacksPaths"));
  EXPECT_EQ(TarMember(puts[0].body, "corvalen.json"), recorded);
  auto updated = Calls("updateDeployment");
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0].request.body, "{\"uploaded\":true}\n");
  auto follows = Calls("retrieveEnvironmentLogs");
  ASSERT_EQ(follows.size(), 1u);
  EXPECT_EQ(follows[0].request.path,
            std::string("//environments/") + fake::Seeded::kEnvironmentID + "/logs");
  EXPECT_TRUE(std::regex_match(
      follows[0].request.query,
      std::regex("deploymentID=" + id + R"(&startAt=\d{4}-\d\d-\d\dT\d\d%3A\d\d%3A\d\d\.\d{3}Z)")))
      << follows[0].request.query;

  // The stack is recorded: the next deploy asks nothing.
  auto again = Run({"deploy"});
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_THAT(again.out + again.err, Not(HasSubstr("You're about to deploy")));
  EXPECT_THAT(again.out, HasSubstr("=> VERSION: v2\n"));

  auto listed = Run({"deployments", "list", "--show-identifiers"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_THAT(listed.out, HasSubstr(id));
  EXPECT_THAT(listed.out, HasSubstr("v2 - "));
  EXPECT_THAT(listed.out, HasSubstr("DEPLOYED"));
  auto shown = Run({"deployments", "show", "1"});
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_THAT(shown.out, HasSubstr("--- Start of Logs ---"));
  EXPECT_THAT(shown.out, HasSubstr("detected a Node.js app (package.json)\n"));
  EXPECT_THAT(shown.out, HasSubstr("--- End of Logs ---"));
  EXPECT_THAT(shown.out, HasSubstr("no"));  // v1 is no longer the latest
}

TEST_F(DeploymentsE2E, ARefusedConfirmationDeploysNothing) {
  NodeApp();
  auto res = Run({"deploy"}, "n\n");
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_THAT(res.err, HasSubstr("Error: confirmation failed"));
  EXPECT_TRUE(Calls("createDeployment").empty());
  EXPECT_TRUE(StorageRequests().empty());
}

TEST_F(DeploymentsE2E, AFolderWithoutPackageJsonOrDockerfileFailsToBuild) {
  Write("README.md", "just words\n");
  auto res = Run({"deploy"}, "y\n");
  EXPECT_EQ(res.exit_code, 1) << res.out << res.err;
  EXPECT_THAT(res.out,
              HasSubstr("=> BUILD_FAILED: no package.json, go.mod or Dockerfile in the source\n"));
  EXPECT_THAT(res.err, HasSubstr("Error: failed to deploy\n"));
  EXPECT_THAT(res.out, Not(HasSubstr("=> Endpoints")));
}

TEST_F(DeploymentsE2E, BothFormulaFlagsDeployNothing) {
  NodeApp();
  auto res = Run({"deploy", "--dockerfile", "--buildpack"}, "y\n");
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_THAT(res.err, ::testing::ContainsRegex("can not be used with --"));
  EXPECT_TRUE(platform_.api().Calls().empty());
}

TEST_F(DeploymentsE2E, AnotherFormulaSwitchesTheStackBeforePacking) {
  NodeApp();
  Write("Dockerfile", "FROM scratch\n");
  ASSERT_EQ(Run({"deploy"}, "y\n").exit_code, 0);  // a buildpack stack "app"
  platform_.api().ClearCalls();
  auto same = Run({"deployments", "create", "--buildpack"});
  EXPECT_EQ(same.exit_code, 0) << same.err;
  EXPECT_TRUE(Calls("updateStack").empty());
  EXPECT_THAT(same.out, Not(HasSubstr("Stack switched")));
  auto other = Run({"deploy", "--dockerfile"});
  EXPECT_EQ(other.exit_code, 0) << other.err;
  ASSERT_EQ(Calls("updateStack").size(), 1u);
  EXPECT_THAT(Calls("updateStack")[0].request.body, HasSubstr(R"("formula":{)"));
  EXPECT_EQ(other.out.rfind("=> Stack switched to [formula: Dockerfile]\n=> PACKING\n", 0), 0u)
      << other.out;
  EXPECT_THAT(other.out, HasSubstr("building the image from the Dockerfile\n"));
}

TEST_F(DeploymentsE2E, AnotherEnvironmentIsFollowedAndListedThere) {
  NodeApp();
  ASSERT_EQ(Run({"environments", "create", "other", "--rack", "local-rack"}).exit_code, 0);
  Write("corvalen.json", R"({"environment":"demo"})");
  auto res = Run({"deploy", "-e", "other"}, "y\n");
  ASSERT_EQ(res.exit_code, 0) << res.out << res.err;
  auto follows = Calls("retrieveEnvironmentLogs");
  ASSERT_EQ(follows.size(), 1u);
  auto endpoints = Calls("retrieveEnvironmentEndpoints");
  ASSERT_EQ(endpoints.size(), 1u);
  // Both in the named environment, not the current one.
  const std::string env = endpoints[0].path_params.at("environmentId");
  EXPECT_NE(env, fake::Seeded::kEnvironmentID);
  EXPECT_EQ(follows[0].request.path, "//environments/" + env + "/logs");
  EXPECT_THAT(res.out, HasSubstr("other"));
}

TEST_F(DeploymentsE2E, EndpointsShowTheirCustomDomainBeforeTheirAlias) {
  NodeApp();
  ASSERT_EQ(Run({"endpoints", "create", "www.shop.example", "--name", "www"}).exit_code, 0);
  auto res = Run({"deploy"}, "y\n");
  ASSERT_EQ(res.exit_code, 0) << res.out << res.err;
  const std::string tail = res.out.substr(res.out.find("=> Endpoints\n"));
  std::vector<std::string> urls;
  for (const auto& l : StatusLines(tail)) {
    if (l != "Endpoints") urls.push_back(l);
  }
  ASSERT_EQ(urls.size(), 3u) << tail;  // demo's alias, then www's domain and alias
  EXPECT_THAT(urls[1], HasSubstr("www.shop.example"));
  EXPECT_THAT(urls[2], HasSubstr(fake::StateOptions{}.alias_domain));
}

// Storage that answers with anything but 200, or cannot be reached, fails
// the deploy through the status loop; the deployment is never marked
// uploaded, and the address's signature shows nowhere.
TEST_F(DeploymentsE2E, AnUploadThatIsNotStoredFailsTheDeploy) {
  fake::Server storage;
  storage.Handle("PUT", "/put", [](const fake::RecordedRequest& r) {
    int status = std::stoi(r.query.substr(r.query.find("status=") + 7));
    return fake::Reply::Text(status, status == 204 ? "" : "<Error>\x1b[31mno</Error>");
  });
  struct Row {
    std::string name, url, error;
  };
  const Row rows[] = {
      {"201", storage.URL() + "/put?status=201&sig=" + kSecret,
       "deploy failed: failed to upload deployment bundle as storage responded with status 201: "
       "<Error>\\x1b[31mno</Error>"},
      {"204", storage.URL() + "/put?status=204&sig=" + kSecret,
       "deploy failed: failed to upload deployment bundle as storage responded with status 204: "},
      {"unreachable", std::string("http://127.0.0.1:1/put?sig=") + kSecret,
       "deploy failed: failed to upload bundle upload: "},
      {"not http", std::string("ftp://127.0.0.1/put?sig=") + kSecret,
       "deploy failed: failed to create bundle upload request: storage address "
       "ftp://127.0.0.1/put?[query left out] is not an http or https URL"},
  };
  NodeApp();
  Write("corvalen.json", R"({"environment":"demo","stacksPaths":{".":"app"}})");
  ASSERT_EQ(Run({"stacks", "create", "app"}).exit_code, 0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    platform_.api().Answer("createDeployment", [&](const fake::APICall& c) {
      fake::Reply reply = platform_.state().Handle(c);
      size_t at = reply.body.find("\"sourceUploadURL\":\"");
      if (at != std::string::npos) {
        reply.body = reply.body.substr(0, at) + "\"sourceUploadURL\":\"" + row.url + "\"}";
      }
      return reply;
    });
    platform_.api().ClearCalls();
    auto res = Run({"deploy"});
    EXPECT_EQ(res.exit_code, 1) << res.out << res.err;
    EXPECT_THAT(res.err, HasSubstr("Error: " + row.error));
    EXPECT_THAT(res.out + res.err, Not(HasSubstr(kSecret)));
    EXPECT_TRUE(Calls("updateDeployment").empty());
  }
}

// The log task's stream: refused, broken by a record that is no JSON, or
// only keep-alives while the deploy ends (a follow blocked in its read).
TEST_F(DeploymentsE2E, ALogStreamThatFailsNeverFailsTheDeploy) {
  NodeApp();
  Write("corvalen.json", R"({"environment":"demo","stacksPaths":{".":"app"}})");
  ASSERT_EQ(Run({"stacks", "create", "app"}).exit_code, 0);
  auto held = std::make_shared<fake::Gate>();
  struct Row {
    std::string name;
    fake::Reply reply;
    std::string logged;  // "" for nothing
  };
  fake::Reply keep_alives;
  keep_alives.Chunk(streams::alivestreams::KeepAliveFrame())
      .Chunk(streams::alivestreams::KeepAliveFrame())
      .WaitFor(held);
  fake::Reply not_json;
  not_json.Chunk(streams::alivestreams::ChunkFrame("not json"));
  const Row rows[] = {
      {"refused", fake::Reply::Text(502, "<html>Bad Gateway</html>"),
       "failed to stream logs, log stream answered 502 Bad Gateway: <html>Bad Gateway</html>"},
      {"not json", not_json, "failed to stream logs, "},
      {"keep-alives only", keep_alives, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    platform_.api().Answer("retrieveEnvironmentLogs", row.reply);
    auto res = Run({"deploy"});
    EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
    EXPECT_THAT(res.out, HasSubstr("=> DEPLOYED\n"));
    EXPECT_THAT(res.out, Not(HasSubstr("[platform]")));  // no log line printed
    EXPECT_THAT(res.err, Not(HasSubstr("Stream ended")));
    if (!row.logged.empty()) {
      EXPECT_THAT(res.err, HasSubstr(row.logged));
    }
  }
  held->Open();
}

TEST_F(DeploymentsE2E, ShowFollowsADeploymentInProgressAndFailsOnABuildLogPage) {
  NodeApp();
  ASSERT_EQ(Run({"deploy"}, "y\n").exit_code, 0);
  // A stored build log read from a page that is no log.
  fake::Server storage;
  storage.Handle("GET", "/log", [](const fake::RecordedRequest&) {
    return fake::Reply::Text(500, "<html><body>Internal error</body></html>", "text/html");
  });
  platform_.api().Answer(
      "createDeploymentBuildLogTicket",
      fake::Reply::Json(200, R"({"fetchUrl":")" + storage.URL() + "/log?sig=" + kSecret + R"("})"));
  auto page = Run({"deployments", "show", "1"});
  EXPECT_EQ(page.exit_code, 1);
  EXPECT_THAT(page.err,
              HasSubstr("Error: failed to fetch build logs: storage answered 500 "
                        "Internal Server Error: <html><body>Internal error</body></html>"));
  EXPECT_THAT(page.out, Not(HasSubstr("Internal error")));
  EXPECT_THAT(page.out, Not(HasSubstr("--- End of Logs ---")));
  ASSERT_EQ(storage.Requests().size(), 1u);
  EXPECT_FALSE(storage.Requests()[0].headers.Has("Authorization"));

  auto missing = Run({"deployments", "show", "9"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("Error: deployment 9 not found\n"));
  EXPECT_EQ(Run({"deployments", "show"}).exit_code, 1);
  EXPECT_EQ(Run({"deployments", "list", "x"}).exit_code, 1);
  auto group = Run({"deployments"});
  EXPECT_EQ(group.exit_code, 0);
  EXPECT_THAT(group.out, HasSubstr("Code built and deployed to your app"));
}

TEST_F(DeploymentsE2E, ShowTakesTheVersionAsTheListPrintsIt) {
  NodeApp();
  ASSERT_EQ(Run({"deploy"}, "y\n").exit_code, 0);
  auto listed = Run({"deployments", "list"});
  ASSERT_THAT(listed.out, HasSubstr("v1 - "));
  for (const char* asked : {"v1", "1"}) {
    auto shown = Run({"deployments", "show", asked});
    EXPECT_EQ(shown.exit_code, 0) << asked << ": " << shown.err;
    EXPECT_THAT(shown.out, HasSubstr("v1 - ")) << asked;
  }
  // Only the title the program prints: not another spelling of it.
  for (const std::string unknown : {"v9", "v01", "v+1", "v", "V1"}) {
    auto missing = Run({"deployments", "show", unknown});
    EXPECT_EQ(missing.exit_code, 1) << unknown;
    EXPECT_THAT(missing.err, HasSubstr("Error: deployment " + unknown + " not found\n"));
  }
}

TEST_F(DeploymentsE2E, AStackWithoutDeploymentsSaysSo) {
  Write("corvalen.json", R"({"environment":"demo","stacksPaths":{".":"app"}})");
  ASSERT_EQ(Run({"stacks", "create", "app"}).exit_code, 0);
  auto res = Run({"deployments", "list"});
  EXPECT_EQ(res.exit_code, 0) << res.err;
  EXPECT_THAT(res.err, HasSubstr("No deployments found\n\n"));
  EXPECT_EQ(res.out, "");
}

}  // namespace

namespace {

// An empty folder, or one whose files are all ignored, gets a quickstart;
// only the truly empty one deploys without the confirmation, and nothing
// that is there is replaced.
TEST_F(DeploymentsE2E, AFolderWithNothingToDeployGetsAQuickstart) {
  e2e::TempDir empty;
  r_.SetWorkdir(empty.path());
  auto fresh = Run({"deploy", "-e", "demo"}, "1\n");
  ASSERT_EQ(fresh.exit_code, 0) << fresh.out << fresh.err;
  EXPECT_THAT(fresh.err, HasSubstr("the current directory is empty, select a quick start"));
  EXPECT_THAT(fresh.err, HasSubstr("extracting "));
  EXPECT_THAT(fresh.out + fresh.err, Not(HasSubstr("You're about to deploy")));
  EXPECT_THAT(fresh.out, HasSubstr("detected a Node.js app (package.json)\n"));
  EXPECT_TRUE(stdfs::exists(stdfs::path(empty.path()) / "package.json"));

  // Everything ignored: the folder is not truly empty, so the deploy asks.
  e2e::TempDir ignored;
  r_.SetWorkdir(ignored.path());
  std::ofstream(stdfs::path(ignored.path()) / ".gitignore") << ".gitignore\nsecret.txt\n";
  std::ofstream(stdfs::path(ignored.path()) / "secret.txt") << "kept";
  auto asked = Run({"deploy", "-e", "demo"}, "1\nn\n");
  EXPECT_EQ(asked.exit_code, 1) << asked.out << asked.err;
  EXPECT_THAT(asked.out + asked.err, HasSubstr("You're about to deploy"));
  EXPECT_TRUE(Calls("createDeployment").size() == 1u);  // the first folder's only

  // A template file that is there already stops the unpacking unreplaced.
  e2e::TempDir taken;
  r_.SetWorkdir(taken.path());
  std::ofstream(stdfs::path(taken.path()) / ".gitignore") << "*\n";
  std::ofstream(stdfs::path(taken.path()) / "README.md") << "mine";
  auto stopped = Run({"deploy", "-e", "demo"}, "1\n");
  EXPECT_EQ(stopped.exit_code, 1);
  EXPECT_THAT(stopped.err, HasSubstr("Error: failed to install quickstart: "));
  std::ifstream readme(stdfs::path(taken.path()) / "README.md");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(readme), {}), "mine");
}

// Every template the picker offers is one the local platform serves and
// builds: each, unpacked into an empty folder, deploys.
TEST_F(DeploymentsE2E, EachQuickstartOfTheLocalPlatformDeploys) {
  const auto& served = fake::QuickstartFiles();
  std::set<std::string> deployed;
  size_t offered = 0;
  for (size_t n = 1; n == 1 || n <= offered; ++n) {
    SCOPED_TRACE("template " + std::to_string(n));
    e2e::TempDir empty;
    r_.SetWorkdir(empty.path());
    // After the first, the stack the first made is chosen for the folder.
    auto res = Run({"deploy", "-e", "demo"}, std::to_string(n) + "\n1\n");
    if (n == 1) {
      // The picker's entries: "  1) ...", "  2) ..."
      static const std::regex entry(R"(\n  [0-9]+\) )");
      const std::string shown = res.out + res.err;
      offered = static_cast<size_t>(std::distance(
          std::sregex_iterator(shown.begin(), shown.end(), entry), std::sregex_iterator()));
      EXPECT_EQ(offered, served.size()) << shown;
    }
    ASSERT_EQ(res.exit_code, 0) << res.out << res.err;
    EXPECT_THAT(res.out, HasSubstr("=> DEPLOYED\n"));
    // The folder holds exactly the files of one template the platform serves.
    std::map<std::string, std::string> files;
    for (const auto& e : stdfs::recursive_directory_iterator(empty.path())) {
      const std::string rel = stdfs::relative(e.path(), empty.path()).generic_string();
      if (e.is_regular_file() && rel != "corvalen.json") {
        std::ifstream in(e.path(), std::ios::binary);
        files[rel] = std::string(std::istreambuf_iterator<char>(in), {});
      }
    }
    auto match = std::find_if(served.begin(), served.end(),
                              [&](const auto& t) { return t.second == files; });
    ASSERT_NE(match, served.end()) << res.err;
    deployed.insert(match->first);
    const bool go = files.count("go.mod") != 0;
    EXPECT_THAT(res.out, HasSubstr(go ? "detected a Go app (go.mod)\n"
                                      : "detected a Node.js app (package.json)\n"));
  }
  EXPECT_EQ(deployed.size(), served.size());
}

// A deployment still building: show follows its log from its creation and
// prints the closing list once a poll reads it complete.
TEST_F(DeploymentsE2E, ShowFollowsADeploymentStillBuilding) {
  NodeApp();
  // The upload is held, so the deployment waits while show starts.
  auto release = std::make_shared<fake::Gate>();
  platform_.api().Answer("updateDeployment", [&](const fake::APICall& c) {
    release->Wait(std::chrono::seconds(20));
    return platform_.state().Handle(c);
  });
  e2e::Runner deployer;
  deployer.SetEnvs(platform_.Env());
  deployer.SetEnv("CORVALEN_TOKEN", kToken);
  deployer.SetWorkdir(r_.workdir());
  std::thread deploying([&] { (void)deployer.Run({"deploy"}, "y\n", std::chrono::seconds(60)); });
  for (int i = 0; i < 200 && Calls("updateDeployment").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::thread opening([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    release->Open();
  });
  auto shown = Run({"deployments", "show", "1"});
  opening.join();
  deploying.join();
  ASSERT_EQ(shown.exit_code, 0) << shown.out << shown.err;
  EXPECT_THAT(shown.out, HasSubstr("v1 - "));
  EXPECT_THAT(shown.out, HasSubstr("detected a Node.js app (package.json)\n"));
  EXPECT_THAT(shown.out, HasSubstr("DEPLOYED"));
  EXPECT_THAT(shown.out, Not(HasSubstr("--- Start of Logs ---")));
  auto follows = Calls("retrieveEnvironmentLogs");
  ASSERT_FALSE(follows.empty());
  EXPECT_THAT(follows.back().request.query, HasSubstr("deploymentID="));
}

}  // namespace
