// The environments manager against the local platform: the fake API server
// answering from the platform's state over loopback, scripted replies where
// a case needs what the platform never sends, a racks manager that only
// picks, and prompts in line mode on piped input.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "ostrel/client/operations/client.h"
#include "pkg/environments/environments_impl.h"
#include "platform/prompt/prompt.h"
#include "tests/fake/api_server.h"
#include "tests/fake/state/state.h"
#include "tests/support/fake_racks.h"
#include "tests/support/files.h"
#include "tests/support/manager_session.h"
#include "tests/support/temp_dir.h"

namespace {

namespace ops = ostrel::client::operations;
using environments::EnvironmentHeader;
using fake::Seeded;

constexpr const char* kToken = testsupport::Session::kToken;
constexpr char kAddress[] = "Until you add a custom domain the URL of this environment will be ";

// The fixture couples one session (fake server, platform state, streams) with a work folder for
// the workspace file and a rack picker. A case first arranges the platform and the file, then
// calls Make, then reads output and recorded calls. The platform state and the folder outlive a
// manager, so several managers made in one case behave like successive commands, each with an
// empty cache.
class EnvironmentsTest : public ::testing::Test {
 protected:
  // Every reply a test scripted was asked for.
  void TearDown() override { EXPECT_EQ(s_.api.Verify(), std::vector<std::string>{}); }
  // The variable changes the host shown in the address prompt, so one set in the developer's shell
  // would break the cases that expect the default host.
  EnvironmentsTest() { unsetenv("TOLV_TESTING_ENVIRONMENTS_DOMAIN"); }

  // A manager signed in with the session's token, reading input from text, with the
  // workspace file (if any) of the work folder loaded.
  environments::Environments& Make(const std::string& input = "",
                                   environments::Environments::Options options = {}) {
    // Each call starts new input and output: a case that calls Make twice sees only the second
    // manager's text in Out and Err.
    auto& io = s_.Streams(input);
    // The rack picker is shared by the managers of a case, so it has to be pointed at the new
    // streams before the manager uses it.
    racks_->SetIO(&io);
    workspace_ =
        config::NewWorkspaceConfig([this] { return errors::Result<std::string>(work_.path()); });
    // An error converts to true, so EXPECT_FALSE here means that loading succeeded. A folder
    // without a workspace file also loads, with an empty environment name.
    EXPECT_FALSE(workspace_->Load());
    if (!options.suggest_name) {
      // The counter belongs to the fixture, not to the manager, so the suggestions go on counting
      // when a case calls Make again. The first one is bright-otter-1.
      options.suggest_name = [this] { return fmt::format("bright-otter-{}", ++suggestions_); };
    }
    // The assignment destroys the previous manager, so a reference returned by an earlier Make
    // must not be used after this point.
    manager_ = std::make_unique<environments::Environments>(io, s_.SignedInApi(), workspace_,
                                                            racks_, std::move(options));
    // Whatever earlier managers sent is dropped here, so the call counts in a case concern the
    // latest manager only.
    api_.ClearCalls();
    return *manager_;
  }
  void Unseeded() {
    // The whole platform state is replaced by one without the seeded rack and environment;
    // environments added earlier in the case disappear with it. A manager that has already loaded
    // its list would still hold the old one, so call this before Make.
    fake::StateOptions o;
    o.seed = false;
    s_.state = std::make_unique<fake::PlatformState>(o);
  }
  // A workspace file naming the current environment.
  void SetCurrent(const std::string& name) {
    // This record is separate from workspace_: a manager made earlier keeps the name it loaded.
    // Call SetCurrent before the Make whose manager should see the name.
    config::WorkspaceConfig w([this] { return errors::Result<std::string>(work_.path()); });
    ASSERT_FALSE(w.Load());
    w.Environment = name;
    ASSERT_FALSE(w.Save());
  }
  std::string WorkspaceFile() const {
    return testsupport::ReadFile(work_.path() + "/" + config::kWorkspaceFileName);
  }
  // The current environment's name as the workspace file holds it.
  std::string SavedEnvironment() const {
    // Reading through a new record shows what reached the disk; workspace_ would show the name
    // even if the save had failed.
    config::WorkspaceConfig w([this] { return errors::Result<std::string>(work_.path()); });
    EXPECT_FALSE(w.Load());
    EXPECT_EQ(w.FileName(), work_.path() + "/" + config::kWorkspaceFileName);
    return w.Environment;
  }
  bool HasWorkspaceFile() const {
    return std::filesystem::exists(work_.path() + "/" + config::kWorkspaceFileName);
  }
  // One more environment on the seeded rack, made by a manager of its own
  // (which makes it current).
  void AddEnvironment(const std::string& name) {
    // Since this goes through Make, it invalidates earlier manager references. It also rewrites
    // the workspace file, so cases that need another current environment call SetCurrent
    // afterwards.
    auto& m = Make();
    auto made = m.CreateUI(ctx_, name, Seeded::kRackName);
    EXPECT_TRUE(made.ok()) << made.error().message();
  }

  std::vector<fake::APICall> Calls(std::string_view operation) const { return s_.Calls(operation); }
  size_t ListCalls() const { return Calls("retrieveEnvironments").size(); }
  std::string Out() const { return s_.Out(); }
  std::string Err() const { return s_.Err(); }

