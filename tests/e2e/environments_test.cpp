// The environments and invitations groups through the test build against
// the local platform (the standalone platform in this process): piped input
// for the plain roads (the prompt kit's line mode), a pseudo-terminal for
// the picker chain from a new environment down to a new provider account.
//
// A text that names no environment is an error here, never the current
// environment instead, for every command and for switch too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/platform_e2e.h"
#include "tests/e2e/runner.h"
#include "tests/fake/standalone.h"
#include "tests/pty/pty_driver.h"
#include "tests/support/files.h"

namespace {

namespace keys = pty::keys;
using fake::Seeded;

constexpr char kToken[] = "e2e-environments-token";
constexpr char kAddress[] = "Until you add a custom domain the URL of this environment will be ";

// Joins the in-process platform, whose calls are recorded, to a runner that starts the program in
// a work folder. Tests check both ends: what the program printed and wrote to its workspace file,
// and which operations reached the platform.
class EnvironmentsE2E : public e2e::PlatformE2E {
 protected:
  explicit EnvironmentsE2E(bool seed = true) : PlatformE2E(kToken, Options(seed)) {
    // Drops whatever was recorded before the test body, so exact checks such as a list holding
    // only "createEnvironment" see nothing but the test's own commands.
    platform_.api().ClearCalls();
  }
  // Static because it runs while the base class is still waiting for its arguments, when no member
  // of this object may be used yet.
  static fake::StandaloneOptions Options(bool seed) {
    fake::StandaloneOptions o;
    o.state.seed = seed;
    // Every read moves a new rack one status on: its wait stays short.
    o.state.status_delay = std::chrono::milliseconds(0);
    return o;
  }

  // A timeout is a test failure but the result is still returned, and the exit code is left to the
  // caller, so commands that should fail go through here. The check is an EXPECT because gtest's
  // ASSERT macros only work in functions that return void.
  e2e::RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    auto res = r_.Run(args, input, std::chrono::seconds(30));
    EXPECT_FALSE(res.timed_out);
    return res;
  }
  // Runs and expects success.
  e2e::RunResult Ok(const std::vector<std::string>& args, const std::string& input = "") {
    // A wrong exit code is reported together with both output streams, and the test goes on with
    // the result it got.
    auto res = Run(args, input);
    EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
    return res;
  }
  // Counts the calls since the last ClearCalls, including those the platform refused.
  size_t Count(const std::string& operation) { return Calls(operation).size(); }

  std::string WorkspacePath() const { return r_.workdir() + "/corvalen.json"; }
  bool HasWorkspaceFile() const { return std::filesystem::exists(WorkspacePath()); }
  std::string WorkspaceFile() const { return testsupport::ReadFile(WorkspacePath()); }
  // The workspace file as the program writes it for a current environment.
  static std::string WorkspaceFor(const std::string& name) {
    // Compared byte for byte, down to the single space before the closing brace and no newline at
    // the end. The name goes in without JSON escaping, so it must hold no quotes or backslashes.
    return "{\n  \"stacksPaths\": {},\n  \"environment\": \"" + name + "\"\n }";
  }
  // Sets the current environment without running a command, so no call is recorded. The one-line
  // layout differs from WorkspaceFor on purpose of comparison: a file rewritten by the program no
  // longer matches, even when the name in it is the same. The temporary stream closes at the end
  // of the statement, so the text is on disk before the next run.
  void SetCurrent(const std::string& name) {
    std::ofstream(WorkspacePath()) << "{\"environment\": \"" << name << "\"}\n";
  }
};

// The same fixture with nothing seeded: the environment list starts empty, and pickers have only
// their creation entry to offer.
class EmptyEnvironmentsE2E : public EnvironmentsE2E {
 protected:
  EmptyEnvironmentsE2E() : EnvironmentsE2E(false) {}
};

// ---- resolution and the current environment ----

