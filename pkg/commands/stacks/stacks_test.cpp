// The stacks group driven through a root command, with the real manager
// against the local platform: what each command line sends, and what
// reaches the user.
#include "pkg/commands/stacks/stacks.h"

#include <fstream>

#include "platform/logging/plain.h"
#include "tests/support/group_run.h"
#include "tests/support/stacks_fixture.h"

namespace {

using namespace stackstesting;  // NOLINT: the fixture's names

// Runs whole command lines against the group and keeps what came of each. Seeding, the recorded
// stack, the call log and the prepared answers come from StacksFixture.
class StacksCommandsTest : public StacksFixture {
 protected:
  struct Outcome {
    errors::Error err;
    std::string out, err_text;
    // Looks at the error stream only, so help printed to standard output does not count as usage.
    bool usage() const { return err_text.find("Usage:") != std::string::npos; }
  };

  // The group on the manager's streams, so the outcome holds what both
  // wrote.
  Outcome Run(const cli::Args& args, const std::string& input = "") {
    // input is what the command finds on standard input, needed by --stdin, --json-file=- and
    // --env-file=-.
    auto& m = Make(input);
    // The logger lives in this stack frame, so it is installed for the run alone and cleared
    // before it goes out of scope. It writes to the error stream, which is how warnings end up in
    // err_text.
    logging::Plain logger(io_->Err());
    logging::SetStd(&logger);
    auto r = testsupport::RunGroup(
        stackscmd::NewRootCommand(ctx_, testsupport::Borrowed<stacks::Manager>(m)), args,
        io_.get());
    logging::SetStd(nullptr);
    return {r.err, r.out, r.err_text};
  }
  std::string File(const std::string& name, const std::string& content) {
    const std::string path = wd_ + "/" + name;
    // Binary mode keeps line ends such as \r\n byte for byte. The stream is a temporary, so the
    // file is flushed and closed before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
};

// Name of the call that carries config variable changes, used below both to look up requests and
// to prepare answers.
constexpr char kVars[] = "updateStackTaggedConfigVars";

// The group's name and its alias both have to print the help without an error.
TEST_F(StacksCommandsTest, GroupPrintsItsHelpWithTheChildrenInOrder) {
  for (const char* group : {"stacks", "stack"}) {
    Outcome r = Run({group});
    EXPECT_FALSE(r.err) << r.err.message();
    EXPECT_NE(r.out.find("Groups of services based in the same deployed source code"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("stacks, stack"), std::string::npos) << r.out;
  }
  // Help lists them by name; they are added in this order.
  std::shared_ptr<stacks::Manager> none;
  // No handler runs on this tree, so a null manager is enough.
  auto group = stackscmd::NewRootCommand(ctx_, none);
  std::vector<std::string> names;
  for (const auto* child : group->Commands()) names.push_back(child->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"list", "create", "switch", "restart", "delete",
                                             "set-release-command", "buildpacks", "info", "update",
                                             "config"}));
  std::vector<std::string> config_children, buildpacks;
  for (const auto* child : group->Commands()) {
    // The reference is bound before the filter, so for a child such as list it names buildpacks;
    // the continue below keeps that child's own commands out of it.
    auto& into = child->Name() == "config" ? config_children : buildpacks;
    if (child->Name() != "config" && child->Name() != "buildpacks") continue;
    for (const auto* c : child->Commands()) into.push_back(c->Name());
  }
  EXPECT_EQ(config_children, (std::vector<std::string>{"set", "list", "unset", "import"}));
  EXPECT_EQ(buildpacks, (std::vector<std::string>{"insert", "remove", "set-builder"}));
  // Neither printing the help nor building the tree may call the platform.
  EXPECT_TRUE(api_.Calls().empty());
  // An unknown word under config gives the group's help and no error, and that help shows the
  // scope flags with their descriptions.
  Outcome config = Run({"stacks", "config", "whatever"});
  EXPECT_FALSE(config.err);
  EXPECT_NE(config.out.find("--stack"), std::string::npos) << config.out;
  EXPECT_NE(config.out.find("stack id or name, otherwise current used from corvalen.json"),
            std::string::npos);
  EXPECT_NE(config.out.find("environment id or name, otherwise current used from corvalen.json"),
            std::string::npos);
}

// Each row compares the exact JSON sent. No flag and --buildpack both give type 1, while
// dockerfile is 0, which is left out of the body and leaves an empty formula object.
TEST_F(StacksCommandsTest, CreateSendsTheNameAndTheChosenFormula) {
  const struct {
    cli::Args args;
    const char* body;  // nullptr: refused before anything is sent
  } cases[] = {
      {{"stacks", "create", "one"}, R"({"formula":{"type":1},"name":"one"})"},
      {{"stacks", "create", "two", "-d"}, R"({"formula":{},"name":"two"})"},
      {{"stack", "create", "three", "--buildpack"}, R"({"formula":{"type":1},"name":"three"})"},
      {{"stacks", "create", "four", "--buildpack=false", "--dockerfile"},
       R"({"formula":{},"name":"four"})"},
      {{"stacks", "create", "five", "-e", Seeded::kEnvironmentID},
       R"({"formula":{"type":1},"name":"five"})"},
      {{"stacks", "create", "a", "b"}, nullptr},
      {{"stacks", "create", "x", "-d", "-b"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Cleared for each row, so the check that a refused row sent nothing does not see the calls of
    // earlier rows.
    api_.ClearCalls();
    Outcome r = Run(c.args);
    if (!c.body) {
      EXPECT_TRUE(r.err);
      EXPECT_TRUE(Calls("createStack").empty());
      continue;
    }
    ASSERT_FALSE(r.err) << r.err.message();
    // The request body ends in a line feed, which the table leaves out.
    EXPECT_EQ(Body("createStack"), std::string(c.body) + "\n");
    // args[2] is the name in each accepted row, wherever the flags stand after it. The environment
    // printed is demo with and without -e.
    EXPECT_EQ(r.out, "Stack " + c.args[2] + " added to environment demo\n");
  }
  // Without a name the body has none, and the platform refuses it.
  Outcome unnamed = Run({"stacks", "create"});
  // The request goes out all the same: an empty name drops the key from the body instead of
  // sending an empty string.
  EXPECT_EQ(Body("createStack"), R"({"formula":{"type":1}})"
                                 "\n");
  EXPECT_EQ(unnamed.err.message(), "a stack name is 1 to 63 lower-case letters, digits and dashes");
}

TEST_F(StacksCommandsTest, CreateConflictIsTheServersMessageThenTheUsage) {
  // The %s has to come back as it stands, which would go wrong if the server's message were ever
  // used as a format string.
  api_.Answer("createStack", fake::Reply::Json(409, R"({"code":409,"message":"taken 100%s"})"));
  Outcome r = Run({"stacks", "create", "web"});
  EXPECT_EQ(r.err.message(), "taken 100%s");
  // rfind from position 0 is a starts-with test: the error line has to come first, and the usage
  // may follow.
  EXPECT_EQ(r.err_text.rfind("Error: taken 100%s\n", 0), 0u) << r.err_text;
  EXPECT_TRUE(r.usage());
}

TEST_F(StacksCommandsTest, UpdateChangesOnlyTheFormulaType) {
  // The stack starts with a builder and an order, so that a change of type can be seen to keep
  // both.
  Seed("web", models::Formula{
                  .Buildpacks = models::FormulaBuildpacks{.Builder = "bld",
                                                          .Order = std::vector<std::string>{"a"}},
                  .Type = 1});
  Record("web");
  // Without --formula there is nothing to change, so the command succeeds silently and sends no
  // update.
  Outcome quiet = Run({"stacks", "update"});
  EXPECT_FALSE(quiet.err) << quiet.err.message();
  EXPECT_EQ(quiet.out, "");
  EXPECT_TRUE(Calls("updateStack").empty());
  EXPECT_EQ(Calls("retrieveStacks").size(), 1u) << "the stack is resolved all the same";

  Outcome docker = Run({"stacks", "update", "-s", "web", "--formula", "dockerfile"});
  EXPECT_FALSE(docker.err) << docker.err.message();
  // Going from type 1 to 0 makes the type vanish from the body, while builder and order are
  // carried over. releaseCommand is sent as null here, unlike the empty list that
  // set-release-command sends for no words.
  EXPECT_EQ(Body("updateStack"),
            R"({"formula":{"buildpacks":{"builder":"bld","order":["a"]}},"releaseCommand":null})"
            "\n");
  EXPECT_EQ(docker.out, "");

  // Names have to match exactly: an empty one, one in the wrong case and a shortened one are all
  // refused, with the rejected text at the start of the message.
  for (const char* bad : {"", "Dockerfile", "docker"}) {
    SCOPED_TRACE(bad);
    api_.ClearCalls();
    Outcome r = Run({"stacks", "update", "-f", bad});
    ASSERT_TRUE(r.err);
    const std::string prefix =
        std::string(bad) + " is not a valid formula name, accepted formulas: ";
    EXPECT_EQ(r.err.message().rfind(prefix, 0), 0u) << r.err.message();
    const std::string names = r.err.message().substr(prefix.size());
    // The order of the accepted names is left open, so both orders pass.
    EXPECT_TRUE(names == "dockerfile or buildpack" || names == "buildpack or dockerfile") << names;
    EXPECT_TRUE(Calls("updateStack").empty());
  }

  // A stack without any formula record gets one with just the type.
  api_.Answer("retrieveStacks", fake::Reply::Json(200, R"([{"id":"s1","name":"bare"}])"));
  // The stack s1 comes from the prepared lookup above and was not seeded, so the update gets a
  // prepared answer as well.
  api_.Answer("updateStack", fake::Reply::Json(200, R"({"id":"s1","name":"bare"})"));
  Outcome bare = Run({"stacks", "update", "-s", "bare", "--formula", "buildpack"});
  EXPECT_FALSE(bare.err) << bare.err.message();
  EXPECT_EQ(Body("updateStack"), R"({"formula":{"type":1},"releaseCommand":null})"
                                 "\n");
}

// Covers what is sent, which stack it goes to and how two kinds of failure are shown.
TEST_F(StacksCommandsTest, SetReleaseCommandSendsTheWordsAfterTheDashes) {
  const StackHeader app = Seed("app");
  const StackHeader web = Seed("web");
  // web becomes the current stack, the one used by command lines without -s before the dashes.
  Record("web");
  // No words send an empty list. In the last row -s comes after the dashes, so it is sent as a
  // word and the update still goes to web.
  const struct {
    cli::Args args;
    const char* body;
  } cases[] = {
      {{"stacks", "set-release-command"}, R"({"releaseCommand":[]})"},
      {{"stacks", "set-release-command", "-s", "app", "--", "rails", "db:migrate"},
       R"({"releaseCommand":["rails","db:migrate"]})"},
      {{"stacks", "set-release-command", "--", "./run", "-s", "--flag"},
       R"({"releaseCommand":["./run","-s","--flag"]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Outcome r = Run(c.args);
    ASSERT_FALSE(r.err) << r.err.message();
    EXPECT_EQ(Body("updateStack"), std::string(c.body) + "\n");
    EXPECT_EQ(r.out, "");
  }
  auto updates = Calls("updateStack");
  // Nothing clears the calls between rows, so index n belongs to row n. This is an ASSERT because
  // indexing a shorter list would read out of bounds.
  ASSERT_EQ(updates.size(), 3u);
  EXPECT_EQ(updates[0].path_params["id"], web.ID);
  EXPECT_EQ(updates[1].path_params["id"], app.ID);
  EXPECT_EQ(updates[2].path_params["id"], web.ID);

  // The message must keep its %d, and a conflict here is shown without the usage because the
  // command silences it for a Refusal.
  api_.Answer("updateStack", fake::Reply::Json(409, R"({"code":409,"message":"busy %d"})"));
  Outcome busy = Run({"stacks", "set-release-command", "--", "x"});
  EXPECT_EQ(busy.err.message(), "busy %d");
  EXPECT_FALSE(busy.usage()) << busy.err_text;
  // Any other refusal stays typed, with the usage.
  api_.Answer("updateStack", fake::Reply::Json(422, R"({"code":422,"message":"bad"})"));
  Outcome bad = Run({"stacks", "set-release-command", "--", "x"});
  EXPECT_TRUE(bad.err.Is<ops::UpdateStackUnprocessableEntity>()) << bad.err.message();
  EXPECT_TRUE(bad.usage());
}

// switch looks stacks up by name: the id of an existing stack is reported as not found, while its
// name works.
TEST_F(StacksCommandsTest, SwitchByIDIsAnErrorAndListShowsIdentifiers) {
  const StackHeader web = Seed("web");
  Outcome by_id = Run({"stacks", "switch", "-s", web.ID});
  EXPECT_EQ(by_id.err.message(), "stack " + web.ID + " not found");
  Outcome by_name = Run({"stacks", "switch", "--stack", "web"});
  EXPECT_FALSE(by_name.err) << by_name.err.message();
  // A successful switch leaves the name, not the id, as the recorded stack.
  EXPECT_EQ(Recorded(), "web");
  Outcome extra = Run({"stacks", "switch", "web"});
  EXPECT_TRUE(extra.err) << "no arguments allowed";

  // ls drops the extra word, whereas switch above refuses one.
  Outcome list = Run({"stacks", "ls", "ignored", "--show-identifiers"});
  EXPECT_FALSE(list.err) << list.err.message();
  // The stack was seeded without a formula of its own and is listed as Dockerfile.
  EXPECT_EQ(list.out, "web [formula: Dockerfile, identifier: " + web.ID + "]\n");
}

TEST_F(StacksCommandsTest, BuildpacksCommands) {
  // Starts with no buildpacks at all; the steps below build on each other, so their order matters.
  Seed("web", models::Formula{.Buildpacks = models::FormulaBuildpacks{}, .Type = 1});
  Record("web");
  // insert needs --index besides --buildpack, and remove needs --buildpack. Without them the run
  // ends before an update is sent.
  Outcome missing = Run({"stacks", "buildpacks", "insert", "--buildpack", "x"});
  EXPECT_EQ(missing.err.message(), "required flag(s) \"index\" not set");
  Outcome no_ref = Run({"stacks", "buildpacks", "remove"});
  EXPECT_EQ(no_ref.err.message(), "required flag(s) \"buildpack\" not set");
  EXPECT_TRUE(Calls("updateStack").empty());

  // Index 0 is valid for an empty list, so the buildpack becomes entry [0].
  Outcome inserted = Run({"stacks", "buildpacks", "insert", "-i", "0", "-b", "heroku/nodejs"});
  EXPECT_FALSE(inserted.err) << inserted.err.message();
  EXPECT_EQ(inserted.out,
            "buildpack heroku/nodejs inserted at index 0\nNew buildpacks configuration:\n"
            "\tBuilder: \n\tBuildpacks:\n\t [0] heroku/nodejs\n"
            "Changes will take effect on the next deployment\n");
  // rm is another name for remove. With the last buildpack gone, the list prints as Autodetected.
  Outcome removed = Run({"stacks", "buildpacks", "rm", "--buildpack", "heroku/nodejs"});
  EXPECT_FALSE(removed.err) << removed.err.message();
  EXPECT_NE(removed.out.find("\tBuildpacks: Autodetected\n"), std::string::npos) << removed.out;
  Outcome builder = Run({"stacks", "buildpacks", "set-builder", "-s", "web", "b:1"});
  EXPECT_FALSE(builder.err) << builder.err.message();
  EXPECT_NE(Body("updateStack").find(R"("builder":"b:1")"), std::string::npos);

  // The platform refuses a buildpack listed twice as a conflict: the
  // message, then the usage.
  Outcome twice = Run({"stacks", "buildpacks", "insert", "-i", "0", "-b", "a"});
  // This insert has to succeed: it leaves a at index 0, which is what makes the next insert of a
  // at index 1 a duplicate.
  ASSERT_FALSE(twice.err);
  Outcome conflict = Run({"stacks", "buildpacks", "insert", "-i", "1", "-b", "a"});
  EXPECT_EQ(conflict.err.message(), "buildpack a is listed twice");
  EXPECT_TRUE(conflict.usage());
  // The refused insert changed nothing, so the list still holds one entry and index 5 lies past
  // its end.
  Outcome range = Run({"stacks", "buildpacks", "insert", "-i", "5", "-b", "z"});
  EXPECT_EQ(range.err.message(), "failed to insert buildpack, buildpack index out of range");

  // set-builder: conflict and refusal without the usage.
  for (int status : {409, 422}) {
    SCOPED_TRACE(status);
    // The %s must reach the user unexpanded. Both statuses drop the usage here, while insert
    // showed it for its conflict.
    api_.Answer("updateStack",
                fake::Reply::Json(status, R"({"code":1,"message":"no builder %s here"})"));
    Outcome r = Run({"stacks", "buildpacks", "set-builder", "x"});
    EXPECT_EQ(r.err.message(), "no builder %s here");
    EXPECT_FALSE(r.usage()) << r.err_text;
  }
  // insert and remove keep a refusal typed.
  Outcome refused = Run({"stacks", "buildpacks", "remove", "-b", "a"});
  EXPECT_TRUE(refused.err.Is<ops::UpdateStackUnprocessableEntity>()) << refused.err.message();
}

// ---- config ----

TEST_F(StacksCommandsTest, ConfigSetValuesAndWarnings) {
  // The final line feed is part of the file and has to arrive in the value, so nothing may trim
  // it.
  const std::string file = File("value.txt", "from file\n");
  // A file whose name ends in a line end, as --stdin --file reads it.
  const std::string odd = File("name\n", "odd");
  Seed("web");
  Record("web");
  // The key ends at the first =, so A=b=c gives the value b=c. A missing value and an empty one
  // both send an empty string with a warning. Only the value - reads standard input; with --stdin
  // and A=x the x is kept and a warning is given. A repeated tag keeps its last value, so a=1
  // followed by a=2 gives 2, and the tag b without a value becomes an empty string.
  const struct {
    cli::Args args;
    std::string input;
    const char* change;  // the one change sent
    const char* warning;
  } cases[] = {
      {{"set", "A=b=c"}, "", R"({"key":"A","value":"b=c"})", nullptr},
      {{"set", "A"}, "", R"({"key":"A","value":""})", "WARN: An empty value is not the same"},
      {{"set", "A="}, "", R"({"key":"A","value":""})", "WARN: An empty value is not the same"},
      {{"set", "--stdin", "A=-"}, "hi\n", R"({"key":"A","value":"hi\n"})", nullptr},
      {{"set", "--stdin", "A=x"},
       "ignored",
       R"({"key":"A","value":"x"})",
       "WARN: --stdin enabled but value is not stdin wildcard -"},
      {{"set", "--file", "A=" + file}, "", R"({"key":"A","value":"from file\n"})", nullptr},
      {{"set", "--stdin", "--file", "A=-"}, odd, R"({"key":"A","value":"odd"})", nullptr},
      {{"set", "--tag", "a=1", "--tag", "b", "--tag", "a=2", "K=v"},
       "",
       R"({"key":"K","tags":{"a":"2","b":""},"value":"v"})",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    cli::Args args = {"stacks", "config"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // With --stdin the input is the value itself; with --file added it is the path of the file to
    // read, used with its final line feed.
    Outcome r = Run(args, c.input);
    ASSERT_FALSE(r.err) << r.err.message();
    EXPECT_EQ(Body(kVars), std::string(R"({"changes":[)") + c.change + "]}\n");
    // Just the end of the line is compared, so the text before it is free.
    EXPECT_TRUE(r.out.ends_with(" updated in stack\n")) << r.out;
    if (c.warning) {
      EXPECT_NE(r.err_text.find(c.warning), std::string::npos) << r.err_text;
    } else {
      // A row without a warning must leave the error stream empty, so an unexpected warning fails
      // the test too.
      EXPECT_EQ(r.err_text, "");
    }
  }

  // set =x sends a change without a key; the platform refuses it.
  Outcome keyless = Run({"stacks", "config", "set", "=x"});
  // An empty key is dropped from the JSON, whereas the empty values in the table are sent as empty
  // strings.
  EXPECT_EQ(Body(kVars), R"({"changes":[{"value":"x"}]})"
                         "\n");
  EXPECT_TRUE(keyless.err);
  EXPECT_EQ(keyless.out, "");

  // Makes the last check of this test cover just the three failing commands below.
  api_.ClearCalls();
  Outcome no_file = Run({"stacks", "config", "set", "--file", "A=" + wd_ + "/missing"});
  // The start of the message is fixed; the reason after the colon is left open.
  EXPECT_EQ(no_file.err.message().rfind(
                "failed to read file " + wd_ + "/missing(activated by --file): ", 0),
            0u)
      << no_file.err.message();
  EXPECT_TRUE(Run({"stacks", "config", "set"}).err) << "exactly one argument";
  EXPECT_TRUE(Run({"stacks", "config", "set", "A=1", "B=2"}).err);
  EXPECT_TRUE(Calls(kVars).empty());
}

TEST_F(StacksCommandsTest, ConfigUnsetEveryNameAndList) {
  Seed("web");
  Record("web");
  // Three variables are set through the import command itself, which reads them from standard
  // input.
  ASSERT_FALSE(
      Run({"stacks", "config", "import", "--json-file=-"}, R"({"A":"1","B":"2","C":"3"})").err);
  // Leaves the import's own request out of the count below.
  api_.ClearCalls();
  Outcome unset = Run({"stacks", "config", "unset", "A", "C"});
  EXPECT_FALSE(unset.err) << unset.err.message();
  // Two names travel in one request, not two. A change with a key and no value is what clears a
  // variable.
  ASSERT_EQ(Calls(kVars).size(), 1u);
  EXPECT_EQ(Body(kVars), R"({"changes":[{"key":"A"},{"key":"C"}]})"
                         "\n");
  EXPECT_EQ(unset.out,
            "Configuration variable A unset/cleared from the stack\n"
            "Configuration variable C unset/cleared from the stack\n");
  EXPECT_TRUE(Run({"stacks", "config", "unset"}).err) << "at least one name";

  // The three names run the same listing. B is the one variable left, since A and C were unset
  // above.
  for (const char* alias : {"list", "ls", "info"}) {
    Outcome list = Run({"stacks", "config", alias, "-s", "web"});
    EXPECT_FALSE(list.err) << list.err.message();
    EXPECT_EQ(list.out,
              "1 configuration variable found in the stack\n"
              "+------+------+-------+\n"
              "| NAME | TAGS | VALUE |\n"
              "+------+------+-------+\n"
              "| B    |      | 2     |\n"
              "+------+------+-------+\n");
  }
}

TEST_F(StacksCommandsTest, ConfigImportSources) {
  Seed("web");
  Record("web");
  // The process environment outlives this test, so the variable is removed again at the end. The
  // other one is cleared because its row needs it to be absent from the shell.
  setenv("TOLV_IMPORT_SET", "from the shell", 1);
  unsetenv("TOLV_IMPORT_UNSET");
  // One file covers the export prefix, \r\n line ends, a quoted value that uses an earlier
  // variable and a trailing remark. A is 1, so B becomes 1 two.
  const std::string dotenv = File(".env", "export A=1\r\nB=\"$A two\" # note\r\n");
  // A row with a null body has to fail, except the first, which has no arguments. Where such a
  // failing row has a null error too, as for not json, the wording is not checked.
  const struct {
    cli::Args args;
    std::string input;
    const char* body;  // nullptr: nothing sent
    std::string out;
    const char* error;
  } cases[] = {
      {{}, "", nullptr, "", nullptr},
      {{"TOLV_IMPORT_SET", "TOLV_IMPORT_UNSET"},
       "",
       R"({"changes":[{"key":"TOLV_IMPORT_SET","value":"from the shell"},{"key":"TOLV_IMPORT_UNSET","value":""}]})",
       "2 configuration variables updated in stack\n",
       nullptr},
      {{"A=secret"},
       "",
       nullptr,
       "",
       "'A=[masked]' is not a valid variable name, to assign '[masked]' to the env variable 'A' "
       "see: tolv help config set"},
      {{"OK", "A=b=c"},
       "",
       nullptr,
       "",
       "'A=[masked]' is not a valid variable name, to assign '[masked]' to the env variable 'A' "
       "see: tolv help config set"},
      {{"--json-file=-"},
       R"({"A":"1","B":null})",
       R"({"changes":[{"key":"A","value":"1"},{"key":"B"}]})",
       "2 configuration variables updated in stack\n",
       nullptr},
      {{"--json-file=-"},
       "{}",
       R"({"changes":[]})",
       "0 configuration variables updated in stack\n",
       nullptr},
      {{"--json-file=-"},
       R"({"A":1})",
       nullptr,
       "",
       "cannot unmarshal number into field A of type string"},
      {{"--json-file=-"},
       R"(["A"])",
       nullptr,
       "",
       "cannot unmarshal array into an object of variables"},
      {{"--json-file=-"}, "not json", nullptr, "", nullptr},
      {{"--json-file=-", "--env-file", dotenv},
       R"({"J":"x"})",
       R"({"changes":[{"key":"J","value":"x"}]})",
       "1 configuration variables updated in stack\n",
       nullptr},
      {{"--env-file", dotenv},
       "",
       R"({"changes":[{"key":"A","value":"1"},{"key":"B","value":"1 two"}]})",
       "2 configuration variables updated in stack\n",
       nullptr},
      {{"--env-file=-"},
       "NO_SEPARATOR_SECRET\n",
       nullptr,
       "",
       "failed to parse env file: Can't separate key from value"},
  };
  // The rows fix some choices that are easy to upset. A name absent from the shell is sent with an
  // empty value, while a JSON null sends the key alone, as unset does. An empty JSON object still
  // makes a request, with no changes in it. When a JSON file and an env file are both given, the
  // JSON alone is used, so J is sent but not A or B.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    api_.ClearCalls();
    cli::Args args = {"stacks", "config", "import"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome r = Run(args, c.input);
    if (c.body) {
      ASSERT_FALSE(r.err) << r.err.message();
      EXPECT_EQ(Body(kVars), std::string(c.body) + "\n");
      EXPECT_EQ(r.out, c.out);
      continue;
    }
    // One bad entry stops the whole import: for OK followed by A=b=c, not even OK is sent.
    EXPECT_TRUE(Calls(kVars).empty());
    // Giving no source is not an error; the command explains itself on standard output instead.
    if (c.args.empty()) {
      EXPECT_FALSE(r.err);
      EXPECT_NE(r.out.find("You can use this command to import configuration variables"),
                std::string::npos)
          << r.out;
      continue;
    }
    ASSERT_TRUE(r.err);
    if (c.error) {
      EXPECT_EQ(r.err.message(), c.error);
    }
    // A value given by mistake must not be repeated in the error. The two rows that test this
    // spell the word in different cases and find is case-sensitive, hence two checks.
    EXPECT_EQ(r.err.message().find("secret"), std::string::npos);
    EXPECT_EQ(r.err.message().find("SECRET"), std::string::npos);
  }

  // A failed change prints no count line.
  api_.Answer(kVars, fake::Reply::Json(500, R"({"code":500,"message":"down"})"));
  // The input is valid, so the failure can come only from the 500 prepared above.
  Outcome failed = Run({"stacks", "config", "import", "--json-file=-"}, R"({"A":"1"})");
  EXPECT_TRUE(failed.err);
  EXPECT_EQ(failed.out, "");
  unsetenv("TOLV_IMPORT_SET");
}

}  // namespace
