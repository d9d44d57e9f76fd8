// The stacks manager against the local platform: the fake API server
// answering from the platform's state over loopback, a small fake of the
// environments manager, and scripted replies where a case needs what the
// platform never sends. Prompts run in line mode on piped input.
#include "pkg/stacks/stacks_impl.h"
#include "platform/json/json.h"
#include "platform/prompt/prompt.h"
#include "tests/support/stacks_fixture.h"

namespace {

using namespace stackstesting;  // NOLINT: the fixture's names
using StacksTest = StacksFixture;

// ---- resolution ----

TEST_F(StacksTest, StackTextMatchesIDsBeforeNamesAndNamesNothingElse) {
  // "shared" is the first stack's name and the second one's id.
  api_.Answer("retrieveStacks", fake::Reply::Json(200, R"([{"id":"i1","name":"shared"},
                                                         {"id":"shared","name":"second"},
                                                         {"id":"i3","name":"second"}])"));
  // The text "shared" fits the first stack's name and the second stack's id, so ids have to be
  // looked for in the whole list before names are tried. A single pass testing id or name per
  // entry would stop at i1 and return the wrong stack.
  auto& m = Make();
  auto by_id = m.FindNameIDOrRequireCurrentUI(ctx_, "", "shared");
  ASSERT_TRUE(by_id.ok()) << by_id.error().message();
  EXPECT_EQ(by_id->stack.Name, "second");
  EXPECT_EQ(by_id->environment.Name, Seeded::kEnvironmentName);
  auto first = m.FindNameIDOrRequireCurrentUI(ctx_, "", "i1");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->stack.Name, "shared");
  auto by_name = m.FindNameIDOrRequireCurrentUI(ctx_, "", "second");
  ASSERT_TRUE(by_name.ok());
  // Two stacks are named "second", with ids "shared" and "i3". The name lookup takes the first in
  // list order, so the id "shared" comes back.
  EXPECT_EQ(by_name->stack.ID, "shared") << "two of one name: the first in list order";

  // A name or id that matches nothing is an error naming it: no picker, no
  // record, no fallback to the directory's stack.
  Record("shared");
  // The misses pin exact matching: "SHARED" differs only in case, "share" is a prefix and "i1 "
  // carries a trailing blank. None of them is folded, completed or trimmed into a match.
  for (const char* miss : {"nope", "SHARED", "share", "i1 "}) {
    SCOPED_TRACE(miss);
    // The input holds a valid choice on purpose. If the lookup wrongly fell back to the picker,
    // "1" would pick a stack and the call would succeed, which the checks below would catch.
    auto& n = Make("1\n");
    auto none = n.FindNameIDOrRequireCurrentUI(ctx_, "", miss);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message(), std::string("stack ") + miss + " not found");
    EXPECT_EQ(Out(), "");
  }
  // The record is compared after the whole loop, so a miss that rewrote or cleared it would show
  // here.
  EXPECT_EQ(Recorded(), "shared");
}

TEST_F(StacksTest, EmptyStackTextUsesTheDirectorysRecordElseThePicker) {
  Seed("web");
  Seed("api");
  Record("api");
  auto& m = Make();
  auto current = m.FindNameIDOrRequireCurrentUI(ctx_, "", "");
  ASSERT_TRUE(current.ok()) << current.error().message();
  EXPECT_EQ(current->stack.Name, "api");
  // With a record that still matches a stack, the resolution is silent: no picker and no
  // "Established as" line.
  EXPECT_EQ(Out(), "") << "nothing asked";

  // A recorded name the environment no longer has: the picker, and the
  // choice replaces the record.
  Record("gone");
  // The picker numbers the stacks from 1 in the order they were seeded, web then api, so "1" means
  // web. The record then changes from "gone" to "web".
  auto& p = Make("1\n");
  auto picked = p.FindNameIDOrRequireCurrentUI(ctx_, "", "");
  ASSERT_TRUE(picked.ok()) << picked.error().message();
  EXPECT_EQ(picked->stack.Name, "web");
  EXPECT_NE(Out().find("Select stack"), std::string::npos) << Out();
  EXPECT_NE(Out().find("  1) web\n  2) api\n"), std::string::npos) << Out();
  EXPECT_TRUE(Out().ends_with("Established as web, have fun :)\n")) << Out();
  EXPECT_EQ(Recorded(), "web");

  // An interrupted pick records nothing.
  Record("gone");
  // Empty input ends at the first read, which stands for a user closing the prompt. The error
  // keeps its EofError type so that callers can tell it from a failed request.
  auto& e = Make("");
  auto ended = e.RequireCurrentUI(ctx_, "");
  ASSERT_FALSE(ended.ok());
  EXPECT_TRUE(ended.error().Is<prompt::EofError>()) << ended.error().message();
  // The record is written only after a choice was made, so the stale name is still there.
  EXPECT_EQ(Recorded(), "gone");
}