TEST_F(EnvironmentsE2E, SwitchByNameWritesTheWorkspaceFile) {
  Ok({"env", "create", "second", "--rack", Seeded::kRackName});
  EXPECT_EQ(WorkspaceFile(), WorkspaceFor("second")) << "creation makes it current";

  auto res = Ok({"env", "switch", Seeded::kEnvironmentName});
  EXPECT_EQ(res.out, "Switching away from second\nSwitched to demo, have fun :)\n");
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(WorkspaceFile(), WorkspaceFor("demo"));

  // By id, into a folder below: the file is found upwards and written there.
  std::filesystem::create_directories(r_.workdir() + "/sub/dir");
  r_.SetWorkdir(r_.workdir() + "/sub/dir");
  // The id travels in the path of the creation request, so it can be read from the recorded call
  // instead of from a listing.
  auto by_id = Ok({"environments", "switch", Calls("createEnvironment")[0].path_params["id"]});
  EXPECT_EQ(by_id.out, "Switching away from demo\nSwitched to second, have fun :)\n");
  EXPECT_EQ(WorkspaceFile(), WorkspaceFor("second"));
  EXPECT_FALSE(std::filesystem::exists(r_.workdir() + "/sub/dir/corvalen.json"));
}

TEST_F(EnvironmentsE2E, SwitchToATextThatNamesNothingFailsAndKeepsTheFile) {
  SetCurrent(Seeded::kEnvironmentName);
  const std::string before = WorkspaceFile();
  // The piped "2" would choose demo if a picker did open, so the run would succeed instead of
  // failing. The error and the empty output together show that the input was not used as a choice.
  auto res = Run({"env", "switch", "nosuch"}, "2\n");
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.out, "") << "no picker, no switching away";
  EXPECT_TRUE(res.err.starts_with("Error: environment nosuch not found\n")) << res.err;
  EXPECT_EQ(WorkspaceFile(), before);
  EXPECT_EQ(Operations(), std::vector<std::string>{"retrieveEnvironments"}) << "one list";
}

TEST_F(EnvironmentsE2E, SwitchWithoutATextOpensThePicker) {
  SetCurrent(Seeded::kEnvironmentName);
  Ok({"env", "create", "second", "--rack", Seeded::kRackName});
  // The creation made second current, and entry 3 is second again. Choosing the current
  // environment is therefore allowed, and the "Switching away" line comes before the picker, when
  // the choice is not yet known.
  auto res = Ok({"env", "switch"}, "3\n");
  EXPECT_TRUE(
      res.out.starts_with("Switching away from second\n? Environment:\n"
                          "  1) [New environment]\n  2) demo\n  3) second\n"))
      << res.out;
  EXPECT_TRUE(res.out.ends_with("Switched to second, have fun :)\n")) << res.out;
}

TEST_F(EnvironmentsE2E, AFlagOrArgumentThatNamesNothingIsAnErrorForEveryCommand) {
  SetCurrent(Seeded::kEnvironmentName);
  // Each line is complete apart from the unknown environment: rename has its name, invite its
  // email, and delete is forced. No missing flag or confirmation can stop a command before the
  // lookup does.
  const std::vector<std::vector<std::string>> lines = {
      {"env", "members", "list", "-e", "nosuch"},
      {"env", "members", "invite", "--environment", "nosuch", "--email", "a@corvalen.example"},
      {"env", "info", "nosuch"},
      {"env", "update", "nosuch", "--rack", Seeded::kRackName},
      {"env", "rename", "nosuch", "--name", "other"},
      {"env", "delete", "nosuch", "--force"},
      {"env", "switch", "nosuch"},
  };
  for (const auto& args : lines) {
    SCOPED_TRACE(testing::PrintToString(args));
    // Cleared for each command, since the check below expects exactly one list call from that
    // command alone.
    platform_.api().ClearCalls();
    auto res = Run(args, "1\n");
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_TRUE(res.err.starts_with("Error: environment nosuch not found\n")) << res.err;
    // The list is read; nothing is sent about any environment.
    EXPECT_EQ(Operations(), std::vector<std::string>{"retrieveEnvironments"});
  }
  // The file still has the layout SetCurrent gave it, so it was not even rewritten with the same
  // name.
  EXPECT_EQ(WorkspaceFile(), "{\"environment\": \"demo\"}\n") << "never written";
}