  const context::Context ctx_ = context::Background();
  testsupport::TempDir work_;
  testsupport::Session s_;
  // Bound to a member of s_, so s_ has to stay declared above it: members are initialized in
  // declaration order.
  fake::APIServer& api_ = s_.api;
  std::shared_ptr<environments::testing::FakeRacks> racks_ =
      std::make_shared<environments::testing::FakeRacks>();
  std::shared_ptr<config::WorkspaceConfig> workspace_;
  std::unique_ptr<environments::Environments> manager_;
  int suggestions_ = 0;
};

bool IsUUIDv4(const std::string& s) {
  // The third group must start with 4, the version, and the fourth with 8, 9, a or b, the variant
  // bits. Upper-case digits do not match.
  static const std::regex re("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(s, re);
}

// A list reply of environments given as (id, name, rack).
fake::Reply ListReply(std::vector<std::array<std::string, 3>> envs) {
  std::string body = "[";
  for (size_t i = 0; i < envs.size(); ++i) {
    if (i) body += ",";
    body += fmt::format(R"({{"id":"{}","name":"{}","datacenterName":"{}"}})", envs[i][0],
                        envs[i][1], envs[i][2]);
  }
  return fake::Reply::Json(200, body + "]");
}

// ---- package functions ----

TEST(EnvironmentsFunctionsTest, NamesAndFindHeaderKeepTheListsOrder) {
  // The two headers named "a" differ in their ids, which shows that Names keeps duplicates and
  // that FindHeader stops at the first. "A" finds nothing because case counts.
  std::vector<EnvironmentHeader> list = {
      {.DatacenterName = "r1", .ID = "1", .Name = "a"},
      {.DatacenterName = "r2", .ID = "2", .Name = "b"},
      {.DatacenterName = "r3", .ID = "3", .Name = "a"},
  };
  EXPECT_EQ(environments::Names(list), (std::vector<std::string>{"a", "b", "a"}));
  ASSERT_TRUE(environments::FindHeader(list, "a"));
  EXPECT_EQ(environments::FindHeader(list, "a")->ID, "1");
  EXPECT_FALSE(environments::FindHeader(list, "A"));
  EXPECT_FALSE(environments::FindHeader(list, ""));
  EXPECT_TRUE(environments::Names({}).empty());
}

// ---- lookups ----

TEST_F(EnvironmentsTest, EmptyTextsFindNothingWithoutAnyRequest) {
  auto& m = Make();
  using Find = errors::Result<environments::Found> (environments::Environments::*)(
      const context::Context&, const std::string&);
  // The three lookups share one signature, so a member pointer runs the same check on each. An
  // empty text has to come back as a success without a value, not as an error.
  for (Find find : {&environments::Environments::FindName, &environments::Environments::FindID,
                    &environments::Environments::FindNameID}) {
    auto found = (m.*find)(ctx_, "");
    ASSERT_TRUE(found.ok());
    EXPECT_FALSE(*found);
  }
  // No workspace file exists here, so there is no name to look up and the list is not needed
  // either.
  auto current = m.GetCurrent(ctx_);
  ASSERT_TRUE(current.ok());
  EXPECT_FALSE(*current);
  auto none = m.FindNameIDCurrent(ctx_, "");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  EXPECT_TRUE(api_.Calls().empty());
}

TEST_F(EnvironmentsTest, MatchingIsExactAndAnIdWinsOverAName) {
  // "b" is one environment's name and another's id.
  api_.Answer("retrieveEnvironments",
              ListReply({{"id-1", "b", "r1"}, {"b", "other", "r2"}, {"id-3", "Demo", "r3"}}));
  auto& m = Make();
  // The name "b" stands first in the list and the id "b" second, so getting "other" shows that ids
  // are searched before names rather than both in a single pass.
  auto found = m.FindNameID(ctx_, "b");
  ASSERT_TRUE(found.ok() && *found);
  EXPECT_EQ((*found)->Name, "other");
  auto by_name = m.FindName(ctx_, "b");
  ASSERT_TRUE(by_name.ok() && *by_name);
  EXPECT_EQ((*by_name)->ID, "id-1");
  // These misses rule out ignoring case, trimming blanks and matching by prefix.
  for (const char* text : {"demo", "DEMO", " Demo", "id-", "Demo "}) {
    auto miss = m.FindNameID(ctx_, text);
    ASSERT_TRUE(miss.ok());
    EXPECT_FALSE(*miss) << text;
  }
  auto id = m.FindID(ctx_, "id-3");
  ASSERT_TRUE(id.ok() && *id);
  EXPECT_EQ((*id)->DatacenterName, "r3");
  // Eight lookups by id and by name were made above, and they share one request.
  EXPECT_EQ(ListCalls(), 1u) << "one list per process";
}

TEST_F(EnvironmentsTest, TwoEnvironmentsOfOneNameGiveTheFirstInTheServersOrder) {
  // The ids run against the list order, so a lookup that sorted by id would return id-1 and fail
  // here.
  api_.Answer("retrieveEnvironments", ListReply({{"id-2", "twin", "r2"}, {"id-1", "twin", "r1"}}));
  auto& m = Make();
  auto found = m.RequireNameIDUI(ctx_, "twin");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->ID, "id-2");
}

TEST_F(EnvironmentsTest, AnEmptyListLoadedOnceStaysCached) {
  Unseeded();
  auto& m = Make();
  auto list = m.List(ctx_);
  // An empty list has to count as loaded. If the cache were judged by its size instead of its
  // presence, each of the following lookups would ask the server again.
  ASSERT_TRUE(list.ok());
  EXPECT_TRUE(list->empty());
  EXPECT_FALSE(*m.FindName(ctx_, "x"));
  EXPECT_FALSE(*m.FindID(ctx_, "x"));
  EXPECT_TRUE(m.List(ctx_)->empty());
  EXPECT_EQ(ListCalls(), 1u);
  // Forgetting sends nothing by itself; the second request comes from the List call after it.
  m.InvalidateCache();
  EXPECT_TRUE(m.List(ctx_).ok());
  EXPECT_EQ(ListCalls(), 2u);
}

TEST_F(EnvironmentsTest, RecordsStayValidAfterTheCacheIsForgotten) {
  auto& m = Make();
  auto found = m.FindName(ctx_, Seeded::kEnvironmentName);
  ASSERT_TRUE(found.ok() && *found);
  auto list = m.List(ctx_);
  ASSERT_TRUE(list.ok());
  // The record and the list taken above must be copies: the vector they came from is released
  // here, and a pointer or reference into it would dangle.
  m.InvalidateCache();
  ASSERT_TRUE(m.FindName(ctx_, "reload").ok());  // a new list replaces the old
  m.InvalidateCache();
  EXPECT_EQ((*found)->Name, Seeded::kEnvironmentName);
  EXPECT_EQ((*found)->ID, Seeded::kEnvironmentID);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].DatacenterName, Seeded::kRackName);
}

