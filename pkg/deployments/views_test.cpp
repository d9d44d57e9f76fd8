// The views of a stack's deployments in the process, over the local
// platform: the list, a deployment shown by id, version or the version's
// title, its stored build log (and a storage page that is no log), and a
// deployment still building, followed until it completes.
#include <fmt/format.h>
#include <time.h>

#include "pkg/deployments/manager_fixture.h"

namespace deployments::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kSecret[] = "SECRETSIG";

class ViewsTest : public ManagerFixture {
 public:
  explicit ViewsTest(std::chrono::milliseconds status_delay = 0ms) : ManagerFixture(status_delay) {}

  // A stack "app" recorded for the tree, with completed deployments v1 to
  // vN; the stack's id.
  std::string Deployed(int n) {
    RecordStack("app");
    const std::string stack = Stack("app", models::Formula{.Type = 1});
    for (int i = 0; i < n; ++i) Complete(stack, UploadedDeployment(stack));
    return stack;
  }
};

TEST_F(ViewsTest, AStackWithoutDeploymentsSaysSo) {
  RecordStack("app");
  Stack("app");
  Make();
  EXPECT_FALSE(manager_->ListUI(ctx_, "", "", false));
  EXPECT_EQ(Err(), "No deployments found\n\n");
  EXPECT_EQ(Out(), "");
}

TEST_F(ViewsTest, TheListShowsEachDeploymentNewestFirst) {
  Deployed(2);
  // Ages on the manager's clock.
  MoveClock(std::chrono::minutes(3));
  Make();
  s_.api.ClearCalls();
  ASSERT_FALSE(manager_->ListUI(ctx_, "", "", true)) << Err();
  const std::string out = Out();
  const size_t v2 = out.find("v2 - "), v1 = out.find("v1 - ");
  ASSERT_NE(v2, std::string::npos) << out;
  ASSERT_NE(v1, std::string::npos) << out;
  EXPECT_LT(v2, v1);
  EXPECT_THAT(out, HasSubstr("DEPLOYED"));
  EXPECT_THAT(out, HasSubstr("Build Log"));
  EXPECT_THAT(out, HasSubstr("3 minutes ago")) << out;
  auto lists = Calls("retrieveStackDeployments");
  ASSERT_EQ(lists.size(), 1u);
  // The identifiers, as asked.
  auto p = With<ops::RetrieveStackDeploymentsParams>();
  p.StackID = lists[0].path_params.at("stackId");
  auto all = seeder_->Operations->RetrieveStackDeployments(&p, Auth());
  ASSERT_TRUE(all.ok());
  for (const auto& d : all->Payload) EXPECT_THAT(out, HasSubstr(d->ID));
}

// By id, by version, or by the title the list prints; not by another
// spelling of that title.
TEST_F(ViewsTest, ShowTakesTheVersionAsTheListPrintsIt) {
  Deployed(1);
  for (const char* asked : {"v1", "1"}) {
    SCOPED_TRACE(asked);
    Make();
    ASSERT_FALSE(manager_->ShowUI(ctx_, "", "", asked)) << Err();
    EXPECT_THAT(Out(), HasSubstr("v1 - "));
    EXPECT_THAT(Out(), HasSubstr("--- Start of Logs ---"));
  }
  for (const std::string unknown : {"9", "v9", "v01", "v+1", "v", "V1"}) {
    SCOPED_TRACE(unknown);
    Make();
    EXPECT_EQ(manager_->ShowUI(ctx_, "", "", unknown).message(),
              "deployment " + unknown + " not found");
    EXPECT_EQ(Out(), "");
  }
}

// A completed deployment's log comes from the storage, between its marks;
// the latest is said to be the latest.
TEST_F(ViewsTest, ShowPrintsTheStoredBuildLog) {
  Deployed(2);
  Make();
  ASSERT_FALSE(manager_->ShowUI(ctx_, "", "", "1")) << Err();
  const std::string out = Out();
  const size_t start = out.find("--- Start of Logs ---"), end = out.find("--- End of Logs ---");
  ASSERT_NE(start, std::string::npos) << out;
  ASSERT_NE(end, std::string::npos) << out;
  const std::string log = out.substr(start, end - start);
  EXPECT_THAT(log, HasSubstr("building v1 from the stored source\n"));
  EXPECT_THAT(log, HasSubstr("v1 is running\n"));
  EXPECT_THAT(out.substr(end), HasSubstr("Is Latest Deployment"));
  EXPECT_THAT(out.substr(end), HasSubstr("no"));
  for (const auto& r : StorageRequests()) EXPECT_FALSE(r.headers.Has("Authorization"));

  Make();
  ASSERT_FALSE(manager_->ShowUI(ctx_, "", "", "2")) << Err();
  EXPECT_THAT(Out().substr(Out().find("Is Latest Deployment")), HasSubstr("yes"));
}