TEST_F(EnvironmentsE2E, AnEmptyTextIsTheCurrentEnvironment) {
  SetCurrent(Seeded::kEnvironmentName);
  auto info = Ok({"env", "info"});
  EXPECT_NE(info.out.find("| Name   | demo "), std::string::npos) << info.out;
  auto members = Ok({"env", "members", "list"});
  // The space before the newline belongs to the format: address, space, state, where the state of
  // an accepted member is blank.
  EXPECT_EQ(members.out, "demo@corvalen.example \n");
  EXPECT_EQ(Calls("retrieveEnvironmentMembers")[0].path_params["environmentId"],
            Seeded::kEnvironmentID);
}

TEST_F(EnvironmentsE2E, AnIdWinsOverAnotherEnvironmentsEqualName) {
  // An environment named like demo's id.
  Ok({"env", "create", Seeded::kEnvironmentID, "--rack", Seeded::kRackName});
  auto info = Ok({"env", "info", Seeded::kEnvironmentID});
  EXPECT_EQ(info.out,
            "+--------+--------------------------------------+\n"
            "| Name   | demo                                 |\n"
            "| API ID | 00000000-0000-4000-8000-00000000c001 |\n"
            "| Rack   | local-rack                           |\n"
            "+--------+--------------------------------------+\n");
}

TEST_F(EnvironmentsE2E, OfTwoEnvironmentsWithOneNameTheFirstIsFound) {
  // The scripted list is in neither id nor rack order: id-b with r-b comes before id-a with r-a.
  // Finding id-b shows that the order of the reply decides, with no sorting in between.
  platform_.api().Answer(
      "retrieveEnvironments",
      fake::Reply::Json(200, R"([{"id":"id-b","name":"twin","datacenterName":"r-b"},)"
                             R"({"id":"id-a","name":"twin","datacenterName":"r-a"}])"));
  auto info = Ok({"env", "info", "twin"});
  EXPECT_NE(info.out.find("| API ID | id-b "), std::string::npos) << info.out;
}

TEST_F(EnvironmentsE2E, ASavedNameNoLongerListedOpensThePickerWithoutSwitchingAway) {
  SetCurrent(Seeded::kEnvironmentName);
  // With no environment argument the rename applies to the current one, found through the saved
  // name demo. The file is left alone, which makes that saved name stale for the next command.
  Ok({"env", "rename", "--name", "renamed"});
  EXPECT_EQ(WorkspaceFile(), "{\"environment\": \"demo\"}\n") << "renaming keeps the old name";

  // A stale saved name leads to the picker, unlike an unknown name given on the command line,
  // which is an error. Entry 2 is the renamed environment; the choice is saved first and then the
  // members command carries on, so its output follows the "Switched to" line.
  auto res = Ok({"env", "members", "list"}, "2\n");
  EXPECT_EQ(res.out.find("Switching away"), std::string::npos) << res.out;
  EXPECT_TRUE(res.out.starts_with("? Environment:\n  1) [New environment]\n  2) renamed\n"))
      << res.out;
  EXPECT_TRUE(res.out.ends_with("Switched to renamed, have fun :)\ndemo@corvalen.example \n"))
      << res.out;
  EXPECT_EQ(WorkspaceFile(), WorkspaceFor("renamed"));
}