TEST_F(EnvironmentsTest, AFailedListIsReturnedUnchangedAndNotCached) {
  // The scripted reply answers both requests of this case. The second failure could also come from
  // a remembered error, so the request count at the end is what shows that a failure leaves the
  // cache empty.
  api_.Answer("retrieveEnvironments", fake::Reply::Json(500, R"({"code":500,"message":"down"})"));
  auto& m = Make();
  auto list = m.List(ctx_);
  ASSERT_FALSE(list.ok());
  EXPECT_NE(list.error().As<ops::RetrieveEnvironmentsDefault>(), nullptr) << list.error().message();
  auto found = m.FindNameIDOrRequireCurrentUI(ctx_, "demo");
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(ListCalls(), 2u) << "asked again";
}

TEST_F(EnvironmentsTest, ATextThatNamesNothingIsAnErrorNeverTheCurrentOne) {
  SetCurrent(Seeded::kEnvironmentName);
  // The input would answer a picker if one opened, so a fallback to asking would show up as output
  // instead of ending in an end-of-input error.
  auto& m = Make("1\n");
  for (const char* text : {"nosuch", "DEMO"}) {
    auto r = m.FindNameIDOrRequireCurrentUI(ctx_, text);
    ASSERT_FALSE(r.ok());
    // Falling back to the current environment would let a mistyped name act on the wrong one.
    // "DEMO" differs from the seeded name only in case and is refused as well.
    EXPECT_EQ(r.error().message(), fmt::format("environment {} not found", text));
    auto q = m.FindNameIDCurrent(ctx_, text);
    ASSERT_FALSE(q.ok());
    EXPECT_EQ(q.error().message(), fmt::format("environment {} not found", text));
  }
  EXPECT_EQ(Out(), "") << "no picker, no message";
  // An empty text is the current environment.
  auto current = m.FindNameIDOrRequireCurrentUI(ctx_, "");
  ASSERT_TRUE(current.ok());
  EXPECT_EQ(current->ID, Seeded::kEnvironmentID);
  auto by_id = m.FindNameIDOrRequireCurrentUI(ctx_, Seeded::kEnvironmentID);
  ASSERT_TRUE(by_id.ok());
  EXPECT_EQ(by_id->Name, Seeded::kEnvironmentName);
  auto quiet = m.FindNameIDCurrent(ctx_, "");
  ASSERT_TRUE(quiet.ok() && *quiet);
  EXPECT_EQ((*quiet)->Name, Seeded::kEnvironmentName);
}

TEST_F(EnvironmentsTest, RequireNameIDUIWithAnEmptyTextNamesNothing) {
  auto& m = Make();
  auto r = m.RequireNameIDUI(ctx_, "");
  ASSERT_FALSE(r.ok());
  // The two blanks are the message with an empty text put in. This method does not treat an empty
  // text as the current environment; FindNameIDOrRequireCurrentUI does that.
  EXPECT_EQ(r.error().message(), "environment  not found");
  EXPECT_TRUE(api_.Calls().empty());
}

// ---- the current environment ----