TEST_F(StacksTest, AnEmptyEnvironmentGetsTheStackAppWithTheBuildpackFormula) {
  auto& m = Make();
  auto got = m.FindNameIDOrRequireCurrentUI(ctx_, "", "");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->stack.Name, "app");
  // Two steps print here in order: the creation reports the new stack, then the resolution
  // establishes it as the directory's current one. No picker is shown, as there is nothing to
  // choose from.
  EXPECT_EQ(Out(), "Stack app added to environment demo\nEstablished as app, have fun :)\n");
  // Type 1 is the buildpack formula. The body is compared byte for byte, including the key order
  // and the newline that ends it.
  EXPECT_EQ(Body("createStack"), R"({"formula":{"type":1},"name":"app"})"
                                 "\n");
  EXPECT_EQ(Calls("createStack")[0].path_params["environmentId"], Seeded::kEnvironmentID);
  EXPECT_EQ(Recorded(), "app");
  // The workspace held in memory has to agree with what was recorded, so both are checked. The
  // stack is filed under "." for the directory itself.
  EXPECT_EQ(workspace_->Stacks.at("."), "app");
}

TEST_F(StacksTest, EnvironmentErrorsPassUnchanged) {
  auto& m = Make();
  auto unknown = m.FindNameIDOrRequireCurrentUI(ctx_, "elsewhere", "web");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), "environment elsewhere not found");
  // Without a current environment the fake answers with its own error text instead of asking.
  // ListUI must hand that text on as it is, without wrapping it.
  envs_->current = "";
  EXPECT_EQ(m.ListUI(ctx_, "", false).message(), "no current environment (the picker would ask)");
  // The environment is resolved before the stacks are asked for, so an environment error means
  // that no request was sent.
  EXPECT_TRUE(api_.Calls().empty());
  EXPECT_EQ(envs_->other_calls, 0);
}

TEST_F(StacksTest, EachEnvironmentsListIsFetchedOnceUntilACreation) {
  // Both headers are held by value, so they stay usable whatever happens to the fake's list of
  // environments later in the test.
  const EnvironmentHeader demo = envs_->list[0];
  const EnvironmentHeader other = AddEnvironment("other");
  auto& m = Make();
  // Six lookups run in this loop, three lists of demo and three name searches in other. Only the
  // first for each environment reaches the server. The list of other is empty, so an empty result
  // has to count as fetched and not as "not yet asked".
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(m.List(ctx_, demo).ok());
    ASSERT_TRUE(m.FindName(ctx_, other, "x").ok());
  }
  EXPECT_EQ(Calls("retrieveStacks").size(), 2u) << "one per environment, empty ones too";
  // Empty texts ask nothing.
  api_.ClearCalls();
  auto& n = Make();
  for (auto found :
       {n.FindName(ctx_, demo, ""), n.FindID(ctx_, demo, ""), n.FindNameID(ctx_, demo, "")}) {
    // An empty text is an ok result that holds no stack, not an error. The answer is known without
    // a list, so even this new manager sends no request.
    ASSERT_TRUE(found.ok());
    EXPECT_FALSE(*found);
  }
  EXPECT_TRUE(api_.Calls().empty());

  // Both lists are loaded first, so that the creation has something to drop for both environments.
  ASSERT_TRUE(n.List(ctx_, demo).ok());
  ASSERT_TRUE(n.List(ctx_, other).ok());
  ASSERT_TRUE(n.CreateUI(ctx_, "other", "fresh", stacks::UndefinedFormulaType).ok());
  // Clearing the calls after the creation leaves only the fetches it causes. The stack was created
  // in other, yet demo is fetched again too: dropping only the list of other would give 1 request
  // instead of 2.
  api_.ClearCalls();
  auto listed = n.List(ctx_, demo);
  ASSERT_TRUE(listed.ok());
  auto fresh = n.FindName(ctx_, other, "fresh");
  ASSERT_TRUE(fresh.ok());
  EXPECT_TRUE(*fresh);
  EXPECT_EQ(Calls("retrieveStacks").size(), 2u) << "every environment again";

  // A failed fetch caches nothing.
  api_.Answer("retrieveStacks", fake::Reply::Json(500, R"({"message":"down"})"));
  auto& f = Make();
  auto failed = f.List(ctx_, demo);
  ASSERT_FALSE(failed.ok());
  // The 500 arrives as the operation's default error type, which callers reach with As.
  EXPECT_NE(failed.error().As<ops::RetrieveStacksDefault>(), nullptr);
  // The second call must fail as well. Had the failed fetch been stored as an empty list, this one
  // would succeed with no stacks.
  EXPECT_FALSE(f.List(ctx_, demo).ok());
  EXPECT_EQ(Calls("retrieveStacks").size(), 4u);
}

TEST_F(StacksTest, HeadersHandedOutOutliveTheCache) {
  Seed("web");
  auto& m = Make();
  auto found = m.FindName(ctx_, envs_->list[0], "web");
  ASSERT_TRUE(found.ok() && *found);
  const StackHeader kept = **found;
  ASSERT_TRUE(m.CreateUI(ctx_, "", "second", stacks::FormulaDockerfile).ok());
  EXPECT_EQ(kept.Name, "web");
}

// ---- switch ----