TEST_F(EnvironmentsE2E, ADeletedCurrentEnvironmentStaysInTheFileAndIsAskedForAgain) {
  Ok({"env", "create", "doomed", "--rack", Seeded::kRackName});
  auto del = Ok({"env", "delete", "doomed", "-f"});
  EXPECT_EQ(del.out, "Environment doomed deleting\n");
  EXPECT_EQ(WorkspaceFile(), WorkspaceFor("doomed"));
  // The line mode takes an entry's label as well as its number: "demo" is typed here, not "2". The
  // info table starts right after the switch message, so the command that asked is completed.
  auto info = Ok({"env", "info"}, "demo\n");
  EXPECT_EQ(info.out.find("Switching away"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Switched to demo, have fun :)\n+---"), std::string::npos) << info.out;
}

TEST_F(EmptyEnvironmentsE2E, WithNoEnvironmentsThePickerShowsOnlyCreation) {
  auto res = Run({"env", "switch"}, "");
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_TRUE(res.out.starts_with("? Environment:\n  1) [New environment]\n? Choose 1-1: "))
      << res.out;
  EXPECT_FALSE(HasWorkspaceFile()) << "an interrupted choice writes nothing";
  // The empty list was read once and kept.
  EXPECT_EQ(Count("retrieveEnvironments"), 1u);
}

TEST_F(EnvironmentsE2E, NewEnvironmentFromThePickerIsCreatedThenSwitchedTo) {
  // [New environment], the seeded rack, the suggested name, yes.
  auto res = Ok({"env", "switch"}, "1\n2\n\ny\n");
  ASSERT_EQ(Count("createEnvironment"), 1u);
  const auto body = Calls("createEnvironment")[0].request.body;
  // The name is suggested by the program and not known beforehand, so it is cut out of the
  // request: from a body starting {"datacenterName":"local-rack","name":"blue" the text between
  // the prefix and the next quote gives blue. This relies on datacenterName being written before
  // name.
  const std::string prefix = R"({"datacenterName":"local-rack","name":")";
  ASSERT_TRUE(body.starts_with(prefix)) << body;
  const std::string name =
      body.substr(prefix.size(), body.find('"', prefix.size()) - prefix.size());
  const size_t rack = res.out.find("? Rack:\n  1) [New rack]\n  2) local-rack\n");
  const size_t created = res.out.find("Environment " + name + " created\n");
  const size_t switched = res.out.find("Switched to " + name + ", have fun :)\n");
  // These checks must come before the comparisons: a text that is not found has position npos, the
  // largest size_t, and would pass as "later" than a found one.
  ASSERT_NE(rack, std::string::npos) << res.out;
  ASSERT_NE(created, std::string::npos) << res.out;
  ASSERT_NE(switched, std::string::npos) << res.out;
  EXPECT_LT(rack, created);
  EXPECT_LT(created, switched);
  // The notice goes to standard error and appears when the rack had to be picked on the way, even
  // an existing one. With --rack given there is nothing to resume and standard error stays empty.
  EXPECT_EQ(res.err, "Resuming environment creation\n");
  EXPECT_EQ(WorkspaceFile(), WorkspaceFor(name));
  // It is there for the next command.
  auto list = Ok({"env", "list"});
  EXPECT_EQ(list.out, "demo @ local-rack\n" + name + " @ local-rack\n");
}

TEST_F(EmptyEnvironmentsE2E, AnEmptyListIsOnlyTheHintOnStandardError) {
  auto res = Ok({"environments", "ls"});
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(
      res.err,
      "Unfortunately, you have no environments, try running: tolv help environments create\n");
}

// ---- administration ----

TEST_F(EnvironmentsE2E, CreateWithoutNameOrRackPicksTheRackThenAsksTheName) {
  // "2" picks local-rack, since entry 1 is the new rack; the empty line keeps the suggested name;
  // "y" accepts the address.
  auto res = Ok({"env", "create"}, "2\n\ny\n");
  const size_t rack = res.out.find("v Rack: local-rack\n");
  const size_t name = res.out.find("Name");
  const size_t address = res.out.find(kAddress);
  ASSERT_NE(rack, std::string::npos) << res.out;
  ASSERT_NE(address, std::string::npos) << res.out;
  // The name position needs no npos check of its own: address is known to be found, and a missing
  // name would be npos and fail the second comparison.
  EXPECT_LT(rack, name);
  EXPECT_LT(name, address);
  EXPECT_NE(res.out.find(".apps.corvalen.example [y/N] y\n"), std::string::npos) << res.out;
  EXPECT_EQ(res.err, "Resuming environment creation\n");
  EXPECT_TRUE(HasWorkspaceFile());
}