TEST_F(EnvironmentsTest, NoCurrentEnvironmentOpensThePickerAndSavesTheChoice) {
  // Entry 1 is creation, so listed environments are numbered from 2, and this answer picks demo.
  auto& m = Make("2\n");
  auto env = m.RequireCurrentUI(ctx_);
  ASSERT_TRUE(env.ok()) << env.error().message();
  EXPECT_EQ(env->Name, Seeded::kEnvironmentName);
  const std::string out = Out();
  EXPECT_NE(out.find("? Environment:\n  1) [New environment]\n  2) demo\n"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("Switching away"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("Switched to demo, have fun :)\n")) << out;
  EXPECT_EQ(SavedEnvironment(), "demo");
  EXPECT_EQ(workspace_->Environment, "demo");
  // Current now: asked no more.
  s_.io->ClearOutput();
  // The input is used up by now, so a second picker would fail with end of input. The request
  // count below also shows that switching keeps the cached list.
  ASSERT_TRUE(m.RequireCurrentUI(ctx_).ok());
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(ListCalls(), 1u);
}

TEST_F(EnvironmentsTest, ASavedNameNoLongerListedReadsAsNoCurrentEnvironment) {
  // The name is saved but not listed, which is what remains after a rename or a deletion.
  // GetCurrent reports it as no value rather than an error, so that the picker can open.
  SetCurrent("renamed-away");
  // The picker takes an entry's text as well as its number.
  auto& m = Make("demo\n");
  auto current = m.GetCurrent(ctx_);
  ASSERT_TRUE(current.ok());
  EXPECT_FALSE(*current);
  auto env = m.RequireCurrentUI(ctx_);
  ASSERT_TRUE(env.ok()) << env.error().message();
  EXPECT_EQ(Out().find("Switching away"), std::string::npos) << Out();
  EXPECT_NE(Out().find("[New environment]"), std::string::npos) << Out();
  EXPECT_NE(WorkspaceFile().find("\"demo\""), std::string::npos);
}

TEST_F(EnvironmentsTest, SwitchByNameOrIdSaysWhereFromAndTo) {
  // Adding an environment makes it current, so the file is set back to demo before the manager
  // under test loads it.
  AddEnvironment("second");
  SetCurrent(Seeded::kEnvironmentName);
  auto& m = Make();
  auto env = m.SwitchUI(ctx_, "second");
  ASSERT_TRUE(env.ok()) << env.error().message();
  EXPECT_EQ(Out(), "Switching away from demo\nSwitched to second, have fun :)\n");
  EXPECT_EQ(SavedEnvironment(), "second");

  // The new manager starts from the file the first one saved, which is why it leaves "second". The
  // text is an id, yet the message and the file carry the name.
  auto& n = Make();
  auto back = n.SwitchUI(ctx_, Seeded::kEnvironmentID);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(Out(), "Switching away from second\nSwitched to demo, have fun :)\n");
  EXPECT_EQ(SavedEnvironment(), "demo");
}

TEST_F(EnvironmentsTest, SwitchToATextThatNamesNothingFailsAndChangesNothing) {
  SetCurrent(Seeded::kEnvironmentName);
  // Comparing the raw text catches a rewrite that a comparison of the name alone would miss.
  const std::string before = WorkspaceFile();
  auto& m = Make("1\n");
  auto r = m.SwitchUI(ctx_, "nosuch");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "environment nosuch not found");
  // The text is resolved before anything is announced, so a wrong name leaves no misleading
  // "Switching away" line.
  EXPECT_EQ(Out(), "") << "no picker, no switching away";
  EXPECT_EQ(WorkspaceFile(), before);
}

TEST_F(EnvironmentsTest, SwitchWithoutATextPicksAfterSayingWhereFrom) {
  AddEnvironment("second");
  SetCurrent(Seeded::kEnvironmentName);
  auto& m = Make("second\n");
  auto env = m.SwitchUI(ctx_, "");
  ASSERT_TRUE(env.ok()) << env.error().message();
  const std::string out = Out();
  // With no text, the line about leaving is printed before the picker opens, not once the choice
  // is known.
  EXPECT_TRUE(out.starts_with("Switching away from demo\n? Environment:\n")) << out;
  EXPECT_NE(out.find("  1) [New environment]\n  2) demo\n  3) second\n"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("Switched to second, have fun :)\n")) << out;
}

TEST_F(EnvironmentsTest, AnInterruptedPickLeavesTheWorkspaceFileAlone) {
  // Empty input reaches its end at the picker's question. That error passes up as it is, and
  // neither the file nor the record in memory changes.
  auto& m = Make("");
  auto r = m.SwitchUI(ctx_, "");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is<prompt::EofError>()) << r.error().message();
  EXPECT_FALSE(HasWorkspaceFile());
  EXPECT_EQ(workspace_->Environment, "");
}

TEST_F(EnvironmentsTest, AFailedSaveIsReturnedAndTheSwitchIsNotAnnounced) {
  SetCurrent("gone");
  // The folder is removed only after Make has loaded the file, so that the save is the step that
  // fails.
  auto& m = Make();
  // The file's folder is gone: the save cannot write.
  std::filesystem::remove_all(work_.path());
  auto r = m.SwitchUI(ctx_, Seeded::kEnvironmentName);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message().starts_with("failed to write ")) << r.error().message();
  EXPECT_EQ(Out().find("Switched to"), std::string::npos) << Out();
  // The name is put into the record before the file is written and is not taken back on failure,
  // so within this process the record and the disk disagree.
  EXPECT_EQ(workspace_->Environment, Seeded::kEnvironmentName) << "the record holds it";
  std::filesystem::create_directories(work_.path());
}

TEST_F(EnvironmentsTest, WithNoEnvironmentsThePickerOffersOnlyCreation) {
  Unseeded();
  // The three lines answer three prompts: 1 chooses creation, the empty line keeps the suggested
  // name and y accepts its address.
  auto& m = Make("1\n\ny\n");
  racks_->picked_name = "";
  auto r = m.PickUI(ctx_);
  // The fake's rack has no name: the platform refuses it, which is enough
  // to see the list and what came after the choice.
  EXPECT_NE(Out().find("? Environment:\n  1) [New environment]\n? Choose 1-1: "), std::string::npos)
      << Out();
  EXPECT_EQ(racks_->picks, 1);
  ASSERT_FALSE(r.ok());
}

TEST_F(EnvironmentsTest, NewEnvironmentFromThePickerIsCreatedThenSwitchedTo) {
  auto& m = Make("1\n\ny\n");
  racks_->picked_name = Seeded::kRackName;
  auto env = m.SwitchUI(ctx_, "");
  ASSERT_TRUE(env.ok()) << env.error().message();
  EXPECT_EQ(env->Name, "bright-otter-1");
  const std::string out = Out();
  const size_t picker = out.find("(rack picker)");
  const size_t created = out.find("Environment bright-otter-1 created\n");
  const size_t switched = out.find("Switched to bright-otter-1, have fun :)\n");
  ASSERT_NE(picker, std::string::npos) << out;
  ASSERT_NE(created, std::string::npos) << out;
  ASSERT_NE(switched, std::string::npos) << out;
  // The picker runs the whole creation, which reports first; only then does SwitchUI announce the
  // switch. Both messages appear when the new environment comes from the picker.
  EXPECT_LT(picker, created);
  EXPECT_LT(created, switched);
  EXPECT_EQ(SavedEnvironment(), "bright-otter-1");
  // The new one is in the list the next lookup loads.
  auto found = m.FindName(ctx_, "bright-otter-1");
  ASSERT_TRUE(found.ok() && *found);
  EXPECT_EQ((*found)->ID, env->ID);
}

// ---- creation ----