// A storage page that is no log fails the view before any of it is
// printed as log, and its signed address stays out of every text.
TEST_F(ViewsTest, ShowFailsOnABuildLogPage) {
  Deployed(1);
  fake::Server storage;
  storage.Handle("GET", "/log", [](const fake::RecordedRequest&) {
    return fake::Reply::Text(500, "<html><body>Internal error</body></html>", "text/html");
  });
  s_.api.Answer(
      "createDeploymentBuildLogTicket",
      fake::Reply::Json(200, R"({"fetchUrl":")" + storage.URL() + "/log?sig=" + kSecret + R"("})"));
  Make();
  errors::Error err = manager_->ShowUI(ctx_, "", "", "1");
  EXPECT_EQ(err.message(),
            "failed to fetch build logs: storage answered 500 Internal Server Error: "
            "<html><body>Internal error</body></html>");
  EXPECT_THAT(Out(), Not(HasSubstr("Internal error")));
  EXPECT_THAT(Out(), Not(HasSubstr("--- End of Logs ---")));
  EXPECT_THAT(Out() + Err(), Not(HasSubstr(kSecret)));
  ASSERT_EQ(storage.Requests().size(), 1u);
  EXPECT_FALSE(storage.Requests()[0].headers.Has("Authorization"));
}

// The wire form of a moment the follower sends: UTC, milliseconds, "Z",
// its colons escaped in the query.
std::string StartAtQuery(std::chrono::system_clock::time_point t) {
  const time_t secs = std::chrono::system_clock::to_time_t(t);
  struct tm utc {};
  gmtime_r(&secs, &utc);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()) %
                  std::chrono::seconds(1);
  return fmt::format("{:04}-{:02}-{:02}T{:02}%3A{:02}%3A{:02}.{:03}Z", utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms.count());
}

// A build that goes on only once it is followed.
class StillBuildingViewTest : public ViewsTest {
 public:
  StillBuildingViewTest() : ViewsTest(std::chrono::hours(1)) {}
};

// A deployment still building: show follows its log from its creation,
// and prints the closing list once a poll reads it complete.
TEST_F(StillBuildingViewTest, ShowFollowsADeploymentStillBuilding) {
  RecordStack("app");
  const std::string stack = Stack("app", models::Formula{.Type = 1});
  const auto created = Clock();
  const std::string id = UploadedDeployment(stack);
  MoveClock(std::chrono::minutes(1));
  BuildOnceFollowed();
  CompleteOncePrinted("v1 is running");
  Make();
  ASSERT_FALSE(manager_->ShowUI(ctx_, "", "", "v1")) << Out() << Err();
  const std::string out = Out();
  EXPECT_THAT(out, HasSubstr("v1 - "));
  // The line written before the show began, then the rest of the build.
  const size_t first = out.find(BuildLine("app", "building v1 from the stored source"));
  const size_t last = out.find(BuildLine("app", "v1 is running"));
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(last, std::string::npos) << out;
  EXPECT_LT(first, last);
  const size_t status = out.find("DEPLOYED");
  ASSERT_NE(status, std::string::npos) << out;
  EXPECT_LT(last, status);
  EXPECT_THAT(out, HasSubstr("Is Latest Deployment"));
  EXPECT_THAT(out, Not(HasSubstr("--- Start of Logs ---")));
  auto follows = Calls("retrieveEnvironmentLogs");
  ASSERT_EQ(follows.size(), 1u);
  EXPECT_EQ(follows[0].request.query, "deploymentID=" + id + "&startAt=" + StartAtQuery(created));
}

}  // namespace
}  // namespace deployments::testing