TEST_F(StacksTest, SwitchMatchesNamesOnly) {
  // The header is kept because its id is used further down as a text that must not match.
  const StackHeader web = Seed("web");
  Seed("api");
  Record("web");
  auto& m = Make();
  auto switched = m.SwitchUI(ctx_, "", "api");
  ASSERT_TRUE(switched.ok()) << switched.error().message();
  EXPECT_EQ(switched->Name, "api");
  // The line names the stack being left, taken from the record, and so has to be printed before
  // the record changes to api.
  EXPECT_EQ(Out(), "Switching away from web\n");
  EXPECT_EQ(Recorded(), "api");

  // An id is no name: an error naming it, and the record stays.
  auto& i = Make("1\n");
  // The picker's input is ready here too, so a fallback to it would pick a stack and succeed
  // instead of failing.
  auto by_id = i.SwitchUI(ctx_, "", web.ID);
  ASSERT_FALSE(by_id.ok());
  EXPECT_EQ(by_id.error().message(), "stack " + web.ID + " not found");
  EXPECT_EQ(Recorded(), "api");

  // No name: the picker. A recorded stack the environment lacks prints no
  // switching line.
  Record("gone");
  auto& p = Make("1\n");
  auto picked = p.SwitchUI(ctx_, "", "");
  ASSERT_TRUE(picked.ok()) << picked.error().message();
  EXPECT_EQ(picked->Name, "web");
  EXPECT_EQ(Out().find("Switching away"), std::string::npos) << Out();
  // The "Established as" line belongs to the resolution of a current stack. A switch uses the same
  // picker without it.
  EXPECT_EQ(Out().find("Established"), std::string::npos) << "switch prints nothing more";
  EXPECT_EQ(Recorded(), "web");
}

// ---- creation ----

TEST_F(StacksTest, CreationSendsTheChosenFormulaAndRecordsTheStack) {
  // An undefined choice is sent as the buildpack formula, so the first two bodies differ only in
  // the name. Dockerfile is type 0, and a zero type is left out of the body, which makes its
  // formula an empty object.
  const struct {
    stacks::Formula choice;
    const char* name;
    const char* body;
  } cases[] = {
      {stacks::UndefinedFormulaType, "one", R"({"formula":{"type":1},"name":"one"})"},
      {stacks::FormulaBuildpack, "two", R"({"formula":{"type":1},"name":"two"})"},
      {stacks::FormulaDockerfile, "three", R"({"formula":{},"name":"three"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& m = Make();
    auto created = m.CreateUI(ctx_, "", c.name, c.choice);
    ASSERT_TRUE(created.ok()) << created.error().message();
    EXPECT_EQ(Body("createStack"), std::string(c.body) + "\n");
    // The id in the request path equals the id of the created stack: the client makes it from its
    // random source and sends it along, and the server does not choose it.
    EXPECT_EQ(Calls("createStack").back().path_params["id"], created->ID);
    EXPECT_EQ(Out(), fmt::format("Stack {} added to environment demo\n", c.name));
    EXPECT_EQ(Recorded(), c.name);
  }

  // Without a name the body has none; the server decides.
  api_.Answer("createStack", fake::Reply::Json(201, R"({"id":"n","name":"named-by-server"})"));
  auto& n = Make();
  auto unnamed = n.CreateUI(ctx_, "", "", stacks::UndefinedFormulaType);
  ASSERT_TRUE(unnamed.ok());
  EXPECT_EQ(Body("createStack"), R"({"formula":{"type":1}})"
                                 "\n");
  // The recorded name comes from the server's reply, as the request had none to record.
  EXPECT_EQ(Recorded(), "named-by-server");
}

TEST_F(StacksTest, CreationRefusals) {
  auto& m = Make();
  // The platform's own 422: a bad name.
  auto bad = m.CreateUI(ctx_, "", "Not Valid", stacks::UndefinedFormulaType);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "a stack name is 1 to 63 lower-case letters, digits and dashes");
  // The percent signs show that a server message is used as plain text. Put through a format
  // string, "%s" and "%d" would be replaced or read arguments that are not there.
  api_.Answer("createStack", fake::Reply::Json(422, R"({"code":422,"message":"100%s bad %d"})"));
  auto pct = m.CreateUI(ctx_, "", "x", stacks::UndefinedFormulaType);
  ASSERT_FALSE(pct.ok());
  EXPECT_EQ(pct.error().message(), "100%s bad %d");
  // A conflict is the server's message too, as a plain error.
  api_.Answer("createStack", fake::Reply::Json(409, R"({"code":409,"message":"taken 100%s"})"));
  auto taken = m.CreateUI(ctx_, "", "x", stacks::UndefinedFormulaType);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().message(), "taken 100%s");
  // CreateUI keeps the message of the conflict but drops its type, whereas PickUI below keeps the
  // type.
  EXPECT_FALSE(taken.error().Is<ops::CreateStackConflict>());
  // Three creations have failed by now, and none of them may have printed a confirmation or
  // recorded a stack.
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(Recorded(), "");
  // The picker's creation of "app" in an environment without stacks hands
  // the conflict on typed.
  auto picked = m.PickUI(ctx_, "");
  // The scripted conflict is still in force, so the creation that the picker starts for an empty
  // environment runs into it too.
  ASSERT_FALSE(picked.ok());
  EXPECT_TRUE(picked.error().Is<ops::CreateStackConflict>()) << picked.error().message();

  api_.ClearCalls();
  // The second argument replaces the source of randomness with one that fails. The id is needed
  // before the request can be built, so the error comes back unchanged and nothing is sent.
  auto& r = Make("", [] { return errors::Result<std::string>(errors::New("no entropy")); });
  auto random = r.CreateUI(ctx_, "", "x", stacks::UndefinedFormulaType);
  ASSERT_FALSE(random.ok());
  EXPECT_EQ(random.error().message(), "no entropy");
  EXPECT_TRUE(Calls("createStack").empty());
}