TEST_F(EnvironmentsTest, NameAndRackGivenSendOneRequestAndMakeItCurrent) {
  auto& m = Make();
  auto env = m.CreateUI(ctx_, "given", Seeded::kRackName);
  ASSERT_TRUE(env.ok()) << env.error().message();
  EXPECT_EQ(Out(), "Environment given created\n");
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(racks_->picks, 0);
  auto calls = api_.Calls();
  // The single request shows that with both texts given nothing is looked up beforehand: a taken
  // name or an unknown rack is left for the server to refuse.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].operation, "createEnvironment");
  // The client makes the id and sends it in the path, and the returned record has to carry the
  // same one.
  EXPECT_TRUE(IsUUIDv4(calls[0].path_params["id"])) << calls[0].path_params["id"];
  EXPECT_EQ(env->ID, calls[0].path_params["id"]);
  EXPECT_EQ(calls[0].request.headers.Get("Authorization"), std::string("Bearer ") + kToken);
  // The comparison is byte for byte: the field order and the closing line feed are part of what is
  // checked.
  EXPECT_EQ(calls[0].request.body, R"({"datacenterName":"local-rack","name":"given"})"
                                   "\n");
  EXPECT_EQ(SavedEnvironment(), "given");
}

TEST_F(EnvironmentsTest, NeitherNameNorRackPicksTheRackFirstThenAsksTheName) {
  // The rack is picked first, so the two lines answer only the name (keep the suggestion) and its
  // address (accept).
  auto& m = Make("\ny\n");
  racks_->picked_name = Seeded::kRackName;
  auto env = m.CreateUI(ctx_, "", "");
  ASSERT_TRUE(env.ok()) << env.error().message();
  const std::string out = Out();
  const size_t picker = out.find("(rack picker)");
  const size_t name = out.find("Name");
  const size_t address =
      out.find(std::string(kAddress) + "https://bright-otter-1.apps.corvalen.example [y/N]");
  ASSERT_NE(picker, std::string::npos) << out;
  ASSERT_NE(name, std::string::npos) << out;
  ASSERT_NE(address, std::string::npos) << out;
  EXPECT_LT(picker, name);
  EXPECT_LT(name, address);
  // The remark follows a pick from the rack picker and goes to the error stream, so it stays out
  // of the command's output.
  EXPECT_EQ(Err(), "Resuming environment creation\n");
  EXPECT_EQ(Calls("createEnvironment")[0].request.body,
            R"({"datacenterName":"local-rack","name":"bright-otter-1"})"
            "\n");
}

TEST_F(EnvironmentsTest, TheAddressUsesTheEnvironmentsDomainSetting) {
  setenv("TOLV_TESTING_ENVIRONMENTS_DOMAIN", "envs.test", 1);
  auto& m = Make("typed-name\ny\n");
  auto env = m.CreateUI(ctx_, "", Seeded::kRackName);
  // Cleared before the first fatal assertion, which would leave the function at once and leave the
  // setting behind for the code that runs next.
  unsetenv("TOLV_TESTING_ENVIRONMENTS_DOMAIN");
  ASSERT_TRUE(env.ok()) << env.error().message();
  EXPECT_NE(Out().find(std::string(kAddress) + "https://typed-name.envs.test"), std::string::npos)
      << Out();
  EXPECT_EQ(Err(), "") << "a given rack is not picked";
}

TEST_F(EnvironmentsTest, RefusingTheAddressOffersANewSuggestion) {
  // Keep the suggestion, refuse; type a name, refuse with an empty line;
  // keep the third suggestion, accept.
  auto& m = Make("\nn\nmy-own\n\n\nY\n");
  // Each round draws a new suggestion even when a name is typed, so my-own uses up number 2 and
  // the third round offers bright-otter-3. An empty line keeps the suggestion at the name prompt
  // but means no at the address prompt.
  auto env = m.CreateUI(ctx_, "", Seeded::kRackName);
  ASSERT_TRUE(env.ok()) << env.error().message();
  EXPECT_EQ(env->Name, "bright-otter-3");
  // The remark only after the refused suggestion, not after the typed name.
  EXPECT_EQ(Err(), "Didn't like the name? Here's a new one\n");
  const std::string out = Out();
  for (const char* shown :
       {"https://bright-otter-1.", "https://my-own.", "https://bright-otter-3."}) {
    EXPECT_NE(out.find(std::string(kAddress) + shown), std::string::npos) << shown << "\n" << out;
  }
  EXPECT_EQ(Calls("createEnvironment").size(), 1u);
}

TEST_F(EnvironmentsTest, InputEndingInTheNameLoopCreatesNothing) {
  // The input ends at a different prompt each time: the first name, the first address, and the
  // second name after a refusal. End of input has to leave the loop; treated as a refusal, it
  // would make the loop ask forever.
  for (const char* input : {"", "\n", "\nn\n"}) {
    SCOPED_TRACE(testing::PrintToString(input));
    auto& m = Make(input);
    auto env = m.CreateUI(ctx_, "", Seeded::kRackName);
    ASSERT_FALSE(env.ok());
    EXPECT_TRUE(env.error().Is<prompt::EofError>()) << env.error().message();
    EXPECT_TRUE(Calls("createEnvironment").empty());
  }
}

TEST_F(EnvironmentsTest, AFailedRackPickCreatesNothing) {
  // A name is given but no rack, so the picker is the first step, and its interruption passes up
  // before any request is sent.
  racks_->pick_error = prompt::ErrInterrupt();
  auto& m = Make();
  auto env = m.CreateUI(ctx_, "x", "");
  ASSERT_FALSE(env.ok());
  EXPECT_TRUE(env.error().Is<prompt::InterruptError>());
  EXPECT_EQ(Err(), "") << "nothing to resume";
  EXPECT_TRUE(api_.Calls().empty());
}