TEST_F(EnvironmentsE2E, RefusedAddressesOfferNewSuggestions) {
  r_.SetEnv("TOLV_TESTING_ENVIRONMENTS_DOMAIN", "envs.corvalen.test");
  // The suggestion refused; a typed name refused by an empty line; the
  // third suggestion kept.
  auto res = Ok({"env", "create", "--rack", Seeded::kRackName}, "\nn\ntyped-name\n\n\ny\n");
  EXPECT_EQ(res.err, "Didn't like the name? Here's a new one\n") << "once: not for the typed name";
  EXPECT_NE(res.out.find(std::string(kAddress) + "https://typed-name.envs.corvalen.test [y/N] \n"),
            std::string::npos)
      << res.out;
  size_t offers = 0;
  // Each search starts one past the last hit, so every offer is counted once.
  for (size_t at = res.out.find(kAddress); at != std::string::npos;
       at = res.out.find(kAddress, at + 1)) {
    ++offers;
  }
  EXPECT_EQ(offers, 3u) << res.out;
  ASSERT_EQ(Count("createEnvironment"), 1u);
  EXPECT_EQ(Calls("createEnvironment")[0].request.body.find("typed-name"), std::string::npos);
}

TEST_F(EnvironmentsE2E, AGivenNameAndRackAskNothing) {
  auto res = Ok({"env", "create", "given", "--rack", Seeded::kRackName});
  EXPECT_EQ(res.out, "Environment given created\n");
  EXPECT_EQ(res.err, "");
  // No list of environments or racks is read beforehand: with both values given the program sends
  // them as they are, and the platform decides whether they are acceptable.
  EXPECT_EQ(Operations(), std::vector<std::string>{"createEnvironment"});
  EXPECT_EQ(WorkspaceFile(), WorkspaceFor("given"));
}

TEST_F(EnvironmentsE2E, ACreationConflictPrintsOnlyTheServersMessage) {
  auto res = Run({"env", "create", "demo", "--rack", Seeded::kRackName});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.out, "");
  EXPECT_TRUE(res.err.starts_with("Error: an environment named demo already exists\n")) << res.err;
  // The workspace file is written only after a successful creation, so a refused one does not
  // change what is current.
  EXPECT_FALSE(HasWorkspaceFile());
}

TEST_F(EnvironmentsE2E, UpdateWithoutFlagsSendsAnEmptyChange) {
  auto res = Ok({"env", "update", "demo"});
  EXPECT_EQ(res.out, "Environment demo updated\n");
  ASSERT_EQ(Count("updateEnvironment"), 1u);
  // A flag that was not given leaves its field out altogether, in contrast to a flag given as an
  // empty text, which rename sends as "name":"".
  EXPECT_EQ(Calls("updateEnvironment")[0].request.body, "{}\n");
  EXPECT_EQ(Calls("updateEnvironment")[0].path_params["id"], Seeded::kEnvironmentID);
}