// ---- changes and buildpack edits ----

models::Formula Buildpacks(std::string builder, std::optional<std::vector<std::string>> order,
                           int32_t type = 1) {
  // Order keeps "no list" apart from "empty list": without a value it is written as null, with an
  // empty vector as []. Both arguments are taken by value and moved on into the formula.
  return models::Formula{.Buildpacks = models::FormulaBuildpacks{.Builder = std::move(builder),
                                                                 .Order = std::move(order)},
                         .Type = type};
}

TEST_F(StacksTest, InsertPositionsSendTheEditedListAndPrintTheNewState) {
  // The list has two entries, so 0 to 2 are valid. Index 2 equals the length and appends, giving
  // a, b, P. Index 3 is one past that, and -1 is refused rather than counted from the end.
  const struct {
    int64_t index;
    const char* order;  // nullptr: refused, nothing sent
  } cases[] = {
      {0, R"(["P","a","b"])"}, {1, R"(["a","P","b"])"}, {2, R"(["a","b","P"])"}, {3, nullptr},
      {-1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    // A new platform state for each case starts the insert from a, b again. Without it the second
    // case would edit the P, a, b left by the first.
    state_ = std::make_unique<fake::PlatformState>();
    Seed("web", Buildpacks("bld", std::vector<std::string>{"a", "b"}));
    auto& m = Make();
    auto err = m.InsertBuildpackUI(ctx_, "", "web", c.index, "P");
    if (!c.order) {
      EXPECT_EQ(err.message(), "failed to insert buildpack, buildpack index out of range");
      EXPECT_TRUE(Calls("updateStack").empty());
      EXPECT_EQ(Out(), "");
      continue;
    }
    // An Error converts to true when it holds a failure, so ASSERT_FALSE means that the call
    // succeeded. The rest of the tests read the same way.
    ASSERT_FALSE(err) << err.message();
    // An edit sends the whole formula back, with builder and type, not just the changed list. The
    // release command is not part of the edit and goes out as null, which differs from the [] of
    // an empty command. Doubled braces are fmt's way to write a single one.
    EXPECT_EQ(
        Body("updateStack"),
        fmt::format(
            R"({{"formula":{{"buildpacks":{{"builder":"bld","order":{}}},"type":1}},"releaseCommand":null}})"
            "\n",
            c.order));
  }
  // The printout of the last success.
  state_ = std::make_unique<fake::PlatformState>();
  Seed("web", Buildpacks("bld", std::vector<std::string>{"a"}));
  auto& m = Make();
  // Index 1 on a list of one appends. The buildpack's name holds "%s" to show that it is printed
  // as text, both in the first line and in the list.
  ASSERT_FALSE(m.InsertBuildpackUI(ctx_, "", "web", 1, "heroku/%s"));
  EXPECT_EQ(Out(),
            "buildpack heroku/%s inserted at index 1\n"
            "New buildpacks configuration:\n"
            "\tBuilder: bld\n"
            "\tBuildpacks:\n"
            "\t [0] a\n"
            "\t [1] heroku/%s\n"
            "Changes will take effect on the next deployment\n");
}

TEST_F(StacksTest, InsertIntoAnEmptyListAndRemoveTheFirstOccurrence) {
  Seed("web", Buildpacks("", std::vector<std::string>{}));
  auto& m = Make();
  // On an empty list only index 0 is in range, since the highest index allowed equals the length,
  // here 0.
  EXPECT_EQ(m.InsertBuildpackUI(ctx_, "", "web", 1, "P").message(),
            "failed to insert buildpack, buildpack index out of range");
  ASSERT_FALSE(m.InsertBuildpackUI(ctx_, "", "web", 0, "P"));
  EXPECT_NE(Body("updateStack").find(R"("order":["P"])"), std::string::npos) << Body("updateStack");

  // The platform refuses a buildpack listed twice: a scripted stack, and
  // its update answered with the formula sent.
  api_.Answer("retrieveStacks", fake::Reply::Json(200, R"([{"id":"s","name":"web","formula":
      {"type":1,"buildpacks":{"builder":"b","order":["x","y","x"]}}}])"));
  // The confirmation is printed from the server's reply, not from the request. Echoing the
  // received formula lets the printout show the edited list; a fixed reply would show the same
  // list whatever was sent. A body that does not parse gives a null formula.
  api_.Answer("updateStack", [](const fake::APICall& c) {
    auto body = json::Parse(c.request.body);
    const json::Value* formula = body.ok() ? json::Field(*body, "formula") : nullptr;
    return fake::Reply::Json(200, R"({"id":"s","name":"web","formula":)" +
                                      (formula ? json::Write(*formula) : "null") + "}");
  });
  auto& r = Make();
  ASSERT_FALSE(r.RemoveBuildpackUI(ctx_, "", "web", "x"));
  // From x, y, x only the first x goes, leaving y, x. Removing all matches would leave y alone.
  EXPECT_NE(Body("updateStack").find(R"("order":["y","x"])"), std::string::npos)
      << Body("updateStack");
  EXPECT_EQ(Out(),
            "buildpack x removed\nNew buildpacks configuration:\n\tBuilder: b\n\tBuildpacks:\n"
            "\t [0] y\n\t [1] x\nChanges will take effect on the next deployment\n");
  // The successful removal above has already sent an update, so the calls are cleared before
  // checking that a missing buildpack sends none.
  api_.ClearCalls();
  EXPECT_EQ(r.RemoveBuildpackUI(ctx_, "", "web", "zzz").message(),
            "failed to remove buildpack, buildpack not found");
  EXPECT_TRUE(Calls("updateStack").empty());
}