TEST_F(EnvironmentsTest, ACreationConflictIsTheServersMessageOnly) {
  auto& m = Make();
  auto taken = m.CreateUI(ctx_, Seeded::kEnvironmentName, Seeded::kRackName);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().message(), "an environment named demo already exists");
  // The message stands alone, with no client error kept as its cause.
  EXPECT_EQ(taken.error().cause().message(), "") << "a plain error";
  EXPECT_EQ(Out(), "");
  EXPECT_FALSE(HasWorkspaceFile());

  // The percent signs show that the server's text is not used as a format string; it has to come
  // through character for character.
  api_.Answer("createEnvironment",
              fake::Reply::Json(409, R"({"code":409,"message":"100%s taken %d"})"));
  auto pct = m.CreateUI(ctx_, "n", Seeded::kRackName);
  ASSERT_FALSE(pct.ok());
  EXPECT_EQ(pct.error().message(), "100%s taken %d");

  // Other refusals pass up in the client's form.
  api_.Answer("createEnvironment", fake::Reply::Json(422, R"({"code":422,"message":"bad"})"));
  auto other = m.CreateUI(ctx_, "n", Seeded::kRackName);
  ASSERT_FALSE(other.ok());
  EXPECT_NE(other.error().As<ops::CreateEnvironmentDefault>(), nullptr) << other.error().message();
}

TEST_F(EnvironmentsTest, AFailingRandomSourceSendsNothing) {
  environments::Environments::Options o;
  // The id is needed for the request path, so a failing source ends the creation before anything
  // is sent, and its error is returned unchanged.
  o.new_id = [] { return errors::Result<std::string>(errors::New("no entropy")); };
  auto& m = Make("", o);
  auto env = m.CreateUI(ctx_, "x", Seeded::kRackName);
  ASSERT_FALSE(env.ok());
  EXPECT_EQ(env.error().message(), "no entropy");
  EXPECT_TRUE(api_.Calls().empty());
}

TEST_F(EnvironmentsTest, CreationForgetsTheCacheAtItsStart) {
  auto& m = Make();
  // This list is loaded before "fresh" exists. If creation kept it, the lookup below would search
  // the old list and miss; instead it loads a second one.
  ASSERT_TRUE(m.List(ctx_).ok());
  ASSERT_TRUE(m.CreateUI(ctx_, "fresh", Seeded::kRackName).ok());
  auto found = m.FindName(ctx_, "fresh");
  ASSERT_TRUE(found.ok() && *found);
  EXPECT_EQ(ListCalls(), 2u);
}

TEST_F(EnvironmentsTest, ARackTextIsSentWholeWithoutLookup) {
  auto& m = Make();
  // The comma is not a separator here: the text goes out as one rack name, and the refusal names
  // it whole.
  auto env = m.CreateUI(ctx_, "x", "a,b");
  ASSERT_FALSE(env.ok());
  // The platform's 422, undeclared for a creation: in the client's form.
  EXPECT_EQ(env.error().message(),
            "[PUT /environments/{id}][422] createEnvironment default  &{Code:422 Message:rack a,b "
            "not found}");
  auto calls = api_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].request.body, R"({"datacenterName":"a,b","name":"x"})"
                                   "\n");
}

// ---- listing, update, deletion, details ----

TEST_F(EnvironmentsTest, ListShowsNameAtRackOrOnlyTheHint) {
  AddEnvironment("second");
  auto& m = Make();
  ASSERT_FALSE(m.ListUI(ctx_));
  EXPECT_EQ(Out(), "demo @ local-rack\nsecond @ local-rack\n");
  EXPECT_EQ(Err(), "");

  Unseeded();
  // The new manager is needed for its empty cache as well as its streams. The hint goes to the
  // error stream, so a script reading the output gets nothing.
  auto& n = Make();
  ASSERT_FALSE(n.ListUI(ctx_));
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(
      Err(),
      "Unfortunately, you have no environments, try running: tolv help environments create\n");
}

TEST_F(EnvironmentsTest, UpdateSendsOnlyWhatChanges) {
  SetCurrent(Seeded::kEnvironmentName);
  auto& m = Make();
  // The empty text selects the current environment. Neither option has a value, yet the request is
  // still sent, with an empty object as its body.
  auto same = m.UpdateUI(ctx_, "", std::nullopt, std::nullopt);
  ASSERT_TRUE(same.ok()) << same.error().message();
  EXPECT_EQ(Out(), "Environment demo updated\n");
  auto calls = Calls("updateEnvironment");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path_params["id"], Seeded::kEnvironmentID);
  EXPECT_EQ(calls[0].request.body, "{}\n");

  auto renamed = m.UpdateUI(ctx_, Seeded::kEnvironmentID, std::nullopt, "new-name");
  ASSERT_TRUE(renamed.ok()) << renamed.error().message();
  EXPECT_EQ(renamed->Name, "new-name");
  EXPECT_EQ(Calls("updateEnvironment")[1].request.body, R"({"name":"new-name"})"
                                                        "\n");
  // The workspace keeps the old name; this process's list too.
  EXPECT_EQ(SavedEnvironment(), "demo");
  // An update does not forget the cache, so the old name is still found and the new one would be
  // missed until the list is loaded again. Both updates and this lookup share one request.
  auto cached = m.FindName(ctx_, Seeded::kEnvironmentName);
  ASSERT_TRUE(cached.ok() && *cached);
  EXPECT_EQ(ListCalls(), 1u);
}

TEST_F(EnvironmentsTest, UpdateSendsAnEmptyNameAndACommaRackAsGiven) {
  auto& m = Make();
  // An empty string is not the same as no value: nullopt leaves the field out, while "" is sent
  // and the server decides.
  auto empty = m.UpdateUI(ctx_, "demo", std::nullopt, "");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), R"(an environment name is 1 to 63 characters without "/")");
  EXPECT_EQ(Calls("updateEnvironment")[0].request.body, R"({"name":""})"
                                                        "\n");
  auto rack = m.UpdateUI(ctx_, "demo", "a,b", std::nullopt);
  ASSERT_FALSE(rack.ok());
  EXPECT_EQ(rack.error().message(), "rack a,b not found");
  EXPECT_EQ(Calls("updateEnvironment")[1].request.body, R"({"datacenterName":"a,b"})"
                                                        "\n");
}

