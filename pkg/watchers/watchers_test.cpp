// The watchers manager against the local platform (the fake API answering
// from the platform's state over loopback), with scripted replies where a
// case needs what the platform never sends.
#include <gtest/gtest.h>

#include <regex>

#include "ostrel/client/operations/client.h"
#include "pkg/watchers/watchers_impl.h"
#include "tests/support/manager_session.h"

namespace {

namespace ops = ostrel::client::operations;
using fake::Seeded;

// Written out again instead of shared with parseLink, so a change of the wording there has to be
// made here as well.
constexpr char kBadLink[] =
    "invalid link, the format should be '<transport>:<recipient>' as in "
    "'mailto:somebody@example.com'";

// Runs the manager inside one session that holds the fake server, the streams and the
// environments. Replies scripted with Answer take the place of the platform's own for that
// operation.
class WatchersTest : public ::testing::Test {
 protected:
  // Every reply a test scripted was asked for.
  void TearDown() override { EXPECT_EQ(s_.api.Verify(), std::vector<std::string>{}); }
  // Builds a signed-in manager on new streams. A second call replaces the manager, so a reference
  // from the first must not be used after it.
  watchers::Watchers& Make(ostrelcommons::IDSource new_id = {}) {
    // Must come first, as the constructor call below dereferences s_.io.
    s_.Streams();
    manager_ =
        std::make_unique<watchers::Watchers>(*s_.io, s_.SignedInApi(), s_.envs, std::move(new_id));
    return *manager_;
  }
  // A list reply of watchers as JSON.
  static fake::Reply Listed(const std::string& items) { return fake::Reply::Json(200, items); }

  const context::Context ctx_ = context::Background();
  testsupport::Session s_;
  // Declared after s_, so the manager is destroyed before the session whose streams it refers to.
  std::unique_ptr<watchers::Watchers> manager_;
};

TEST(ParseLinkTest, SplitsAtTheFirstColonOnly) {
  const struct {
    const char* link;
    const char* transport;
    const char* destination;
  } cases[] = {
      {"mailto:ops@example.com", "mailto", "ops@example.com"},
      {"mailto:a:b", "mailto", "a:b"},
      {":x@example.com", "", "x@example.com"},
      {"mailto:", "mailto", ""},
      {":", "", ""},
      {"https://hooks.example.com/a?b=c", "https", "//hooks.example.com/a?b=c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    auto link = watchers::parseLink(c.link);
    ASSERT_TRUE(link.ok()) << link.error().message();
    EXPECT_EQ(link->transport, c.transport);
    EXPECT_EQ(link->destination, c.destination);
  }
  // The colon alone decides: ":" passes above with two empty sides, while a full address without
  // one fails here.
  for (const char* bad : {"", "mailto", "ops@example.com"}) {
    auto link = watchers::parseLink(bad);
    ASSERT_FALSE(link.ok()) << bad;
    EXPECT_EQ(link.error().message(), kBadLink);
  }
}

TEST(FindByNameTest, FirstExactMatchAndNoneForAnEmptyName) {
  // The unnamed entry in the middle is what gives the empty-name check its point, and the two
  // "ops" entries show that the first wins.
  const std::vector<watchers::WatcherHeader> list = {
      {.ID = "1", .Name = "ops"}, {.ID = "2", .Name = ""}, {.ID = "3", .Name = "ops"}};
  EXPECT_EQ(watchers::findByName(list, "ops")->ID, "1");
  EXPECT_FALSE(watchers::findByName(list, "OPS"));
  // Names are compared whole, without trimming or folding of case.
  EXPECT_FALSE(watchers::findByName(list, "ops "));
  EXPECT_FALSE(watchers::findByName(list, ""));
}

TEST_F(WatchersTest, CreateSendsTheSplitLinkInTheCurrentEnvironment) {
  auto& m = Make();
  auto created = m.CreateUI(ctx_, "ops", "mailto:ops@example.com");
  ASSERT_TRUE(created.ok()) << created.error().message();
  EXPECT_EQ(s_.Out(), "Watcher ops created\n");
  EXPECT_EQ(s_.Err(), "");
  // One entry means the environment was resolved exactly once for the whole creation.
  EXPECT_EQ(s_.envs->asked, std::vector<std::string>{"current"});

  auto calls = s_.Calls("createEnvironmentWatcher");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path_params["environmentId"], Seeded::kEnvironmentID);
  // Accepts only version 4 UUIDs: a 4 opens the third group, and one of 8, 9, a or b opens the
  // fourth.
  static const std::regex uuid(
      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(calls[0].path_params["id"], uuid)) << calls[0].path_params["id"];
  // The ID sent in the path is the one the created watcher carries, so it was chosen on the
  // client's side.
  EXPECT_EQ(created->ID, calls[0].path_params["id"]);
  EXPECT_EQ(calls[0].request.headers.Get("Authorization"),
            std::string("Bearer ") + testsupport::Session::kToken);
  EXPECT_EQ(calls[0].request.body,
            R"({"destination":"ops@example.com","name":"ops","transport":"mailto"})"
            "\n");

  // A destination with colons of its own travels whole; an empty side is
  // left to the server to judge.
  s_.api.Answer("createEnvironmentWatcher", fake::Reply::Json(200, R"({"id":"i","name":"w"})"));
  // The reply scripted above serves both creations that follow, so the platform's own rules on
  // names and transports play no part in them.
  ASSERT_TRUE(m.CreateUI(ctx_, "w", "mailto:a:b").ok());
  EXPECT_EQ(s_.api.LastCall().request.body,
            R"({"destination":"a:b","name":"w","transport":"mailto"})"
            "\n");
  // The empty transport is left out of the JSON altogether; it is not sent as "".
  ASSERT_TRUE(m.CreateUI(ctx_, "w", ":x@example.com").ok());
  EXPECT_EQ(s_.api.LastCall().request.body, R"({"destination":"x@example.com","name":"w"})"
                                            "\n");
}

TEST_F(WatchersTest, BadLinkFailsBeforeTheEnvironmentOrAnyRequest) {
  auto& m = Make();
  auto created = m.CreateUI(ctx_, "ops", "ops@example.com");
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().message(), kBadLink);
  // Both checks together show the order: the link is parsed before the environment is resolved and
  // before a request is made.
  EXPECT_TRUE(s_.envs->asked.empty());
  EXPECT_TRUE(s_.api.Calls().empty());
  EXPECT_EQ(s_.Out(), "");
}