TEST_F(EnvironmentsE2E, ARackTextWithACommaIsSentWhole) {
  auto res = Run({"env", "update", "demo", "-r", "a,b"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_TRUE(res.err.starts_with("Error: rack a,b not found\n")) << res.err;
  // The refused request is recorded too, and shows that the comma did not split the value into a
  // list.
  EXPECT_EQ(Calls("updateEnvironment")[0].request.body, "{\"datacenterName\":\"a,b\"}\n");

  Ok({"env", "create", "spare", "--rack", Seeded::kRackName});
  auto ok = Ok({"env", "update", "spare", "--rack", Seeded::kRackName});
  EXPECT_EQ(ok.out, "Environment spare updated\n");
}

TEST_F(EnvironmentsE2E, RenameSendsTheNewNameEvenEmptyAndKeepsTheWorkspaceFile) {
  SetCurrent(Seeded::kEnvironmentName);
  // An empty name counts as given, so the required-flag check passes and the request goes out; the
  // length rule in the error is the platform's answer.
  auto empty = Run({"env", "rename", "demo", "--name", ""});
  EXPECT_EQ(empty.exit_code, 1);
  EXPECT_TRUE(
      empty.err.starts_with("Error: an environment name is 1 to 63 characters without \"/\"\n"))
      << empty.err;
  EXPECT_EQ(Calls("updateEnvironment")[0].request.body, "{\"name\":\"\"}\n");

  // Without an argument this renames the current environment, demo. The refused attempt before it
  // changed nothing.
  auto res = Ok({"env", "rename", "-n", "fresh"});
  EXPECT_EQ(res.out, "Environment fresh updated\n");
  EXPECT_EQ(WorkspaceFile(), "{\"environment\": \"demo\"}\n");
  auto list = Ok({"env", "list"});
  EXPECT_EQ(list.out, "fresh @ local-rack\n");

  // By now no environment is called demo, yet the error is about the flag: required flags are
  // checked before the environment is looked up.
  auto missing = Run({"env", "rename", "demo"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_TRUE(missing.err.starts_with("Error: required flag(s) \"name\" not set\n")) << missing.err;
}

TEST_F(EnvironmentsE2E, DeleteWithoutAMatchFailsAndAsksNothing) {
  auto none = Run({"env", "delete"}, "y\n");
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.out, "");
  // The two spaces are where the empty name stands in the message. Delete demands an explicit
  // environment and offers no picker, unlike info or switch.
  EXPECT_TRUE(none.err.starts_with("Error: environment  not found\n")) << none.err;
  EXPECT_TRUE(Operations().empty()) << "an empty text looks nothing up";

  // The piped "y" would confirm a deletion if the question were asked; the empty output shows that
  // the lookup fails before it.
  auto other = Run({"env", "delete", "nosuch"}, "y\n");
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_EQ(other.out, "");
  EXPECT_TRUE(other.err.starts_with("Error: environment nosuch not found\n")) << other.err;
  EXPECT_EQ(Count("deleteEnvironment"), 0u);
}

TEST_F(EnvironmentsE2E, DeleteAsksUnlessForcedAndReportsTheServersRefusal) {
  // Declining counts as failure, exit code 1, so a script can tell it from a deletion that went
  // through.
  auto refused = Run({"env", "delete", "demo"}, "n\n");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.out.find("Are you sure you want to destroy this environment [yn] n"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(Count("deleteEnvironment"), 0u);

  platform_.api().Answer("deleteEnvironment",
                         fake::Reply::Json(409, R"({"code":409,"message":"still has stack web"})"));
  auto busy = Run({"env", "delete", "demo", "-f"});
  EXPECT_EQ(busy.exit_code, 1);
  EXPECT_TRUE(busy.err.starts_with("Error: still has stack web\n")) << busy.err;

  // The reply has an empty body, so success must not depend on anything to parse there.
  platform_.api().Answer("deleteEnvironment", fake::Reply::Json(200, ""));
  // The environment is given by id but reported by name: the message uses the environment that was
  // found, not the text typed.
  auto yes = Ok({"env", "delete", Seeded::kEnvironmentID}, "y\n");
  EXPECT_TRUE(yes.out.ends_with("Environment demo deleting\n")) << yes.out;
}

TEST_F(EnvironmentsE2E, MembersAreListedAcceptedWithABlankPendingAsInvited) {
  auto invite = Ok({"env", "members", "invite", "-e", "demo", "--email", "pal@corvalen.example"});
  EXPECT_EQ(invite.out, "pal@corvalen.example invited\n");
  EXPECT_EQ(Calls("inviteEnvironmentMember")[0].request.body,
            "{\"email\":\"pal@corvalen.example\"}\n");
  // Uses the other spellings, "member" and "ls", and an id in place of the name; they must lead to
  // the same list.
  auto list = Ok({"env", "member", "ls", "--environment", Seeded::kEnvironmentID});
  EXPECT_EQ(list.out, "demo@corvalen.example \npal@corvalen.example invited\n");

  auto again = Run({"env", "members", "invite", "-e", "demo", "--email", "pal@corvalen.example"});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_TRUE(again.err.starts_with("Error: pal@corvalen.example is already invited to demo\n"))
      << again.err;

  auto missing = Run({"env", "members", "invite", "-e", "demo"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_TRUE(missing.err.starts_with("Error: required flag(s) \"email\" not set\n"))
      << missing.err;
}

TEST_F(EnvironmentsE2E, AMemberWithoutItsUserPrintsTheEmptyForm) {
  // Neither member carries a user. The address is then printed as empty text, and the state
  // depends on acceptedAt alone: without it the line is " invited", with it just the separating
  // space.
  platform_.api().Answer(
      "retrieveEnvironmentMembers",
      fake::Reply::Json(
          200, R"([{"createdAt":"2026-01-02T03:04:05Z"},)"
               R"({"acceptedAt":"2026-01-02T03:04:05Z","createdAt":"2026-01-02T03:04:05Z"}])"));
  platform_.api().Answer("inviteEnvironmentMember",
                         fake::Reply::Json(201, R"({"createdAt":"2026-01-02T03:04:05Z"})"));
  auto list = Ok({"env", "members", "list", "-e", "demo"});
  EXPECT_EQ(list.out, " invited\n \n");
  auto invite = Ok({"env", "members", "invite", "-e", "demo", "--email", "x@corvalen.example"});
  EXPECT_EQ(invite.out, " invited\n");
}

// ---- members and invitations ----

TEST_F(EnvironmentsE2E, AcceptSendsTrueToTheNamedEnvironmentAndPrintsNothing) {
  Ok({"env", "members", "invite", "-e", "demo", "--email", "pal@corvalen.example"});
  // The invitation above made calls of its own; they are cleared so that the accept can be checked
  // as the only operation.
  platform_.api().ClearCalls();
  auto res = Ok({"invitations", "accept", "--environment", "demo"});
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err, "");
  ASSERT_EQ(Operations(), std::vector<std::string>{"replyEnvironmentInvitation"});
  auto call = Calls("replyEnvironmentInvitation")[0];
  // The path carries the name as typed and no list is read first. The invited user need not be
  // able to see the environment yet, so the text is not resolved to an id here.
  EXPECT_EQ(call.request.path, "/invitations/environments/demo");
  EXPECT_EQ(call.request.body, "{\"accepted\":true}\n");
  // The state of pal changes from "invited" to blank, which shows that the reply took effect on
  // the platform.
  auto list = Ok({"env", "members", "list", "-e", "demo"});
  EXPECT_EQ(list.out, "demo@corvalen.example \npal@corvalen.example \n");

  // The first accept used the invitation up, so a repeat is an error and not a silent success.
  auto none = Run({"invitation", "accept", "--environment", "demo"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_TRUE(none.err.starts_with("Error: you have no pending invitation to environment demo\n"))
      << none.err;

  auto missing = Run({"invitations", "accept"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_TRUE(missing.err.starts_with("Error: required flag(s) \"environment\" not set\n"))
      << missing.err;
}

TEST_F(EnvironmentsE2E, TheGroupsShowTheirHelpAndTheRootListsThem) {
  auto root = Ok({"--help"});
  EXPECT_NE(root.out.find("  environments "), std::string::npos) << root.out;
  EXPECT_NE(root.out.find("  invitations "), std::string::npos) << root.out;
  auto group = Ok({"env"});
  EXPECT_NE(group.out.find("Network-isolated group of stacks and services"), std::string::npos);
  auto members = Ok({"env", "members"});
  EXPECT_NE(members.out.find("Members and Collaborators of an environment"), std::string::npos);
  auto inv = Ok({"invitations"});
  EXPECT_NE(inv.out.find("accepts an invite"), std::string::npos);
  // Showing help, for the root or for a group without a subcommand, must not contact the platform.
  EXPECT_TRUE(Operations().empty());
}

// ---- under a terminal ----

// From the environment picker's first entry down to a new provider account
// and back up: each creation resumes the one that asked for it.
TEST_F(EmptyEnvironmentsE2E, PickerChainFromANewEnvironmentDownToANewProvider) {
  // Nothing is seeded, so creation is the first entry at each level and Enter alone goes deeper.
  // Each key is sent only after its prompt has been seen; sent earlier, it could reach the wrong
  // picker.
  auto s = Start({"env", "switch"});
  ASSERT_TRUE(s->ExpectScreen("[New environment]"));
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->ExpectScreen("[New rack]"));
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->ExpectScreen("[Create new provider]"));
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->ExpectScreen("[do] DigitalOcean"));
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->ExpectScreen("Token:"));
  s->Send("tok-chain");
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->Expect("Provider account"));
  ASSERT_TRUE(s->Expect("Resuming rack creation"));
  ASSERT_TRUE(s->ExpectScreen("San Francisco"));  // the region picker
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->ExpectScreen("Name:"));  // the rack's name
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->ExpectScreen("s-1vcpu-2gb"));  // the size picker
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->Expect("Provisioning Rack"));
  // Gets a longer limit than the other steps, because the rack has to pass through its statuses,
  // one for each read, before it is ready.
  ASSERT_TRUE(s->Expect("=> READY", std::chrono::seconds(20)));
  ASSERT_TRUE(s->Expect("Resuming environment creation"));
  ASSERT_TRUE(s->Expect("Name"));  // the environment's name
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->ExpectScreen(kAddress));
  ASSERT_TRUE(s->ExpectScreen(".apps.corvalen.example [y/N]"));
  s->Send("y");
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->Expect(" created"));
  ASSERT_TRUE(s->Expect("have fun :)"));
  // Waits for the program to end before the calls and the workspace file are inspected, so both
  // are final.
  EXPECT_EQ(s->Wait(), 0);

  // What the chain made, in order, and the environment is current.
  std::vector<std::string> made;
  for (const auto& op : Operations()) {
    if (op.starts_with("create")) made.push_back(op);
  }
  // The order is inside out: the environment was asked for first but is created last, as it needs
  // the rack, which in turn needs the provider account.
  EXPECT_EQ(made, (std::vector<std::string>{"createProviderAccount", "createDatacenter",
                                            "createEnvironment"}));
  auto body = Calls("createEnvironment")[0].request.body;
  auto rack_body = Calls("createDatacenter")[0].request.body;
  const std::string rack_prefix = R"({"name":")";
  ASSERT_TRUE(rack_body.starts_with(rack_prefix)) << rack_body;
  const std::string rack = rack_body.substr(
      rack_prefix.size(), rack_body.find('"', rack_prefix.size()) - rack_prefix.size());
  // Built from the rack name cut out of the earlier request: a rack body starting {"name":"r1"
  // gives the prefix {"datacenterName":"r1","name":". The match proves that the new environment
  // was placed on the rack made in this chain.
  const std::string env_prefix = R"({"datacenterName":")" + rack + R"(","name":")";
  ASSERT_TRUE(body.starts_with(env_prefix)) << body << " / " << rack_body;
  const std::string name =
      body.substr(env_prefix.size(), body.find('"', env_prefix.size()) - env_prefix.size());
  EXPECT_EQ(WorkspaceFile(), WorkspaceFor(name));
  auto list = Ok({"env", "list"});
  EXPECT_EQ(list.out, name + " @ " + rack + "\n");
}

