// The stacks group through the test build against the local platform (the
// standalone platform in this process), with piped input: the current
// stack and its record in corvalen.json, creation, changes, buildpacks,
// views and configuration variables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/platform_e2e.h"
#include "tests/e2e/runner.h"
#include "tests/fake/standalone.h"

namespace {

namespace stdfs = std::filesystem;

constexpr char kToken[] = "e2e-stacks-token";

// GoogleTest builds a new fixture for each test, so the platform state and corvalen.json last only
// within one test. There the commands build on each other, and their order matters.
class StacksE2E : public e2e::PlatformE2E {
 protected:
  StacksE2E() : PlatformE2E(kToken) {
    // The seeded environment is the current one.
    Workspace(R"({"environment":"demo"})");
    // Calls recorded while the fixture was being built are dropped, so a test that compares
    // operations or bodies sees only its own commands.
    platform_.api().ClearCalls();
  }

  // A timeout is recorded as a failure but the result is still returned. The exit code is left to
  // the caller, since many tests run commands that must fail.
  e2e::RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    auto res = r_.Run(args, input, std::chrono::seconds(30));
    EXPECT_FALSE(res.timed_out);
    return res;
  }
  // Runs a command that must succeed.
  std::string Ok(const std::vector<std::string>& args, const std::string& input = "") {
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function returning
    // a string can't do. The output comes back even after a failure.
    auto res = Run(args, input);
    EXPECT_EQ(res.exit_code, 0) << testing::PrintToString(args) << "\n" << res.out << res.err;
    return res.out;
  }
  void Workspace(const std::string& text) {
    // Opening the file truncates it, so a stack record already there is lost. The temporary stream
    // closes at the end of the statement, so the text is on disk before the next command starts.
    std::ofstream(stdfs::path(r_.workdir()) / "corvalen.json") << text;
  }
  std::string WorkspaceText() {
    std::ifstream in(stdfs::path(r_.workdir()) / "corvalen.json");
    std::stringstream s;
    // If the file does not exist nothing is copied and the result is an empty string, which fails
    // the caller's search instead of stopping the test here.
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> Bodies(const std::string& operation) {
    std::vector<std::string> out;
    // The raw bodies, in the order of the recorded calls and only since the last ClearCalls. Tests
    // compare them byte for byte, with the line feed that ends each one.
    for (const auto& c : platform_.api().Calls(operation)) out.push_back(c.request.body);
    return out;
  }
  std::string File(const std::string& name, const std::string& content) {
    const std::string path = (stdfs::path(r_.workdir()) / name).string();
    // Binary mode keeps line ends as given, which the CRLF env file in ConfigurationVariables
    // relies on.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
};

TEST_F(StacksE2E, AnEmptyEnvironmentGetsTheStackAppRecordedForTheDirectory) {
  auto res = Run({"stacks", "info"});
  ASSERT_EQ(res.exit_code, 0) << res.out << res.err;
  // rfind with position 0 can match only at the start, so comparing it with 0 means "begins with".
  // More output may follow the matched text.
  EXPECT_EQ(res.out.rfind("Stack app added to environment demo\n"
                          "Established as app, have fun :)\n",
                          0),
            0u)
      << res.out;
  // The name column is as wide as its longest entry, here Environment with 11 characters. Leaving
  // out the end of the row keeps the check free of the value column's width.
  EXPECT_NE(res.out.find("| Name        | app "), std::string::npos) << res.out;
  EXPECT_NE(res.out.find("| Formula     | buildpack "), std::string::npos) << res.out;
  EXPECT_NE(WorkspaceText().find(R"("stacksPaths": {)"), std::string::npos) << WorkspaceText();
  EXPECT_NE(WorkspaceText().find(R"(".": "app")"), std::string::npos) << WorkspaceText();
  EXPECT_EQ(Bodies("createStack"), std::vector<std::string>{R"({"formula":{"type":1},"name":"app"})"
                                                            "\n"});
  // The next command uses the record and asks nothing.
  platform_.api().ClearCalls();
  EXPECT_EQ(Ok({"stacks", "list"}), "app [formula: Buildpack]\n");
  // The exact list shows that no second createStack was sent: the stack came from the record.
  EXPECT_EQ(Operations(), (std::vector<std::string>{"retrieveEnvironments", "retrieveStacks"}));
}

TEST_F(StacksE2E, AStackOrEnvironmentTextThatNamesNothingIsAnError) {
  // Creating web also makes it the current stack, so a command that fell back to it for an unknown
  // name would show up below.
  Ok({"stacks", "create", "web"});
  platform_.api().ClearCalls();
  // Only the first element spells out its type: the loop deduces the element type from it, and the
  // bare braces after it take no part in that deduction.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"stacks", "info", "--stack", "nope"},
        {"stacks", "restart", "-s", "nope"},
        {"stacks", "delete", "-s", "nope", "-f"},
        {"stacks", "buildpacks", "set-builder", "-s", "nope", "b"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    auto res = Run(args);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err.rfind("Error: stack nope not found\n", 0), 0u) << res.err;
  }
  auto env = Run({"stacks", "list", "-e", "elsewhere"});
  EXPECT_EQ(env.exit_code, 1);
  EXPECT_EQ(env.err.rfind("Error: environment elsewhere not found\n", 0), 0u) << env.err;
  auto config = Run({"stacks", "config", "list", "-s", "nope"});
  EXPECT_EQ(config.err.rfind("Error: stack nope not found\n", 0), 0u) << config.err;
  // switch matches names only: an id is refused too.
  auto listed = Ok({"stacks", "list", "--show-identifiers"});
  // The prefix "identifier: " is 12 characters long and the id 36. web is the only stack, so the
  // first match is its id.
  const std::string web_id = listed.substr(listed.find("identifier: ") + 12, 36);
  auto by_id = Run({"stacks", "switch", "-s", web_id});
  EXPECT_EQ(by_id.err.rfind("Error: stack " + web_id + " not found\n", 0), 0u) << by_id.err;
  // The creation was cleared above, so lookups are all that may remain: no restart, delete or
  // update went out for a name that was not found.
  for (const auto& op : Operations()) {
    EXPECT_TRUE(op == "retrieveEnvironments" || op == "retrieveStacks") << op;
  }
}

TEST_F(StacksE2E, CreateSwitchListAndInfo) {
  EXPECT_EQ(Ok({"stacks", "create", "web", "-d"}), "Stack web added to environment demo\n");
  EXPECT_EQ(Ok({"stack", "create", "api"}), "Stack api added to environment demo\n");
  // The message names the stack being left. It is api because the latest create made that one
  // current.
  EXPECT_EQ(Ok({"stacks", "switch", "-s", "web"}), "Switching away from api\n");
  // The words after -- are joined with a space into one command, and it goes to web, the stack
  // just switched to.
  Ok({"stacks", "set-release-command", "--", "rails", "db:migrate"});
  EXPECT_EQ(Ok({"stacks", "ls"}),
            "web [formula: Dockerfile, release-command: \"rails db:migrate\"]\n"
            "api [formula: Buildpack]\n");
  const std::string listed = Ok({"stacks", "list", "--show-identifiers"});
  // The listing puts web before api, so the first identifier is web's.
  const std::string web_id = listed.substr(listed.find("identifier: ") + 12, 36);
  // Two columns: the longest name, and the id (the longest value).
  auto row = [](std::string name, std::string value) {
    // The parameters are copies, padded in place. 15 is the length of "Release Command"; resize
    // would also cut a longer text.
    name.resize(15, ' ');
    value.resize(36, ' ');
    return "| " + name + " | " + value + " |\n";
  };
  // Each dash run is the column width plus a space on either side: 15 + 2 and 36 + 2.
  const std::string rule = "+" + std::string(17, '-') + "+" + std::string(38, '-') + "+\n";
  EXPECT_EQ(Ok({"stacks", "info"}), rule + row("Name", "web") + row("API ID", web_id) +
                                        row("Environment", "demo") +
                                        row("Release Command", "\"rails db:migrate\"") +
                                        row("Formula", "dockerfile") + rule);

  // Two formula flags, two names: refused before anything is sent.
  platform_.api().ClearCalls();
  auto both = Run({"stacks", "create", "x", "-d", "-b"});
  EXPECT_EQ(both.exit_code, 1);
  EXPECT_NE(both.err.find("can not be used with"), std::string::npos) << both.err;
  EXPECT_EQ(Run({"stacks", "create", "a", "b"}).exit_code, 1);
  auto taken = Run({"stacks", "create", "web"});
  EXPECT_EQ(taken.err.rfind("Error: a stack named web already exists in the environment\n", 0), 0u)
      << taken.err;
  // The error was matched at the very start of the stream, so the usage text comes after it.
  EXPECT_NE(taken.err.find("Usage:"), std::string::npos);
}

TEST_F(StacksE2E, UpdateAndBuildpackEdits) {
  Ok({"stacks", "create", "web"});
  EXPECT_EQ(Ok({"stacks", "buildpacks", "set-builder", "heroku/builder:22"}),
            "new builder heroku/builder:22 has been set\n"
            "New buildpacks configuration:\n"
            "\tBuilder: heroku/builder:22\n"
            "\tBuildpacks: Autodetected\n"
            "Changes will take effect on the next deployment\n");
  // The list is still empty, so index 0 equals its length: inserting at the end is allowed.
  Ok({"stacks", "buildpacks", "insert", "-i", "0", "-b", "heroku/ruby"});
  EXPECT_EQ(Ok({"stacks", "buildpacks", "insert", "--index", "0", "--buildpack", "heroku/nodejs"}),
            "buildpack heroku/nodejs inserted at index 0\n"
            "New buildpacks configuration:\n"
            "\tBuilder: heroku/builder:22\n"
            "\tBuildpacks:\n"
            "\t [0] heroku/nodejs\n"
            "\t [1] heroku/ruby\n"
            "Changes will take effect on the next deployment\n");
  // With two buildpacks the valid positions are 0 to 2, so 3 is the first one out of range.
  auto range = Run({"stacks", "buildpacks", "insert", "-i", "3", "-b", "x"});
  EXPECT_EQ(range.err.rfind("Error: failed to insert buildpack, buildpack index out of range\n", 0),
            0u)
      << range.err;
  // Position 2 is valid for a list of two, so only the repeated name can cause this error.
  auto twice = Run({"stacks", "buildpacks", "insert", "-i", "2", "-b", "heroku/ruby"});
  EXPECT_EQ(twice.err.rfind("Error: buildpack heroku/ruby is listed twice\n", 0), 0u) << twice.err;
  Ok({"stacks", "buildpacks", "rm", "-b", "heroku/nodejs"});
  auto missing = Run({"stacks", "buildpacks", "remove", "-b", "heroku/nodejs"});
  EXPECT_EQ(missing.err.rfind("Error: failed to remove buildpack, buildpack not found\n", 0), 0u);

  // The formula type changes, the buildpack settings stay.
  platform_.api().ClearCalls();
  // Without a setting to change, update succeeds, prints nothing and sends no updateStack.
  EXPECT_EQ(Ok({"stacks", "update", "-s", "web"}), "");
  EXPECT_TRUE(Bodies("updateStack").empty());
  Ok({"stacks", "update", "-s", "web", "--formula", "dockerfile"});
  // The builder and the remaining buildpack are sent again with the new formula. Dockerfile
  // travels as a formula without a type member, where creating a buildpack stack sent type 1.
  EXPECT_EQ(
      Bodies("updateStack"),
      std::vector<std::string>{
          R"({"formula":{"buildpacks":{"builder":"heroku/builder:22","order":["heroku/ruby"]}},"releaseCommand":null})"
          "\n"});
  EXPECT_EQ(Ok({"stacks", "list"}),
            "web [builder: heroku/builder:22, buildpacks: 1 user-defined, formula: Dockerfile]\n");
  // Formula names are case-sensitive: dockerfile was accepted above, though the listing prints it
  // as Dockerfile.
  auto bad = Run({"stacks", "update", "--formula", "Dockerfile"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.err.find("Error: Dockerfile is not a valid formula name, accepted formulas: "),
            std::string::npos)
      << bad.err;
}

TEST_F(StacksE2E, RestartAndDelete) {
  Ok({"stacks", "create", "web"});
  // The platform restarts only a stack with something deployed.
  auto restart = Run({"stacks", "restart"});
  EXPECT_EQ(restart.exit_code, 1);
  EXPECT_NE(restart.err.find("stack web has nothing deployed to restart"), std::string::npos)
      << restart.err;

  // The answer to the prompt is piped in. Declining counts as a failure, exit 1, and the listing
  // below proves the stack is still there.
  auto declined = Run({"stacks", "delete"}, "n\n");
  EXPECT_EQ(declined.exit_code, 1);
  EXPECT_NE(declined.out.find("Are you sure you want to destroy this stack and its services"),
            std::string::npos)
      << declined.out;
  EXPECT_EQ(Ok({"stacks", "list"}), "web [formula: Buildpack]\n");
  EXPECT_NE(Ok({"stacks", "delete"}, "y\n").find("Stack web deleting\n"), std::string::npos);
  EXPECT_EQ(Ok({"stacks", "list"}),
            "No stacks found, create your first stack with: tolv stacks create\n");
}

TEST_F(StacksE2E, ConfigurationVariables) {
  Ok({"stacks", "create", "web"});
  platform_.api().ClearCalls();
  // The argument splits at its first equals sign: A=b=c gives the key A and the value b=c.
  EXPECT_EQ(Ok({"stacks", "config", "set", "A=b=c", "--tag", "t=1"}),
            "Configuration variable A updated in stack\n");
  // Run instead of Ok, because the warning is on the error stream, which Ok does not return.
  auto empty = Run({"stacks", "config", "set", "E="});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_NE(empty.err.find("WARN: An empty value is not the same as unsetting or clearing the "
                           "value, see: tolv help config unset"),
            std::string::npos)
      << empty.err;
  // With --stdin the value - stands for the input, which is kept whole with its last line feed.
  Ok({"stacks", "config", "set", "--stdin", "S=-"}, "multi\nline\n");
  // A JSON null still counts as an update, but it is sent as a key without a value, the same form
  // unset uses.
  EXPECT_EQ(Ok({"stacks", "config", "import", "--json-file=-"}, R"({"J":"1","K":null})"),
            "2 configuration variables updated in stack\n");
  // The file covers an export prefix, CRLF line ends and a trailing comment, none of which reach
  // the values. Double quotes expand ${D1}, giving "x y"; single quotes keep $D1 as it stands.
  const std::string env = File("app.env", "export D1=x\r\nD2=\"${D1} y\" # c\r\nD3='$D1'\r\n");
  EXPECT_EQ(Ok({"stacks", "config", "import", "--env-file", env}),
            "3 configuration variables updated in stack\n");
  // One request for each command, in order. E carries an empty value while K has no value member,
  // which keeps setting to empty apart from unsetting.
  EXPECT_EQ(
      Bodies("updateStackTaggedConfigVars"),
      (std::vector<std::string>{
          R"({"changes":[{"key":"A","tags":{"t":"1"},"value":"b=c"}]})"
          "\n",
          R"({"changes":[{"key":"E","value":""}]})"
          "\n",
          R"({"changes":[{"key":"S","value":"multi\nline\n"}]})"
          "\n",
          R"({"changes":[{"key":"J","value":"1"},{"key":"K"}]})"
          "\n",
          R"({"changes":[{"key":"D1","value":"x"},{"key":"D2","value":"x y"},{"key":"D3","value":"$D1"}]})"
          "\n"}));

  EXPECT_EQ(Ok({"stacks", "config", "unset", "D1", "D3"}),
            "Configuration variable D1 unset/cleared from the stack\n"
            "Configuration variable D3 unset/cleared from the stack\n");
  EXPECT_EQ(Bodies("updateStackTaggedConfigVars").back(),
            R"({"changes":[{"key":"D1"},{"key":"D3"}]})"
            "\n");
  // A cell is one line: the value's line feeds show escaped.
  EXPECT_EQ(Ok({"stacks", "config", "ls"}),
            "5 configuration variables found in the stack\n"
            "+------+------+-------------------+\n"
            "| NAME | TAGS | VALUE             |\n"
            "+------+------+-------------------+\n"
            "| A    | t=1  | b=c               |\n"
            "| E    |      |                   |\n"
            "| S    |      | multi\\x0aline\\x0a |\n"
            "| J    |      | 1                 |\n"
            "| D2   |      | x y               |\n"
            "+------+------+-------------------+\n");

  // An assignment given where a name belongs is refused with its value masked, so hunter2 is not
  // repeated in the message.
  auto invalid = Run({"stacks", "config", "import", "A=hunter2"});
  EXPECT_EQ(invalid.exit_code, 1);
  EXPECT_EQ(invalid.err.rfind("Error: 'A=[masked]' is not a valid variable name, to assign "
                              "'[masked]' to the env variable 'A' see: tolv help config set\n",
                              0),
            0u)
      << invalid.err;
  auto help = Run({"stacks", "config", "import"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--env-file"), std::string::npos);
}

TEST_F(StacksE2E, ValuesShowNowhereButInTheListingEvenInTheDebugDump) {
  Ok({"stacks", "create", "web"});
  r_.SetEnv("DEBUG", "1");
  const std::string secret = "V4LU3-9e8d";
  // The second line is no assignment and holds the secret too, so a message about it must not
  // quote it.
  const std::string env = File("s.env", "X=" + secret + "\nbroken " + secret + "\n");
  const std::vector<std::vector<std::string>> lines = {
      {"stacks", "config", "set", "X=" + secret},
      {"stacks", "config", "import", "--json-file=-"},
      {"stacks", "config", "import", "--env-file", env},
      {"stacks", "config", "import", "X=" + secret},
      {"stacks", "config", "set", "=" + secret},
  };
  for (const auto& args : lines) {
    SCOPED_TRACE(testing::PrintToString(args));
    // Every command gets the JSON as input, for the sake of the one with --json-file=-. Exit codes
    // are not checked, since some of these lines are malformed.
    auto res = Run(args, R"({"X":")" + secret + "\"}");
    EXPECT_EQ((res.out + res.err).find(secret), std::string::npos) << res.out << res.err;
  }
  auto list = Run({"stacks", "config", "list"});
  // Proves that the dump was written; without this, finding no secret in the error stream would
  // mean nothing.
  EXPECT_NE(list.err.find("GET /stacks/"), std::string::npos) << "the dump is on";
  EXPECT_NE(list.out.find(secret), std::string::npos) << list.out;
  EXPECT_EQ(list.err.find(secret), std::string::npos) << list.err;
}

}  // namespace
