// What the tests of the deployments manager run against: the local
// platform's state behind the fake API on loopback, with its storage
// mounted under "/storage/" as the platform mounts it, the real stacks,
// endpoints and logs managers below the manager, a working directory of
// its own and the plain logger captured. The state's clock is the test's:
// it stands still unless a test moves it, and every read of an uploaded
// deployment moves it one status on. It runs ahead of the system's clock,
// which the log follower's start comes from, so a follow that starts now
// sees every line a build writes. POSIX-only, as the fake API is.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/client/operations/client.h"
#include "pkg/config/workspace.h"
#include "pkg/deployments/deployments_impl.h"
#include "pkg/deployments/testtree.h"
#include "pkg/endpoints/endpoints_impl.h"
#include "pkg/logs/logs_impl.h"
#include "pkg/stacks/stacks_impl.h"
#include "platform/logging/plain.h"
#include "platform/uuid/uuid.h"
#include "tests/fake/state/state.h"
#include "tests/support/api_client.h"
#include "tests/support/group_run.h"
#include "tests/support/manager_session.h"

namespace deployments::testing {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;
using fake::Seeded;
using namespace std::chrono_literals;

// Public, so that the tables of cases may set a case up.
class ManagerFixture : public ::testing::Test {
 public:
  // Each status of a deployment lasts status_delay on the test's clock.
  explicit ManagerFixture(std::chrono::milliseconds status_delay = 0ms)
      : status_delay_(status_delay), s_(StateOnTheTestClock()), plain_(logged_) {
    logging::SetStd(&plain_);
    s_.api.SetDefault([this](const fake::APICall& c) { return Answered(c); });
    s_.api.server().HandlePrefix(
        "*", "/storage/", [this](const fake::RecordedRequest& r) { return s_.state->Storage(r); });
    seeder_ =
        std::make_unique<ostrel::client::CorvalenService>(testsupport::ClientFor(s_.api.URL()));
  }
  ~ManagerFixture() override {
    // A log stream still open ends, so the server stops without waiting.
    s_.state->EndLogStreams();
    logging::SetStd(nullptr);
  }
  // Every reply a test scripted was asked for.
  void TearDown() override { EXPECT_EQ(s_.api.Verify(), std::vector<std::string>{}); }

  fake::StateOptions StateOnTheTestClock() {
    fake::StateOptions o;
    o.clock = [this] { return Clock(); };
    o.status_delay = status_delay_;
    o.log_keep_alive = 20ms;
    return o;
  }
  std::chrono::system_clock::time_point Clock() const {
    return start_ + std::chrono::milliseconds(moved_.load());
  }
  void MoveClock(std::chrono::milliseconds by) { moved_ += by.count(); }

  // The options the tests start from: the tree as the working directory,
  // fast polls and the test's clock.
  Deployments::Options Fast() {
    Deployments::Options o;
    o.working_dir = [this] { return errors::Result<std::string>(tree_.Root()); };
    o.status_poll = 1ms;
    o.show_poll = 1ms;
    o.now = [this] { return Clock(); };
    return o;
  }
  // A manager signed in with the session's token over fresh streams that
  // read input, with the workspace file loaded from the tree.
  Deployments& Make(const std::string& input = "", std::optional<Deployments::Options> o = {}) {
    if (!o) o = Fast();
    auto& io = s_.Streams(input);
    auto api = s_.SignedInApi();
    // The workspace file of the working directory the road packs.
    auto workspace = config::NewWorkspaceConfig(o->working_dir);
    EXPECT_FALSE(workspace->Load());
    auto stacks = std::make_shared<stacks::Stacks>(io, api, s_.envs, workspace);
    auto endpoints = std::make_shared<endpoints::Endpoints>(io, api, s_.envs, workspace);
    auto logs = std::make_shared<logs::Logs>(io, api, s_.envs);
    manager_ = std::make_unique<Deployments>(io, api, stacks, endpoints, logs, std::move(*o));
    return *manager_;
  }

  // A small Node.js app in the tree, with a folder its .gitignore leaves out.
  void NodeApp() {
    tree_.File("package.json", R"({"name":"sample","scripts":{"start":"node index.js"}})");
    tree_.File("index.js", "console.log('hello')\n");
    tree_.File(".gitignore", "node_modules\n");
    tree_.File("node_modules/left/out.js", "never shipped");
  }
  // The tree's folder recorded as the stack's, so the road asks nothing.
  void RecordStack(const std::string& name) {
    tree_.File("corvalen.json", R"({"stacksPaths":{".":")" + name + R"("}})");
  }