TEST_F(EnvironmentsTest, UpdateReducesForbiddenAndUnprocessableOnly) {
  auto& m = Make();
  api_.Answer("updateEnvironment",
              fake::Reply::Json(403, R"({"code":403,"message":"only the owner, 100%"})"));
  auto forbidden = m.UpdateUI(ctx_, "demo", std::nullopt, std::nullopt);
  ASSERT_FALSE(forbidden.ok());
  EXPECT_EQ(forbidden.error().message(), "only the owner, 100%");
  api_.Answer("updateEnvironment", fake::Reply::Json(409, R"({"code":409,"message":"taken"})"));
  auto conflict = m.UpdateUI(ctx_, "demo", std::nullopt, "x");
  ASSERT_FALSE(conflict.ok());
  // A conflict keeps the client's error type here, unlike in CreateUI, where a 409 is cut down to
  // the server's message.
  EXPECT_NE(conflict.error().As<ops::UpdateEnvironmentConflict>(), nullptr);
  EXPECT_NE(conflict.error().message(), "taken");
  EXPECT_EQ(Out(), "");
}

TEST_F(EnvironmentsTest, UpdateOfATextThatNamesNothingSendsNothing) {
  // With a current environment set, a fallback would rename demo by mistake; the check for no
  // update request rules that out.
  SetCurrent(Seeded::kEnvironmentName);
  auto& m = Make();
  auto r = m.UpdateUI(ctx_, "nosuch", std::nullopt, "renamed");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "environment nosuch not found");
  EXPECT_TRUE(Calls("updateEnvironment").empty());
}

TEST_F(EnvironmentsTest, DeleteWithoutAMatchFailsBeforeAskingAndForgetsTheCache) {
  // The y would confirm a deletion if the question came before the lookup.
  auto& m = Make("y\n");
  for (const char* text : {"", "nosuch"}) {
    auto err = m.DeleteUI(ctx_, false, text);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), fmt::format("environment {} not found", text));
  }
  EXPECT_EQ(Out(), "") << "no confirmation";
  EXPECT_TRUE(Calls("deleteEnvironment").empty());
  // "" asks nothing of the server; "nosuch" loaded the list, then forgot it.
  ASSERT_TRUE(m.List(ctx_).ok());
  EXPECT_EQ(ListCalls(), 2u);
}

TEST_F(EnvironmentsTest, DeleteAsksUnlessForcedAndLeavesTheWorkspaceAlone) {
  SetCurrent(Seeded::kEnvironmentName);
  AddEnvironment("second");
  // AddEnvironment has just made "second" current, so demo is written back.
  SetCurrent(Seeded::kEnvironmentName);
  auto& m = Make("n\n");
  auto refused = m.DeleteUI(ctx_, false, "second");
  // Answering no is reported as an error, not as a quiet success, so a caller can tell that
  // nothing was deleted.
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused.message().starts_with("confirmation failed")) << refused.message();
  EXPECT_NE(Out().find("Are you sure you want to destroy this environment [yn]"), std::string::npos)
      << Out();
  EXPECT_TRUE(Calls("deleteEnvironment").empty());

  auto& n = Make("y\n");
  ASSERT_FALSE(n.DeleteUI(ctx_, false, "second"));
  EXPECT_TRUE(Out().ends_with("Environment second deleting\n")) << Out();

  auto& f = Make();
  // This manager has no input, so a confirmation would fail with end of input; success shows that
  // force skips it. The id finds the environment, and the message gives its name.
  ASSERT_FALSE(f.DeleteUI(ctx_, true, Seeded::kEnvironmentID));
  EXPECT_EQ(Out(), "Environment demo deleting\n");
  EXPECT_EQ(Calls("deleteEnvironment")[0].path_params["id"], Seeded::kEnvironmentID);
  EXPECT_EQ(Calls("deleteEnvironment")[0].request.body, "");
  // Deleted, yet still named by the workspace file: the next need asks.
  EXPECT_EQ(SavedEnvironment(), "demo");
  // This depends on the deletion having forgotten the list: with the old one still cached, demo
  // would be found and reported as current.
  auto current = f.GetCurrent(ctx_);
  ASSERT_TRUE(current.ok());
  EXPECT_FALSE(*current);
}

TEST_F(EnvironmentsTest, DeleteReducesForbiddenAndConflictAndForgetsTheCacheAnyway) {
  auto& m = Make();
  api_.Answer("deleteEnvironment", fake::Reply::Json(403, R"({"code":403,"message":"not yours"})"));
  EXPECT_EQ(m.DeleteUI(ctx_, true, "demo").message(), "not yours");
  api_.Answer("deleteEnvironment", fake::Reply::Json(409, R"({"code":409,"message":"busy"})"));
  EXPECT_EQ(m.DeleteUI(ctx_, true, "demo").message(), "busy");
  // Unlike 403 and 409, a 404 keeps the client's error type.
  api_.Answer("deleteEnvironment", fake::Reply::Json(404, R"({"code":404,"message":"gone"})"));
  auto err = m.DeleteUI(ctx_, true, "demo");
  EXPECT_NE(err.As<ops::DeleteEnvironmentNotFound>(), nullptr) << err.message();
  // Each of the three calls had to load the list again to find demo, so the cache is dropped even
  // when the server refuses.
  EXPECT_EQ(ListCalls(), 3u) << "each deletion forgot the list";
  EXPECT_EQ(Out(), "");
}