TEST_F(StacksTest, SetBuilderOnAStackWithoutSettingsOrFormula) {
  Seed("web", models::Formula{.Type = 1});
  auto& m = Make();
  ASSERT_FALSE(m.SetBuildpacksBuilderUI(ctx_, "", "web", "heroku/builder:22"));
  // The stack had a formula but no buildpack settings, so these are created around the builder.
  // The order stays null, not [], and the printout shows that as "Autodetected".
  EXPECT_EQ(
      Body("updateStack"),
      R"({"formula":{"buildpacks":{"builder":"heroku/builder:22","order":null},"type":1},"releaseCommand":null})"
      "\n");
  EXPECT_EQ(Out(),
            "new builder heroku/builder:22 has been set\nNew buildpacks configuration:\n"
            "\tBuilder: heroku/builder:22\n\tBuildpacks: Autodetected\n"
            "Changes will take effect on the next deployment\n");

  // A header without any formula record starts from an empty one; a reply
  // without buildpack settings prints nothing.
  api_.Answer("retrieveStacks", fake::Reply::Json(200, R"([{"id":"s1","name":"bare"}])"));
  api_.Answer("updateStack", fake::Reply::Json(200, R"({"id":"s1","name":"bare"})"));
  auto& b = Make();
  ASSERT_FALSE(b.SetBuildpacksBuilderUI(ctx_, "", "bare", "B"));
  // There is no "type" key here, in contrast to the stack above: a formula started from nothing
  // keeps type 0, which is left out of the body.
  EXPECT_EQ(Body("updateStack"),
            R"({"formula":{"buildpacks":{"builder":"B","order":null}},"releaseCommand":null})"
            "\n");
  EXPECT_EQ(Out(), "");
}

TEST_F(StacksTest, EditsTheServerTookShowInLaterLookupsRefusedOnesDoNot) {
  Seed("web", Buildpacks("old", std::vector<std::string>{}));
  auto& m = Make();
  const auto env = envs_->list[0];
  ASSERT_FALSE(m.SetBuildpacksBuilderUI(ctx_, "", "web", "new"));
  auto after = m.FindName(ctx_, env, "web");
  ASSERT_TRUE(after.ok() && *after);
  // This lookup is answered from the cached list, so the successful edit has to have been written
  // back into the cached header.
  EXPECT_EQ((*after)->Formula->Buildpacks->Builder, "new");

  api_.Answer("updateStack", fake::Reply::Json(409, R"({"code":409,"message":"busy"})"));
  // The edit has to be made on a copy of the cached header. Changing it in place before sending
  // would leave "refused" in the cache although the server said no.
  auto refused = m.SetBuildpacksBuilder(ctx_, "", "web", "refused");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().Is<ops::UpdateStackConflict>());
  auto kept = m.FindName(ctx_, env, "web");
  EXPECT_EQ((*kept)->Formula->Buildpacks->Builder, "new");
  // One fetch serves the whole test. An edit updates the cached header and keeps the list, unlike
  // a creation, which drops the lists of all environments.
  EXPECT_EQ(Calls("retrieveStacks").size(), 1u);
}

TEST_F(StacksTest, UpdateSendsTheChangesAndPassesTypedErrors) {
  Seed("web");
  auto& m = Make();
  // Only the release command is set, so the body has no "formula" key and the stack's formula is
  // not touched by this request.
  ASSERT_FALSE(m.UpdateUI(
      ctx_, "", "web",
      models::StackChanges{.ReleaseCommand = std::vector<std::string>{"rails", "db:migrate"}}));
  EXPECT_EQ(Body("updateStack"), R"({"releaseCommand":["rails","db:migrate"]})"
                                 "\n");
  ASSERT_FALSE(m.UpdateUI(ctx_, "", "web",
                          models::StackChanges{.ReleaseCommand = std::vector<std::string>{}}));
  // An empty command is a value of its own and is sent as []. It must not be taken for "no
  // change".
  EXPECT_EQ(Body("updateStack"), R"({"releaseCommand":[]})"
                                 "\n");
  EXPECT_EQ(Out(), "");
  api_.Answer("updateStack", fake::Reply::Json(422, R"({"code":422,"message":"no"})"));
  auto err = m.UpdateUI(ctx_, "", "web", {});
  EXPECT_TRUE(err.Is<ops::UpdateStackUnprocessableEntity>()) << err.message();
  // A conflict of an update passes typed too; only the release command's
  // own operation makes it a Refusal.
  api_.Answer("updateStack", fake::Reply::Json(409, R"({"code":409,"message":"busy %d"})"));
  EXPECT_TRUE(m.UpdateUI(ctx_, "", "web", {}).Is<ops::UpdateStackConflict>());
}

