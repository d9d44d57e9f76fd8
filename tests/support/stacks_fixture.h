// Test support for the stacks manager and its commands: a fixture with the
// manager session of tests/support (the local platform's state behind the
// fake API server on loopback, the sign-in, the environments stand-in), a
// manager over test streams and a workspace in a temporary working
// directory.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/client/operations/client.h"
#include "pkg/stacks/stacks_impl.h"
#include "platform/uuid/uuid.h"
#include "tests/fake/api_server.h"
#include "tests/fake/state/state.h"
#include "tests/support/api_client.h"
#include "tests/support/manager_session.h"
#include "tests/support/temp_dir.h"

namespace stackstesting {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;
using environments::EnvironmentHeader;
using fake::Seeded;
using stacks::StackHeader;

constexpr const char* kToken = testsupport::Session::kToken;

class StacksFixture : public ::testing::Test {
 protected:
  // Every reply a test scripted was asked for.
  void TearDown() override { EXPECT_EQ(s_.api.Verify(), std::vector<std::string>{}); }
  // A manager signed in with the session's token, reading input from text,
  // with a fresh workspace record loaded from the working directory.
  stacks::Stacks& Make(const std::string& input = "", ostrelcommons::IDSource new_id = {}) {
    auto& io = s_.Streams(input);
    workspace_ = config::NewWorkspaceConfig([this] { return errors::Result<std::string>(wd_); });
    EXPECT_FALSE(workspace_->Load());
    manager_ = std::make_unique<stacks::Stacks>(io, s_.SignedInApi(), envs_, workspace_,
                                                std::move(new_id));
    return *manager_;
  }

  // A stack made on the platform directly, without the manager.
  StackHeader Seed(const std::string& name, std::optional<models::Formula> formula = {},
                   const std::string& env_id = Seeded::kEnvironmentID) {
    auto svc = testsupport::ClientFor(api_.URL());
    ops::CreateStackParams p;
    p.Context = ctx_;
    p.EnvironmentID = env_id;
    p.ID = *uuid::NewV4();
    p.Stack = models::NewStack{.Formula = formula, .Name = name};
    auto r = svc.Operations->CreateStack(&p, ostrel::client::runtime::BearerToken(kToken));
    EXPECT_TRUE(r.ok()) << r.error().message();
    api_.ClearCalls();
    return r.ok() ? r->Payload : StackHeader{};
  }
  EnvironmentHeader AddEnvironment(const std::string& name) {
    auto svc = testsupport::ClientFor(api_.URL());
    ops::CreateEnvironmentParams p;
    p.Context = ctx_;
    p.ID = *uuid::NewV4();
    p.Environment = models::NewEnvironment{.DatacenterName = Seeded::kRackName, .Name = name};
    auto r = svc.Operations->CreateEnvironment(&p, ostrel::client::runtime::BearerToken(kToken));
    EXPECT_TRUE(r.ok()) << r.error().message();
    envs_->list.push_back(r->Payload);
    api_.ClearCalls();
    return r->Payload;
  }
  void Record(const std::string& name) {
    auto ws = config::NewWorkspaceConfig([this] { return errors::Result<std::string>(wd_); });
    ASSERT_FALSE(ws->Load());
    ws->Stacks["."] = name;
    ASSERT_FALSE(ws->Save());
  }
  // The stack recorded in the file on disk for the working directory.
  std::string Recorded() {
    auto ws = config::NewWorkspaceConfig([this] { return errors::Result<std::string>(wd_); });
    EXPECT_FALSE(ws->Load());
    auto it = ws->Stacks.find(".");
    return it == ws->Stacks.end() ? "" : it->second;
  }

  std::vector<fake::APICall> Calls(std::string_view operation) const { return s_.Calls(operation); }
  std::string Body(std::string_view operation) const {
    auto calls = Calls(operation);
    return calls.empty() ? "<none>" : calls.back().request.body;
  }
  std::string Out() const { return s_.Out(); }
  std::string Err() const { return s_.Err(); }

  const context::Context ctx_ = context::Background();
  testsupport::TempDir work_;
  const std::string wd_ = work_.path();
  // The platform, the sign-in and the environments stand-in (the seeded
  // environment, current).
  testsupport::Session s_;
  fake::APIServer& api_ = s_.api;
  std::unique_ptr<fake::PlatformState>& state_ = s_.state;
  std::unique_ptr<iostreams::TestIOStreams>& io_ = s_.io;
  std::shared_ptr<testsupport::FakeEnvironments>& envs_ = s_.envs;
  std::shared_ptr<config::WorkspaceConfig> workspace_;
  std::unique_ptr<stacks::Stacks> manager_;
};

}  // namespace stackstesting