TEST_F(WatchersTest, RefusalsAreTheServersMessageAsSent) {
  auto& m = Make();
  ASSERT_TRUE(m.CreateUI(ctx_, "ops", "mailto:ops@example.com").ok());
  // The platform's own: a taken name (409) and an unknown transport (422).
  auto taken = m.CreateUI(ctx_, "ops", "mailto:other@example.com");
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().message(), "a watcher named ops already exists");
  EXPECT_FALSE(taken.error().cause()) << "a plain error";
  // "sms" splits without trouble on the client, which keeps no list of transports, so the refusal
  // comes from the platform.
  auto unknown = m.CreateUI(ctx_, "pager", "sms:+15550100");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(),
            "transport \"sms\" is not one of mailto, https, http, slack");

  // The message is full of format marks. It has to come back unchanged, which would fail if it
  // were ever used as a format string.
  for (int status : {409, 422}) {
    s_.api.Answer("createEnvironmentWatcher",
                  fake::Reply::Json(status, R"({"code":1,"message":"100%s taken %d {} %"})"));
    auto pct = m.CreateUI(ctx_, "x", "mailto:x@example.com");
    ASSERT_FALSE(pct.ok());
    EXPECT_EQ(pct.error().message(), "100%s taken %d {} %") << status;
  }
  s_.api.Answer("createEnvironmentWatcher", fake::Reply::Json(500, R"({"message":"boom"})"));
  auto other = m.CreateUI(ctx_, "x", "mailto:x@example.com");
  ASSERT_FALSE(other.ok());
  // A 500 is neither of the two refusals that become plain messages, so its typed error can still
  // be found.
  EXPECT_NE(other.error().As<ops::CreateEnvironmentWatcherDefault>(), nullptr)
      << other.error().message();
}

TEST_F(WatchersTest, FailingRandomSourceOrEnvironmentSendsNothing) {
  // The environment resolves and the call begins before the source is asked, so this error arises
  // at the last step before the request.
  auto& m = Make([] { return errors::Result<std::string>(errors::New("no entropy")); });
  auto created = m.CreateUI(ctx_, "x", "mailto:x@example.com");
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().message(), "no entropy");

  s_.envs->current = "";
  // This manager has a working ID source, so the errors below can only come from the missing
  // environment.
  auto& n = Make();
  for (auto err : {n.CreateUI(ctx_, "x", "mailto:x@example.com").error(), n.ListUI(ctx_),
                   n.DeleteUI(ctx_, "x")}) {
    EXPECT_EQ(err.message(), "no current environment (the picker would ask)");
  }
  // The log is not cleared in between, so this covers the failed creation at the top as well as
  // the three operations.
  EXPECT_TRUE(s_.api.Calls().empty());
}

