// The ignore cases against the container tool chain's own matcher (Go,
// from Debian's source package, built here offline). Skips when that
// source is not unpacked (scripts/oracles does it).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/ignore/clean.h"
#include "platform/ignore/match_test_support.h"
#include "platform/ignore/matcher.h"
#include "platform/json/json.h"
#include "tests/support/files.h"

namespace ignore {
namespace {

namespace fs = std::filesystem;

// An empty variable counts as unset, so callers get the fallback and not an empty path.
std::string Env(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

// Only a zero status counts as success; a shell that cannot be started also gives false.
bool Sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// The patterns as our reader hands them over, which is what both sides get.
std::vector<std::string> Cleaned(const std::vector<std::string>& patterns) {
  std::vector<std::string> out;
  for (auto& p : patterns) {
    std::string_view t = TrimSpace(p);
    // The '!' is set aside while the rest is trimmed and cleaned, then put back, as ParseLine
    // does. Unlike ParseLine, this drops no blank or '#' entries, so out keeps one entry per input
    // pattern.
    if (!t.empty() && t[0] == '!') {
      out.push_back("!" + CleanPattern(TrimSpace(t.substr(1))));
    } else {
      out.push_back(CleanPattern(t));
    }
  }
  return out;
}

// SetUp runs before each test, so each one gets its own freshly built oracle binary; Ask then runs
// that binary once for a whole batch of queries.
class OracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path src = fs::path(Env("TOLV_ORACLES", "/var/cache/tolv-oracles")) /
                   "golang-github-docker-docker-dev/usr/share/gocode/src/github.com/docker/docker/"
                   "pkg/fileutils";
    if (!fs::exists(src / "fileutils.go"))
      GTEST_SKIP() << "no matcher source at " << src << " (scripts/oracles)";
    fs::path build = Env("TOLV_BUILD_DIR", fs::temp_directory_path().string());
    work_ = build / "ignore-oracle";
    // The tree has to start empty, because copy_file fails when its target already exists.
    fs::remove_all(work_);
    fs::path gopath = work_ / "gopath";
    // In GOPATH mode Go finds a package under src by its import path, so the directories must
    // spell that path exactly.
    fs::path pkg = gopath / "src/github.com/docker/docker/pkg/fileutils";
    fs::create_directories(pkg);
    // Only what the matcher needs on this system; its tests stay out.
    for (const char* f : {"fileutils.go", "fileutils_unix.go"}) fs::copy_file(src / f, pkg / f);
    fs::path here = fs::path(Env("TOLV_SOURCE_DIR", ".")) / "platform/ignore/oracle";
    fs::create_directories(gopath / "src/github.com/sirupsen/logrus");
    fs::copy_file(here / "logrus/logrus.go", gopath / "src/github.com/sirupsen/logrus/logrus.go");
    fs::create_directories(gopath / "src/oracle");
    fs::copy_file(here / "main.go", gopath / "src/oracle/main.go");
    bin_ = work_ / "oracle";
    // Module mode and the proxy are off, so imports resolve from the gopath tree alone and nothing
    // is downloaded. An empty GOFLAGS masks the caller's own flags, and without cgo no C compiler
    // is needed. The build cache sits outside work_, so it survives the remove_all above and later
    // builds are quicker.
    std::string cmd = "cd '" + gopath.string() + "/src/oracle' && GO111MODULE=off GOPATH='" +
                      gopath.string() + "' GOCACHE='" + (build / "go-cache").string() +
                      "' GOPROXY=off GOFLAGS= CGO_ENABLED=0 go build -o '" + bin_.string() +
                      "' . 2>&1";
    // A fatal failure here keeps the test body from running without a binary.
    ASSERT_TRUE(Sh(cmd)) << cmd;
  }

  // The oracle's answers, one per query; null when they cannot be read.
  json::Value Ask(const std::vector<json::Value>& queries) {
    fs::path in = work_ / "in.json", out = work_ / "out.json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the shell opens it.
    std::ofstream(in) << json::Write(json::Value::Array(queries));
    // EXPECT is used because ASSERT macros need a function that returns void.
    EXPECT_TRUE(Sh("'" + bin_.string() + "' < '" + in.string() + "' > '" + out.string() + "'"));
    auto v = json::Parse(testsupport::ReadFile(out));
    EXPECT_TRUE(v.ok()) << v.error().message();
    return v.ok() ? *v : json::Value();
  }

  fs::path work_, bin_;
};

json::Value Query(const std::vector<std::string>& patterns, const std::string& path) {
  std::vector<json::Value> list;
  for (const auto& p : patterns) list.push_back(json::Value::String(p));
  return json::Value::Object(
      {{"patterns", json::Value::Array(std::move(list))}, {"path", json::Value::String(path)}});
}

std::string ErrorOf(const json::Value& answer) {
  const json::Value* e = json::Field(answer, "error");
  // The text for a missing member is not empty, so such an answer fails the check for "" in the
  // match cases.
  return e != nullptr ? e->text() : "<no error member>";
}

bool ExcludedOf(const json::Value& answer) {
  const json::Value* e = json::Field(answer, "excluded");
  return e != nullptr && e->boolean();
}

TEST_F(OracleTest, MatchCasesAgreeWhereTheRulesDo) {
  auto& cases = testing::MatchCases();
  std::vector<json::Value> queries;
  for (auto& c : cases) queries.push_back(Query(Cleaned(c.patterns), c.path));
  auto answered = Ask(queries);
  // The shape and the count are checked before the loop, which pairs answer i with case i.
  ASSERT_TRUE(answered.is_array());
  const auto& answers = answered.items();
  ASSERT_EQ(answers.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    auto& c = cases[i];
    const auto& a = answers[i];
    std::string what = (c.patterns.empty() ? std::string() : c.patterns[0]) + " on " + c.path;
    EXPECT_EQ(ErrorOf(a), "") << what;
    if (c.oracle_agrees) {
      EXPECT_EQ(ExcludedOf(a), c.excluded) << what;
    } else {
      // Where our rule is wider, the difference must really be there.
      EXPECT_NE(ExcludedOf(a), c.excluded) << what;
    }
  }
}

TEST_F(OracleTest, BadPatternsFailOnBothSides) {
  // These go in raw, without Cleaned. Taken as regular expressions, a(b lacks its ')', c++ repeats
  // a repetition, and x{2000} is above kMaxRepeat.
  const std::vector<std::string> bad = {"[abc", "[]", "[a-]", "a(b", "c++", "x{2000}", "!"};
  std::vector<json::Value> queries;
  for (auto& p : bad) queries.push_back(Query({p}, "x"));
  auto answered = Ask(queries);
  const auto& answers = answered.items();
  ASSERT_EQ(answers.size(), bad.size());
  for (size_t i = 0; i < bad.size(); ++i) {
    EXPECT_NE(ErrorOf(answers[i]), "") << bad[i];
    auto ours = PatternMatcher::New({bad[i]});
    EXPECT_FALSE(ours.ok()) << bad[i];
    // Where the other side fails while compiling, the texts agree.
    std::string theirs = ErrorOf(answers[i]);
    // rfind from position 0 is a prefix test. For other messages it is enough that both sides
    // fail.
    if (theirs == "syntax error in pattern" || theirs.rfind("illegal", 0) == 0) {
      EXPECT_EQ(ours.error().message(), theirs) << bad[i];
    }
  }
}

}  // namespace
}  // namespace ignore
