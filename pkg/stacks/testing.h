// Test support for the stacks manager and its commands: a small fake of the
// environments manager, and a fixture with the local platform's state
// behind the fake API server on loopback, a signed-in manager over test
// streams and a workspace in a temporary working directory.
#pragma once

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/client/operations/client.h"
#include "pkg/config/named_files.h"
#include "pkg/ostrelcommons/ostrelcommons.h"
#include "pkg/stacks/stacks.h"
#include "platform/uuid/uuid.h"
#include "tests/fake/api_server.h"
#include "tests/fake/state/state.h"
#include "tests/support/temp_dir.h"

namespace stackstesting {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;
using environments::EnvironmentHeader;
using fake::Seeded;
using stacks::StackHeader;

// Shared by the manager's sign-in and by the calls the fixture makes on the platform directly, so
// both act under the same token.
constexpr char kToken[] = "tok-stacks-test";

// Environments by id or name, and the current one; a text that names none
// is an error, as the real manager has it.
class FakeEnvironments : public environments::Manager {
 public:
  // IDs are tried over the whole list before any name. An environment whose ID is the wanted text
  // therefore wins over an earlier one that merely has that text as its name.
  errors::Result<EnvironmentHeader> FindNameIDOrRequireCurrentUI(const context::Context&,
                                                                 const std::string& name) override {
    // Counted before the lookup, so a resolution that ends in an error counts as well.
    ++resolutions;
    // An empty name stands for the current environment, and since both loops compare against this
    // text, current may hold an ID or a name.
    const std::string& wanted = name.empty() ? current : name;
    for (const auto& e : list) {
      if (e.ID == wanted) return e;
    }
    for (const auto& e : list) {
      if (e.Name == wanted) return e;
    }
    // The message depends on the argument and not on the text looked up. With current set to
    // "gone", an empty name gives "no current environment", while asking for "gone" itself gives
    // "environment gone not found".
    if (name.empty()) return errors::New("no current environment");
    return errors::Errorf("environment {} not found", name);
  }

  // Touches neither counter, so listing does not disturb a test that checks how often an
  // environment was resolved.
  errors::Result<std::vector<EnvironmentHeader>> List(const context::Context&) override {
    return list;
  }
  errors::Result<environments::Found> FindName(const context::Context&,
                                               const std::string&) override {
    return Unused<environments::Found>();
  }
  errors::Result<environments::Found> FindID(const context::Context&, const std::string&) override {
    return Unused<environments::Found>();
  }
  errors::Result<environments::Found> FindNameID(const context::Context&,
                                                 const std::string&) override {
    return Unused<environments::Found>();
  }
  errors::Result<environments::Found> FindNameIDCurrent(const context::Context&,
                                                        const std::string&) override {
    return Unused<environments::Found>();
  }
  errors::Result<environments::Found> GetCurrent(const context::Context&) override {
    return Unused<environments::Found>();
  }
  errors::Result<EnvironmentHeader> RequireNameIDUI(const context::Context&,
                                                    const std::string&) override {
    return Unused<EnvironmentHeader>();
  }
  errors::Result<EnvironmentHeader> RequireCurrentUI(const context::Context&) override {
    return Unused<EnvironmentHeader>();
  }
  errors::Result<EnvironmentHeader> SwitchUI(const context::Context&, const std::string&) override {
    return Unused<EnvironmentHeader>();
  }
  errors::Result<EnvironmentHeader> PickUI(const context::Context&) override {
    return Unused<EnvironmentHeader>();
  }
  // Methods that return a bare error still go through Unused, so they are counted too; int is only
  // there to fill the template argument.
  errors::Error ListUI(const context::Context&) override { return Unused<int>().error(); }
  errors::Result<EnvironmentHeader> CreateUI(const context::Context&, const std::string&,
                                             const std::string&) override {
    return Unused<EnvironmentHeader>();
  }
  errors::Result<EnvironmentHeader> UpdateUI(const context::Context&, const std::string&,
                                             const std::optional<std::string>&,
                                             const std::optional<std::string>&) override {
    return Unused<EnvironmentHeader>();
  }
  errors::Error DeleteUI(const context::Context&, bool, const std::string&) override {
    return Unused<int>().error();
  }
  errors::Error InfoUI(const context::Context&, const std::string&) override {
    return Unused<int>().error();
  }
  errors::Result<std::vector<environments::EnvironmentMember>> ListMembers(
      const context::Context&, const std::string&) override {
    return Unused<std::vector<environments::EnvironmentMember>>();
  }
  errors::Error ListMembersUI(const context::Context&, const std::string&) override {
    return Unused<int>().error();
  }
  errors::Result<environments::EnvironmentMember> Invite(const context::Context&,
                                                         const std::string&,
                                                         const std::string&) override {
    return Unused<environments::EnvironmentMember>();
  }
  errors::Result<environments::EnvironmentMember> InviteUI(const context::Context&,
                                                           const std::string&,
                                                           const std::string&) override {
    return Unused<environments::EnvironmentMember>();
  }