TEST_F(StacksTest, SetReleaseCommandSendsTheWordsAndARefusalForAConflict) {
  Seed("web");
  auto& m = Make();
  ASSERT_FALSE(m.SetReleaseCommandUI(ctx_, "", "web", {"rails", "db:migrate"}));
  EXPECT_EQ(Body("updateStack"), R"({"releaseCommand":["rails","db:migrate"]})"
                                 "\n");
  ASSERT_FALSE(m.SetReleaseCommandUI(ctx_, "", "web", {}));
  EXPECT_EQ(Body("updateStack"), R"({"releaseCommand":[]})"
                                 "\n");
  api_.Answer("updateStack", fake::Reply::Json(409, R"({"code":409,"message":"busy %d"})"));
  // Only the conflict is turned into a Refusal, with the server's message kept word for word, "%d"
  // included. The 422 below keeps its operation's type.
  errors::Error busy = m.SetReleaseCommandUI(ctx_, "", "web", {"x"});
  EXPECT_TRUE(busy.Is<ostrelcommons::Refusal>()) << busy.message();
  EXPECT_EQ(busy.message(), "busy %d");
  api_.Answer("updateStack", fake::Reply::Json(422, R"({"code":422,"message":"bad"})"));
  EXPECT_TRUE(
      m.SetReleaseCommandUI(ctx_, "", "web", {"x"}).Is<ops::UpdateStackUnprocessableEntity>());
}

// ---- views ----

TEST_F(StacksTest, ListLinesWithSortedAttributes) {
  auto& e = Make();
  ASSERT_FALSE(e.ListUI(ctx_, "", true));
  EXPECT_EQ(Out(), "No stacks found, create your first stack with: tolv stacks create\n");

  api_.Answer("retrieveStacks", fake::Reply::Json(200, R"([
    {"id":"i1","name":"bare"},
    {"id":"i2","name":"rails","releaseCommand":["rails","db:migrate"],
     "formula":{"type":0,"buildpacks":{"builder":"x","order":[]}}},
    {"id":"i3","name":"bp\u001b[2J","formula":{"type":1,"buildpacks":{"builder":"b","order":["a","b","c"]}}},
    null])"));
  auto& m = Make();
  ASSERT_FALSE(m.ListUI(ctx_, "", false));
  // Attributes are sorted by name, and a stack without any shows empty brackets. An empty order
  // counts as "auto", while three entries give "3 user-defined". The escape character in the last
  // name is printed as the text \x1b so that it cannot act on the terminal, and the null entry
  // gives no line.
  EXPECT_EQ(Out(),
            "bare []\n"
            "rails [builder: x, buildpacks: auto, formula: Dockerfile, release-command: \"rails "
            "db:migrate\"]\n"
            "bp\\x1b[2J [builder: b, buildpacks: 3 user-defined, formula: Buildpack]\n");
  auto& i = Make();
  ASSERT_FALSE(i.ListUI(ctx_, "", true));
  EXPECT_NE(Out().find("bare [identifier: i1]\n"), std::string::npos) << Out();
  // With identifiers asked for, theirs is one more attribute and is sorted among the others,
  // between formula and release-command.
  EXPECT_NE(Out().find("formula: Dockerfile, identifier: i2, release-command:"), std::string::npos)
      << Out();

  // Light grey where standard output takes colour.
  auto& c = Make();
  io_->SetColor(true, false);
  ASSERT_FALSE(c.ListUI(ctx_, "", false));
  // The colour wraps the value with its quotes and is reset before the closing bracket, so the
  // name of the attribute and the brackets stay plain.
  EXPECT_NE(Out().find("release-command: \x1b[38;5;255m\"rails db:migrate\"\x1b[0m]"),
            std::string::npos)
      << Out();
}

TEST_F(StacksTest, InfoShowsATableAndTheBuildpackSettings) {
  api_.Answer("retrieveStacks", fake::Reply::Json(200, R"([
    {"id":"i1","name":"plain","formula":{}},
    {"id":"i2","name":"full","releaseCommand":["rails","db:migrate"],
     "formula":{"type":1,"buildpacks":{"builder":"bld","order":["a"]}}},
    {"id":"i3","name":"odd","formula":{"type":7}},
    {"id":"i4","name":"none"}])"));
  auto& m = Make();
  ASSERT_FALSE(m.InfoUI(ctx_, "", "plain"));
  // A stack without a release command has no row for it. The missing type reads as 0, dockerfile.
  // Both columns are as wide as their longest cell, here "Environment" and "dockerfile".
  EXPECT_EQ(Out(),
            "+-------------+------------+\n"
            "| Name        | plain      |\n"
            "| API ID      | i1         |\n"
            "| Environment | demo       |\n"
            "| Formula     | dockerfile |\n"
            "+-------------+------------+\n");
  // The output is cleared by hand because the same manager has to go on: a new one would fetch the
  // list again and spoil the count at the end.
  io_->ClearOutput();
  ASSERT_FALSE(m.InfoUI(ctx_, "", "full"));
  EXPECT_EQ(Out(),
            "+-----------------+--------------------+\n"
            "| Name            | full               |\n"
            "| API ID          | i2                 |\n"
            "| Environment     | demo               |\n"
            "| Release Command | \"rails db:migrate\" |\n"
            "| Formula         | buildpack          |\n"
            "+-----------------+--------------------+\n"
            "\tBuilder: bld\n\tBuildpacks:\n\t [0] a\n");
  // An unknown type, 7, and a missing formula both leave the Formula cell empty and are not
  // errors. The value column is four characters wide, the length of "demo".
  for (const char* name : {"odd", "none"}) {
    io_->ClearOutput();
    ASSERT_FALSE(m.InfoUI(ctx_, "", name));
    EXPECT_NE(Out().find("| Formula     |      |\n"), std::string::npos) << Out();
  }
  EXPECT_EQ(Calls("retrieveStacks").size(), 1u) << "no request beyond the resolution";
}