TEST_F(WatchersTest, ListShowsATableOfNamesAndLinksOrSaysThereAreNone) {
  auto& m = Make();
  ASSERT_TRUE(m.ListUI(ctx_).ok());
  EXPECT_EQ(s_.Out(), "No watchers found\n");
  EXPECT_EQ(s_.Calls("retrieveEnvironmentWatchers")[0].path_params["environmentId"],
            Seeded::kEnvironmentID);

  ASSERT_TRUE(m.CreateUI(ctx_, "ops", "mailto:ops@example.com").ok());
  ASSERT_TRUE(m.CreateUI(ctx_, "hook", "https://hooks.example.com/x").ok());
  // Removes the "created" messages, so the comparison below sees the table alone.
  s_.io->ClearOutput();
  ASSERT_TRUE(m.ListUI(ctx_).ok());
  // "ops" stays ahead of "hook" because rows keep the server's order. The table puts the headings
  // in capitals and sets the column width by the longest link.
  EXPECT_EQ(s_.Out(),
            "+------+-----------------------------+\n"
            "| NAME | LINK                        |\n"
            "+------+-----------------------------+\n"
            "| ops  | mailto:ops@example.com      |\n"
            "| hook | https://hooks.example.com/x |\n"
            "+------+-----------------------------+\n");
}

TEST_F(WatchersTest, ServerTextsShowEscaped) {
  s_.api.Answer("retrieveEnvironmentWatchers",
                Listed(R"([{"id":"1","name":"e\u001b[2Jvil","transport":"mailto",)"
                       R"("destination":"a\u0007@b"}, null])"));
  s_.api.Answer("deleteEnvironmentWatcher", fake::Reply::Json(200, ""));
  auto& m = Make();
  ASSERT_TRUE(m.ListUI(ctx_).ok());
  EXPECT_NE(s_.Out().find("| e\\x1b[2Jvil | mailto:a\\x07@b |"), std::string::npos) << s_.Out();
  // No raw escape character may appear anywhere in the output, in the table or around it.
  EXPECT_EQ(s_.Out().find('\x1b'), std::string::npos);
  // The argument holds the raw escape character, as the name in the decoded reply does. Matching
  // therefore works on unescaped text, and only the message printed afterwards is escaped.
  ASSERT_TRUE(m.DeleteUI(ctx_, "e\x1b[2Jvil").ok());
  EXPECT_NE(s_.Out().find("Watcher e\\x1b[2Jvil removed successfully\n"), std::string::npos);
}

TEST_F(WatchersTest, RemoveTakesTheFirstOfTheNameAndNamesWhatIsUnknown) {
  auto& m = Make();
  auto unknown = m.DeleteUI(ctx_, "ghost");
  EXPECT_EQ(unknown.message(), "unable to remove unknown watcher ghost");
  // The unknown name is found out from the listing, so no removal is sent.
  EXPECT_TRUE(s_.Calls("deleteEnvironmentWatcher").empty());

  ASSERT_TRUE(m.CreateUI(ctx_, "ops", "mailto:ops@example.com").ok());
  s_.io->ClearOutput();
  // Forgets the resolutions made by the failed removal and by the creation, so the check below
  // counts those of the next removal only.
  s_.envs->asked.clear();
  ASSERT_TRUE(m.DeleteUI(ctx_, "ops").ok());
  EXPECT_EQ(s_.Out(), "Watcher ops removed successfully\n");
  // The environment is resolved once, for the listing and the removal both:
  // a second resolution may pick another environment of the same name.
  EXPECT_EQ(s_.envs->asked, (std::vector<std::string>{"current"}));
  EXPECT_EQ(s_.Calls("deleteEnvironmentWatcher").back().path_params["environmentId"],
            s_.Calls("retrieveEnvironmentWatchers").back().path_params["environmentId"]);
  s_.io->ClearOutput();
  // Lists again on the platform itself, which shows that the watcher is really gone there.
  ASSERT_TRUE(m.ListUI(ctx_).ok());
  EXPECT_EQ(s_.Out(), "No watchers found\n");

  // Two of one name: the first in the server's order goes.
  s_.api.Answer("retrieveEnvironmentWatchers",
                Listed(R"([{"id":"w-1","name":"dup"},{"id":"w-2","name":"dup"}])"));
  s_.api.Answer("deleteEnvironmentWatcher", fake::Reply::Json(200, ""));
  ASSERT_TRUE(m.DeleteUI(ctx_, "dup").ok());
  // The ID in the last request's path tells which of the two watchers was chosen.
  EXPECT_EQ(s_.api.LastCall().path_params["id"], "w-1");

  // Every error of the removal passes up as it comes, the forbidden reply too.
  s_.api.Answer("deleteEnvironmentWatcher",
                fake::Reply::Json(403, R"({"code":403,"message":"not yours"})"));
  // The scripted list still answers, so "dup" is found again and the error can only come from the
  // removal request.
  auto denied = m.DeleteUI(ctx_, "dup");
  EXPECT_NE(denied.As<ops::DeleteEnvironmentWatcherForbidden>(), nullptr) << denied.message();
}

}  // namespace