  // Built from the same Seeded constants the platform side uses, so an ID resolved here can be
  // sent to the fake server as it is. Tests may change the list freely.
  std::vector<EnvironmentHeader> list = {{.DatacenterName = Seeded::kRackName,
                                          .ID = Seeded::kEnvironmentID,
                                          .Name = Seeded::kEnvironmentName}};
  std::string current = Seeded::kEnvironmentName;
  int resolutions = 0;
  // Stays at zero as long as the code under test keeps to FindNameIDOrRequireCurrentUI and List. A
  // test can check it to catch a call whose error was swallowed on the way up.
  int unused_calls = 0;

 private:
  // Fails softly: the caller gets an ordinary error instead of a crash, and the counter keeps the
  // trace.
  template <class T>
  errors::Result<T> Unused() {
    ++unused_calls;
    return errors::New("not called by the stacks manager");
  }
};

// The usual order is to prepare the platform and the disk with Seed, AddEnvironment and Record,
// then call Make, run the manager, and look at Out, Calls or Recorded. Make comes before Out and
// Err because there are no streams until then.
class StacksFixture : public ::testing::Test {
 protected:
  // home_ is declared above files_ and so already exists when its path is taken here.
  StacksFixture() : files_(std::make_shared<config::FolderFiles>(home_.path())) {
    // The handler looks up state_ at each call and does not keep the object itself, so a test that
    // puts another state there has it used from the next call on.
    api_.SetDefault([this](const fake::APICall& c) { return state_->Handle(c); });
    // The variable belongs to the whole process and replaces a value already set, hence the
    // matching unsetenv in the destructor.
    setenv("CORVALEN_SERVER_URL", api_.URL().c_str(), 1);
  }
  ~StacksFixture() override {
    unsetenv("CORVALEN_SERVER_URL");
    // Nothing in the fixture sets DEBUG. Clearing it keeps a test that turned it on from affecting
    // the next one.
    unsetenv("DEBUG");
  }

  // A manager signed in with kToken, reading input from text, with a fresh
  // workspace record loaded from the working directory.
  stacks::Stacks& Make(const std::string& input = "", stacks::Stacks::IDSource new_id = {}) {
    // A second Make drops the earlier streams with their captured output, and further down the
    // earlier manager too, so a reference returned by an earlier Make must not be used afterwards.
    io_ = std::make_unique<iostreams::TestIOStreams>(input);
    identity::IdentitiesOptions o;
    o.env_token = [] { return std::optional<std::string>(kToken); };
    // With an empty function in place of exit, code that asks to end the process returns to the
    // test instead.
    o.exit = [](int) {};
    auto ids = identity::NewIdentities(files_, *io_, std::move(o));
    EXPECT_TRUE(ids.ok());
    workspace_ = config::NewWorkspaceConfig([this] { return errors::Result<std::string>(wd_); });
    // An error tests as true, so this expects the load to succeed, also in a directory where
    // nothing has been recorded yet.
    EXPECT_FALSE(workspace_->Load());
    // The client is made when the manager calls the lambda, not here, and it then uses the streams
    // that io_ holds at that moment.
    manager_ = std::make_unique<stacks::Stacks>(
        *io_, *ids, envs_, workspace_, [this] { return ostrelcommons::NewClient(*io_); },
        std::move(new_id));
    return *manager_;
  }