TEST_F(EnvironmentsTest, InfoIsATableWithoutHeader) {
  SetCurrent(Seeded::kEnvironmentName);
  auto& m = Make();
  ASSERT_FALSE(m.InfoUI(ctx_, ""));
  EXPECT_EQ(Out(),
            "+--------+--------------------------------------+\n"
            "| Name   | demo                                 |\n"
            "| API ID | 00000000-0000-4000-8000-00000000c001 |\n"
            "| Rack   | local-rack                           |\n"
            "+--------+--------------------------------------+\n");
  auto& n = Make();
  EXPECT_EQ(n.InfoUI(ctx_, "nosuch").message(), "environment nosuch not found");
  EXPECT_EQ(Out(), "");

  // A rack name of wide characters takes two columns each: the border
  // stays in line.
  api_.Answer("retrieveEnvironments", ListReply({{"id-1", "tokyo", "\u6771\u4eac"}}));
  auto& wide = Make();
  ASSERT_FALSE(wide.InfoUI(ctx_, "tokyo"));
  // The two characters take six bytes but four columns. The widest value, tokyo, takes five, so
  // one blank is added before the usual margin. Padding by bytes would push the right border out
  // of line.
  EXPECT_EQ(Out(),
            "+--------+-------+\n"
            "| Name   | tokyo |\n"
            "| API ID | id-1  |\n"
            "| Rack   | \xE6\x9D\xB1\xE4\xBA\xAC  |\n"
            "+--------+-------+\n");
}

// ---- members ----

TEST_F(EnvironmentsTest, MembersShowAcceptedWithABlankAndPendingAsInvited) {
  auto& m = Make();
  auto invited = m.InviteUI(ctx_, "demo", "friend@corvalen.example");
  ASSERT_TRUE(invited.ok()) << invited.error().message();
  EXPECT_EQ(Out(), "friend@corvalen.example invited\n");
  EXPECT_EQ(Calls("inviteEnvironmentMember")[0].request.body,
            R"({"email":"friend@corvalen.example"})"
            "\n");
  EXPECT_EQ(Calls("inviteEnvironmentMember")[0].path_params["environmentId"],
            Seeded::kEnvironmentID);

  auto& n = Make();
  ASSERT_FALSE(n.ListMembersUI(ctx_, Seeded::kEnvironmentID));
  // The address is always followed by a blank, and only a pending member gets a word after it, so
  // the line of an accepted member ends in a blank.
  EXPECT_EQ(Out(), "demo@corvalen.example \nfriend@corvalen.example invited\n");
}

TEST_F(EnvironmentsTest, AMemberWithoutItsUserPrintsTheEmptyForm) {
  api_.Answer("retrieveEnvironmentMembers",
              fake::Reply::Json(200, R"([{"createdAt":"2026-01-02T03:04:05Z"},)"
                                     R"({"acceptedAt":"2026-01-02T03:04:05Z",)"
                                     R"("createdAt":"2026-01-02T03:04:05Z"},null])"));
  api_.Answer("inviteEnvironmentMember",
              fake::Reply::Json(201, R"({"createdAt":"2026-01-02T03:04:05Z"})"));
  auto& m = Make();
  ASSERT_FALSE(m.ListMembersUI(ctx_, "demo"));
  // The first entry has no user and no acceptedAt, which leaves " invited"; the second is
  // accepted, which leaves a single blank; the null entry prints no line.
  EXPECT_EQ(Out(), " invited\n \n");
  auto members = m.ListMembers(ctx_, "demo");
  ASSERT_TRUE(members.ok());
  EXPECT_EQ(members->size(), 2u) << "a null entry is no member";
  // The same manager goes on, so the listing has to be cleared before the invitation's output is
  // compared whole.
  s_.io->ClearOutput();
  auto invited = m.InviteUI(ctx_, "demo", "x@corvalen.example");
  ASSERT_TRUE(invited.ok());
  EXPECT_EQ(Out(), " invited\n");
}

TEST_F(EnvironmentsTest, InvitationRefusalsAreTheServersMessageOnlyInTheUI) {
  auto& m = Make();
  auto bad = m.InviteUI(ctx_, "demo", "not-an-address");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "an invitation needs an e-mail address");
  // The same refusal through Invite keeps the client's typed error; only InviteUI cuts it down to
  // the message.
  auto raw = m.Invite(ctx_, "demo", "not-an-address");
  ASSERT_FALSE(raw.ok());
  EXPECT_NE(raw.error().As<ops::InviteEnvironmentMemberUnprocessableEntity>(), nullptr);
  api_.Answer("inviteEnvironmentMember",
              fake::Reply::Json(403, R"({"code":403,"message":"not yours"})"));
  auto forbidden = m.InviteUI(ctx_, "demo", "a@b.c");
  ASSERT_FALSE(forbidden.ok());
  // A 403 stays typed even in InviteUI, whereas UpdateUI and DeleteUI reduce it to the server's
  // message.
  EXPECT_NE(forbidden.error().As<ops::InviteEnvironmentMemberForbidden>(), nullptr);
  EXPECT_EQ(Out(), "");
}

TEST_F(EnvironmentsTest, MembersOfATextThatNamesNothingIsAnError) {
  SetCurrent(Seeded::kEnvironmentName);
  auto& m = Make();
  auto list = m.ListMembersUI(ctx_, "nosuch");
  EXPECT_EQ(list.message(), "environment nosuch not found");
  auto invite = m.InviteUI(ctx_, "nosuch", "a@b.c");
  ASSERT_FALSE(invite.ok());
  EXPECT_EQ(invite.error().message(), "environment nosuch not found");
  // The name is resolved first, so neither member request is sent, and demo, although current, is
  // not used instead.
  EXPECT_TRUE(Calls("retrieveEnvironmentMembers").empty());
  EXPECT_TRUE(Calls("inviteEnvironmentMember").empty());
}

TEST_F(EnvironmentsTest, OutsideTextIsShownEscaped) {
  // The doubled backslash leaves a JSON escape in the body, which decodes to a real ESC character.
  // Printed raw, it would start a terminal control sequence; the listing has to show it as the
  // four characters \x1b.
  api_.Answer("retrieveEnvironments", ListReply({{"id-1", "ev\\u001b[2Jil", "r\\u001b]0;x"}}));
  auto& m = Make();
  ASSERT_FALSE(m.ListUI(ctx_));
  EXPECT_EQ(Out(), "ev\\x1b[2Jil @ r\\x1b]0;x\n");
}

}  // namespace
