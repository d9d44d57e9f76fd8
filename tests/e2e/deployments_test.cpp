// The deploy command and the deployments group through the test build
// against the local platform (the standalone platform in this process):
// the program's own road, from its question on standard input to the
// bundle on its signed upload address, the build followed to its end, the
// endpoints, the workspace file it records, and the views after it. The
// road's other outcomes are the manager's tests, in their process
// (pkg/deployments/deploy_test.cpp, views_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "platform/digest/digest.h"
#include "tests/e2e/platform_e2e.h"
#include "tests/e2e/runner.h"
#include "tests/fake/standalone.h"

namespace {

namespace stdfs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kToken[] = "e2e-deployments-token";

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

}  // namespace