  // A stack made on the platform directly, without the manager.
  StackHeader Seed(const std::string& name, std::optional<models::Formula> formula = {},
                   const std::string& env_id = Seeded::kEnvironmentID) {
    // Streams of its own keep the client's output out of Out() and Err(), and let Seed run before
    // Make, while io_ is still null.
    iostreams::TestIOStreams quiet;
    auto svc = ostrelcommons::NewClient(quiet);
    ops::CreateStackParams p;
    p.Context = ctx_;
    p.EnvironmentID = env_id;
    p.ID = *uuid::NewV4();
    p.Stack = models::NewStack{.Formula = formula, .Name = name};
    auto r = svc.Operations->CreateStack(&p, ostrel::client::runtime::BearerToken(kToken));
    EXPECT_TRUE(r.ok()) << r.error().message();
    // Leaves only later requests in the server's log, so Calls shows what the manager did. Calls
    // made before Seed are forgotten as well, so read those first.
    api_.ClearCalls();
    // A failed creation marks the test as failed but lets it run on with an empty header.
    return r.ok() ? r->Payload : StackHeader{};
  }
  // Adds the environment on both sides, on the platform and in the fake manager's list, with the
  // header the platform returned. The current environment stays as it was. Like Seed, it clears
  // the recorded calls.
  EnvironmentHeader AddEnvironment(const std::string& name) {
    iostreams::TestIOStreams quiet;
    auto svc = ostrelcommons::NewClient(quiet);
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
  // Works on a workspace object of its own. A manager made earlier keeps what it loaded, so call
  // this before Make when the manager should see the record.
  void Record(const std::string& name) {
    auto ws = config::NewWorkspaceConfig([this] { return errors::Result<std::string>(wd_); });
    ASSERT_FALSE(ws->Load());
    // "." is the key for the working directory itself, the same one Recorded looks up.
    ws->Stacks["."] = name;
    ASSERT_FALSE(ws->Save());
  }
  // The stack recorded in the file on disk for the working directory.
  std::string Recorded() {
    // Loading anew shows what was saved. A change that exists only in the memory of workspace_
    // does not appear.
    auto ws = config::NewWorkspaceConfig([this] { return errors::Result<std::string>(wd_); });
    EXPECT_FALSE(ws->Load());
    auto it = ws->Stacks.find(".");
    // A missing entry and an entry with an empty name both read as "".
    return it == ws->Stacks.end() ? "" : it->second;
  }

  std::vector<fake::APICall> Calls(std::string_view operation) const {
    std::vector<fake::APICall> out;
    for (auto& c : api_.Calls()) {
      if (c.operation == operation) out.push_back(c);
    }
    return out;
  }
  std::string Body(std::string_view operation) const {
    auto calls = Calls(operation);
    return calls.empty() ? "<none>" : calls.back().request.body;
  }
  std::string Out() const { return io_->OutText(); }
  std::string Err() const { return io_->ErrText(); }

  const context::Context ctx_ = context::Background();
  testsupport::TempDir home_;
  testsupport::TempDir work_;
  // Taken from work_, so it has to stay declared below it.
  const std::string wd_ = work_.path();
  std::shared_ptr<config::FolderFiles> files_;
  std::shared_ptr<FakeEnvironments> envs_ = std::make_shared<FakeEnvironments>();
  // Declared above api_, so the server, whose handler uses the state, is destroyed first.
  std::unique_ptr<fake::PlatformState> state_ = std::make_unique<fake::PlatformState>();
  fake::APIServer api_;
  std::unique_ptr<iostreams::TestIOStreams> io_;
  std::shared_ptr<config::WorkspaceConfig> workspace_;
  // Null until Make. Declared below io_, so the manager goes before the streams it was given.
  std::unique_ptr<stacks::Stacks> manager_;
};

}  // namespace stackstesting