  // Made on the platform directly, without the manager.
  std::string Stack(const std::string& name, std::optional<models::Formula> formula = {},
                    const std::string& env_id = Seeded::kEnvironmentID) {
    auto p = With<ops::CreateStackParams>();
    p.EnvironmentID = env_id;
    p.ID = *uuid::NewV4();
    p.Stack = models::NewStack{.Formula = formula, .Name = name};
    EXPECT_TRUE(seeder_->Operations->CreateStack(&p, Auth()).ok());
    return p.ID;
  }
  models::EnvironmentHeader Environment(const std::string& name) {
    auto p = With<ops::CreateEnvironmentParams>();
    p.ID = *uuid::NewV4();
    p.Environment = models::NewEnvironment{.DatacenterName = Seeded::kRackName, .Name = name};
    auto r = seeder_->Operations->CreateEnvironment(&p, Auth());
    EXPECT_TRUE(r.ok()) << r.error().message();
    if (!r.ok()) return {};
    s_.envs->list.push_back(r->Payload);
    return r->Payload;
  }
  void Endpoint(const std::string& name, const std::string& custom_domain = "",
                const std::string& env_id = Seeded::kEnvironmentID) {
    auto p = With<ops::CreateEnvironmentEndpointParams>();
    p.EnvironmentID = env_id;
    p.ID = *uuid::NewV4();
    p.Endpoint = models::NewEnvironmentEndpoint{.CustomDomain = custom_domain, .Name = name};
    auto r = seeder_->Operations->CreateEnvironmentEndpoint(&p, Auth());
    EXPECT_TRUE(r.ok()) << r.error().message();
  }
  // A deployment of the stack marked uploaded without a bundle: the
  // platform builds it from what it holds. Its id.
  std::string UploadedDeployment(const std::string& stack_id) {
    auto c = With<ops::CreateDeploymentParams>();
    c.Deployment =
        models::NewDeployment{.ID = *uuid::NewV4(), .SourceMD5 = "AAAA", .StackID = stack_id};
    EXPECT_TRUE(seeder_->Operations->CreateDeployment(&c, Auth()).ok());
    auto u = With<ops::UpdateDeploymentParams>();
    u.StackID = stack_id;
    u.ID = *c.Deployment->ID;
    u.Deployment = models::DeploymentChanges{.Uploaded = true};
    EXPECT_TRUE(seeder_->Operations->UpdateDeployment(&u, Auth()).ok());
    return *c.Deployment->ID;
  }
  // Reads the deployment until it is complete (bounded).
  void Complete(const std::string& stack_id, const std::string& id) {
    for (int i = 0; i < 10; ++i) {
      auto p = With<ops::RetrieveDeploymentParams>();
      p.StackID = stack_id;
      p.ID = id;
      auto r = seeder_->Operations->RetrieveDeployment(&p, Auth());
      ASSERT_TRUE(r.ok());
      if (r->Payload.Complete) return;
    }
    FAIL() << "deployment " << id << " never completed";
  }
  template <class P>
  static P With() {
    return testsupport::Session::With<P>();
  }
  static ostrel::client::runtime::AuthInfo Auth() { return testsupport::Session::Auth(); }

  // From now on, a read that finds a deployment complete is answered
  // only once ready() holds (bounded): what the log task does is done
  // before the road sees the end.
  void CompleteOnce(std::function<bool()> ready) {
    std::lock_guard lock(mu_);
    ready_before_complete_ = std::move(ready);
  }
  // ... once standard output shows text: the build's last line.
  void CompleteOncePrinted(std::string text) {
    CompleteOnce([this, text] { return Out().find(text) != std::string::npos; });
  }
  // From the first follow of a log stream on, each read of a deployment
  // first moves the clock by a status's length: a build goes on only once
  // it is followed, one status a read.
  void BuildOnceFollowed() { build_once_followed_ = true; }

  std::vector<fake::APICall> Calls(std::string_view operation) const { return s_.Calls(operation); }
  std::vector<std::string> Bodies(std::string_view operation) const {
    std::vector<std::string> out;
    for (const auto& c : s_.Calls(operation)) out.push_back(c.request.body);
    return out;
  }
  std::vector<fake::RecordedRequest> StorageRequests() {
    std::vector<fake::RecordedRequest> out;
    for (const auto& r : s_.api.server().Requests()) {
      if (r.path.starts_with("/storage/")) out.push_back(r);
    }
    return out;
  }
  std::string Out() const { return s_.Out(); }
  std::string Err() const { return s_.Err(); }
  std::string Logged() const { return logged_.str(); }

  // What the API's answers read, made before the server that calls them
  // and gone after it.
  std::mutex mu_;
  std::function<bool()> ready_before_complete_;
  std::atomic<bool> build_once_followed_{false}, followed_{false};

  const context::Context ctx_ = context::Background();
  TestTree tree_;
  const std::chrono::milliseconds status_delay_;
  const std::chrono::system_clock::time_point start_ =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + 1h;
  std::atomic<int64_t> moved_{0};  // milliseconds
  testsupport::Session s_;
  io::StringWriter logged_;
  logging::Plain plain_;
  std::unique_ptr<ostrel::client::CorvalenService> seeder_;
  std::unique_ptr<Deployments> manager_;

 private:
  fake::Reply Answered(const fake::APICall& c) {
    if (c.operation == "retrieveEnvironmentLogs" && build_once_followed_) followed_ = true;
    if (c.operation == "retrieveDeployment" && followed_) MoveClock(status_delay_);
    fake::Reply reply = s_.state->Handle(c);
    std::function<bool()> ready;
    {
      std::lock_guard lock(mu_);
      ready = ready_before_complete_;
    }
    if (c.operation == "retrieveDeployment" && ready &&
        reply.body.find("\"complete\":true") != std::string::npos) {
      for (int i = 0; i < 2000 && !ready(); ++i) std::this_thread::sleep_for(5ms);
    }
    return reply;
  }
};

// The "=> ..." lines of an output, in order.
inline std::vector<std::string> StatusLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    if (line.starts_with("=> ")) lines.push_back(line.substr(3));
    at = end + 1;
  }
  return lines;
}

// A build's line as the log task prints it: the stack, the platform's
// mark, the text.
inline std::string BuildLine(const std::string& stack, const std::string& text) {
  return "\x1b[38;5;246m" + stack + "\x1b[0m \x1b[38;5;246m[platform]\x1b[0m " + text + "\n";
}

}  // namespace deployments::testing