TEST_F(StacksTest, RestartAndDelete) {
  Seed("web");
  auto& m = Make();
  // The platform refuses a restart of a stack with nothing deployed.
  auto refused = m.RestartUI(ctx_, "", "web");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().Is<ops::RestartStackUnprocessableEntity>());
  // A restart has nothing to pass on but still sends an empty JSON object as its body.
  EXPECT_EQ(Body("restartStack"), "{}\n");
  api_.Answer("restartStack", fake::Reply::Json(201, R"({"id":"x","name":"renamed"})"));
  auto restarted = m.RestartUI(ctx_, "", "web");
  ASSERT_TRUE(restarted.ok());
  // The name printed is the one in the reply, "renamed", not the "web" that was asked for.
  EXPECT_EQ(Out(), "Stack renamed restart requested\n");

  Record("web");
  auto& no = Make("n\n");
  auto declined = no.DeleteUI(ctx_, "", false, "web");
  // Declining is reported as an error, so a caller can tell it from a deletion that was requested.
  // Nothing has been sent by then.
  EXPECT_TRUE(declined);
  EXPECT_NE(Out().find("Are you sure you want to destroy this stack and its services"),
            std::string::npos)
      << Out();
  EXPECT_TRUE(Calls("deleteStack").empty());

  auto& yes = Make("y\n");
  ASSERT_FALSE(yes.DeleteUI(ctx_, "", false, "web"));
  EXPECT_TRUE(Out().ends_with("Stack web deleting\n")) << Out();
  ASSERT_EQ(Calls("deleteStack").size(), 1u);
  EXPECT_EQ(Recorded(), "web") << "the record stays";

  Seed("api");
  // The input is empty, so any question would run into its end and fail. With force set the
  // deletion goes through, and its confirmation is the only output.
  auto& forced = Make("");
  ASSERT_FALSE(forced.DeleteUI(ctx_, "", true, "api"));
  EXPECT_EQ(Out(), "Stack api deleting\n");
}

// ---- configuration variables ----

TEST_F(StacksTest, ChangeBodiesTellAbsentFromEmptyValues) {
  const StackHeader web = Seed("web");
  auto& m = Make();
  // The three changes cover a value, an empty value and no value; only the last is written without
  // a "value" key. The tags apply to all three: "a" is given twice and the later one wins, so a is
  // "2", and "b" without an equals sign gets an empty value.
  ASSERT_FALSE(m.SetConfigVarsUI(
      ctx_, "", "web", {{"A", "1"}, {"EMPTY", ""}, {"GONE", std::nullopt}}, {"a=1", "b", "a=2"}));
  EXPECT_EQ(Calls("updateStackTaggedConfigVars")[0].path_params["stackId"], web.ID);
  EXPECT_EQ(Body("updateStackTaggedConfigVars"),
            R"({"changes":[{"key":"A","tags":{"a":"2","b":""},"value":"1"},)"
            R"({"key":"EMPTY","tags":{"a":"2","b":""},"value":""},)"
            R"({"key":"GONE","tags":{"a":"2","b":""}}]})"
            "\n");
  EXPECT_EQ(Out(), "3 configuration variables updated in stack\n");

  auto& e = Make();
  // No changes still make a request, with an empty list, and the count printed is 0.
  ASSERT_FALSE(e.SetConfigVarsUI(ctx_, "", "web", {}, {}));
  EXPECT_EQ(Body("updateStackTaggedConfigVars"), R"({"changes":[]})"
                                                 "\n");
  EXPECT_EQ(Out(), "0 configuration variables updated in stack\n");

  auto& s = Make();
  ASSERT_FALSE(s.SetConfigVarUI(ctx_, "", "web", "K", "v", {}));
  EXPECT_EQ(Body("updateStackTaggedConfigVars"), R"({"changes":[{"key":"K","value":"v"}]})"
                                                 "\n");
  EXPECT_EQ(Out(), "Configuration variable K updated in stack\n");

  // A change without a name has no "key"; the platform refuses it.
  auto& k = Make();
  auto keyless = k.SetConfigVarUI(ctx_, "", "web", "", "x", {});
  EXPECT_TRUE(keyless);
  EXPECT_EQ(Body("updateStackTaggedConfigVars"), R"({"changes":[{"value":"x"}]})"
                                                 "\n");
  EXPECT_EQ(Out(), "") << "no confirmation after a failure";
}