TEST_F(EnvironmentsE2E, AnInterruptedPickerLeavesNoWorkspaceFile) {
  auto s = Start({"env", "switch"});
  ASSERT_TRUE(s->ExpectScreen("[New environment]"));
  // Waiting for demo as well makes sure that the loaded list is on the screen before the interrupt
  // is sent.
  ASSERT_TRUE(s->ExpectScreen("demo"));
  s->Send(keys::kCtrlC);
  EXPECT_EQ(s->Wait(), 1);
  EXPECT_FALSE(HasWorkspaceFile());
}

TEST_F(EnvironmentsE2E, ThePickerMovesAndSavesTheChoice) {
  Ok({"env", "create", "second", "--rack", Seeded::kRackName});
  auto s = Start({"env", "switch"});
  ASSERT_TRUE(s->ExpectScreen("Switching away from second"));
  ASSERT_TRUE(s->ExpectScreen("[New environment]"));
  // The cursor starts on [New environment], so one step down reaches demo. As second is current
  // after the creation above, saving the choice must change the file.
  s->Send(keys::kDown);
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->Expect("Switched to demo, have fun :)"));
  EXPECT_EQ(s->Wait(), 0);
  EXPECT_EQ(WorkspaceFile(), WorkspaceFor("demo"));
}

}  // namespace