TEST_F(StacksTest, UnsetTakesEveryNameInOneRequest) {
  Seed("web");
  auto& m = Make();
  ASSERT_FALSE(m.SetConfigVarsUI(ctx_, "", "web", {{"A", "1"}, {"B", "2"}, {"C", "3"}}, {}));
  api_.ClearCalls();
  auto& u = Make();
  // B is named twice but sent once. The body lists the keys sorted, A then B, while the
  // confirmations keep the order given, B then A. A change with a key and no value is what unsets
  // a variable.
  ASSERT_FALSE(u.UnsetConfigVarsUI(ctx_, "", "web", {"B", "A", "B"}, {}));
  ASSERT_EQ(Calls("updateStackTaggedConfigVars").size(), 1u);
  EXPECT_EQ(Body("updateStackTaggedConfigVars"), R"({"changes":[{"key":"A"},{"key":"B"}]})"
                                                 "\n");
  EXPECT_EQ(Out(),
            "Configuration variable B unset/cleared from the stack\n"
            "Configuration variable A unset/cleared from the stack\n");
  auto& l = Make();
  auto vars = l.ShowConfigVarsUI(ctx_, "", "web");
  ASSERT_TRUE(vars.ok());
  // Reading the variables back shows that both were unset and that C, which was not named, is
  // still there.
  ASSERT_EQ(vars->Vars->size(), 1u);
  EXPECT_EQ((*vars->Vars)[0]->Key, "C");
}

TEST_F(StacksTest, ListingCountsAndTabulatesTheVariables) {
  Seed("web");
  auto& e = Make();
  ASSERT_TRUE(e.ShowConfigVarsUI(ctx_, "", "web").ok());
  // Without variables the table still has its header, but no closing line after it.
  EXPECT_EQ(Out(),
            "0 configuration variables found in the stack\n"
            "+------+------+-------+\n"
            "| NAME | TAGS | VALUE |\n"
            "+------+------+-------+\n");

  auto& one = Make();
  ASSERT_FALSE(one.SetConfigVarUI(ctx_, "", "web", "A", "x", {}));
  auto& l = Make();
  ASSERT_TRUE(l.ShowConfigVarsUI(ctx_, "", "web").ok());
  // A count of exactly 1 takes the singular "variable"; 0 above and 2 below take the plural.
  EXPECT_EQ(Out(),
            "1 configuration variable found in the stack\n"
            "+------+------+-------+\n"
            "| NAME | TAGS | VALUE |\n"
            "+------+------+-------+\n"
            "| A    |      | x     |\n"
            "+------+------+-------+\n");

  api_.Answer(
      "retrieveStackTaggedConfigVars",
      fake::Reply::Json(
          200, R"({"vars":[{"key":"K","tags":{"z":"1","a":"2"},"value":"v\u001b[2J"},null]})"));
  auto& t = Make();
  ASSERT_TRUE(t.ShowConfigVarsUI(ctx_, "", "web").ok());
  // The count is the length of the list in the reply, so the null entry is included: K and null
  // make 2.
  EXPECT_NE(Out().find("2 configuration variables found in the stack\n"), std::string::npos);
  // Tags are sorted by name, so a=2 comes before z=1, and an escape character in a value is shown
  // as text, as in the list of stacks.
  EXPECT_NE(Out().find("| K    | a=2,z=1 | v\\x1b[2J |\n"), std::string::npos) << Out();
}

// Whatever happens to a change, the values show nowhere but in the bodies:
// not in the output, not in an error, not in the debug dump.
TEST_F(StacksTest, ValuesNeverShowInOutputErrorsOrTheDebugDump) {
  Seed("web");
  const std::string secret = "S3CR3T-VALUE-1f2e";
  setenv("DEBUG", "1", 1);
  // The case without a reply goes to the platform itself and has to come first, since a scripted
  // answer stays in force for the cases after it.
  const struct {
    const char* name;
    const char* op;
    std::optional<fake::Reply> reply;
  } cases[] = {
      {"set", "updateStackTaggedConfigVars", std::nullopt},
      {"refused", "updateStackTaggedConfigVars",
       fake::Reply::Json(422, R"({"code":422,"message":"bad"})")},
      {"failed", "updateStackTaggedConfigVars",
       fake::Reply::Json(500, R"({"code":500,"message":"boom"})")},
      {"garbled", "updateStackTaggedConfigVars", fake::Reply::Json(200, "{not json")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reply) api_.Answer(c.op, *c.reply);
    auto& m = Make();
    auto err = m.SetConfigVarUI(ctx_, "", "web", "K", secret, {});
    const std::string shown = Out() + Err() + err.message();
    // This check gives the next one its meaning: with the dump off, the secret would be absent
    // from the error output for no good reason.
    EXPECT_NE(Err().find("PATCH /stacks/"), std::string::npos) << "the dump is on";
    // Output, dump and error text are searched as one string, so a leak in any of them fails the
    // case. That includes the error raised for a reply that is not JSON.
    EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
  }
  // The listing the user asks for shows it; its dump does not.
  api_.Answer("updateStackTaggedConfigVars",
              [this](const fake::APICall& c) { return state_->Handle(c); });
  auto& s = Make();
  ASSERT_FALSE(s.SetConfigVarUI(ctx_, "", "web", "K", secret, {}));
  auto& l = Make();
  ASSERT_TRUE(l.ShowConfigVarsUI(ctx_, "", "web").ok());
  EXPECT_NE(Out().find(secret), std::string::npos);
  EXPECT_NE(Err().find("GET /stacks/"), std::string::npos);
  // The reply to the listing carries the secret in its body, so the dump has to leave values out
  // of replies as well as out of requests.
  EXPECT_EQ(Err().find(secret), std::string::npos) << Err();
}

}  // namespace
