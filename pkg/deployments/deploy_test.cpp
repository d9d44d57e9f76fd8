// The deploy road in the process: the deployments manager over the local
// platform (the fake API answering from the platform's state, its storage
// and its log streams on loopback), with the real stacks, endpoints and
// logs managers below it. One table of the road's outcomes (success, the
// storage's refusals and odd addresses, a failed build, log streams that
// fail or end), then what the road asks, what it switches, where it
// follows, a cancellation in each of its waits, and the quickstarts.
#include <fmt/format.h>

#include <functional>
#include <map>
#include <regex>
#include <set>

#include "pkg/deployments/manager_fixture.h"
#include "platform/digest/digest.h"
#include "platform/fs/fs.h"
#include "streams/alivestreams/encoder.h"
#include "tests/fake/templates.h"

namespace deployments::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kSecret[] = "SECRETSIG";
constexpr char kDeploymentID[] = "00000000-0000-4000-8000-0000000000d1";

std::string Md5(std::string_view data) {
  digest::Md5 md5;
  md5.Update(data);
  auto sum = md5.Sum();
  return digest::Base64(std::string_view(reinterpret_cast<const char*>(sum.data()), sum.size()));
}

// The lines the log task printed ("[platform]" lines), their texts only.
std::vector<std::string> PrintedBuildLines(const std::string& out, const std::string& stack) {
  const std::string head = BuildLine(stack, "");
  const std::string mark = head.substr(0, head.size() - 1);
  std::vector<std::string> lines;
  size_t at = 0;
  while ((at = out.find(mark, at)) != std::string::npos) {
    size_t end = out.find('\n', at);
    lines.push_back(out.substr(at + mark.size(), end - at - mark.size()));
    at = end;
  }
  return lines;
}

// The quickstarts' archives, served for the whole run: the template
// table takes its archive base once per process.
class QuickstartSite : public ::testing::Environment {
 public:
  void SetUp() override {
    site_ = std::make_unique<fake::Server>();
    setenv("TOLV_TESTING_QUICKSTART_ROOT", fake::ServeQuickstarts(*site_).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TOLV_TESTING_QUICKSTART_ROOT");
    site_.reset();
  }

 private:
  std::unique_ptr<fake::Server> site_;
};
[[maybe_unused]] ::testing::Environment* const quickstart_site =
    ::testing::AddGlobalTestEnvironment(new QuickstartSite);

class DeployTest : public ManagerFixture {
 public:
  explicit DeployTest(std::chrono::milliseconds status_delay = 0ms)
      : ManagerFixture(status_delay) {}
  Deployments::Options WithID() {
    auto o = Fast();
    o.new_id = [] { return errors::Result<std::string>(kDeploymentID); };
    return o;
  }
  errors::Error Deploy(const std::string& environment = "", const std::string& stack = "",
                       stacks::Formula formula = stacks::UndefinedFormulaType) {
    return manager_->DeployUI(ctx_, environment, stack, formula);
  }
};

// ---- the road's outcomes ----

struct Outcome {
  std::string name;
  // Sets the case up before the manager is made; the manager's options
  // may be changed.
  std::function<void(class DeployOutcomeTest&, Deployments::Options&)> arrange;
  // The error's beginning; "" when the road succeeds.
  std::string error{};
  // The last status line the road printed.
  std::string last_status;
  // Whether the deployment was marked uploaded.
  bool uploaded = false;
  // What the plain log holds; "" for nothing at all.
  std::string logged{};
  // Whether the build's lines were printed.
  bool build_lines = true;
};
void PrintTo(const Outcome& c, std::ostream* os) { *os << c.name; }

class DeployOutcomeTest : public DeployTest, public ::testing::WithParamInterface<Outcome> {
 public:
  // The upload goes to url (where "{storage}" is the storage stand-in's
  // address) instead of the platform's signed address.
  void UploadTo(std::string url) {
    const std::string marker = "{storage}";
    if (size_t at = url.find(marker); at != std::string::npos) {
      url.replace(at, marker.size(), storage_.URL());
    }
    s_.api.Answer("createDeployment", [this, url](const fake::APICall& c) {
      fake::Reply reply = s_.state->Handle(c);
      reply.body = R"({"sourceUploadURL":")" + url + R"("})";
      return reply;
    });
  }
  // A stand-in for the storage: its reply's status is the query's.
  fake::Server storage_;
  std::shared_ptr<fake::Gate> stalled_ = std::make_shared<fake::Gate>();

 protected:
  DeployOutcomeTest() {
    storage_.Handle("PUT", "/put", [](const fake::RecordedRequest& r) {
      int status = std::stoi(r.query.substr(r.query.find("status=") + 7));
      return fake::Reply::Text(status, status == 204 ? "" : "<Error>\x1b[31mno</Error>");
    });
    storage_.Handle("PUT", "/stall", [gate = stalled_](const fake::RecordedRequest&) {
      gate->Wait(std::chrono::seconds(20));
      return fake::Reply::Text(200, "");
    });
  }
  ~DeployOutcomeTest() override { stalled_->Open(); }
};

fake::Reply Frames(std::vector<std::string> frames) {
  fake::Reply r;
  for (auto& f : frames) r.Chunk(std::move(f));
  return r;
}

std::vector<Outcome> Outcomes() {
  using streams::alivestreams::ChunkFrame;
  using streams::alivestreams::KeepAliveFrame;
  const std::string sig = std::string("sig=") + kSecret;
  auto upload_to = [](std::string url) {
    return [url](DeployOutcomeTest& t, Deployments::Options&) { t.UploadTo(url); };
  };
  // The road ends only once the follow has logged what it met.
  auto log_stream = [](fake::Reply reply, std::string logged) {
    return [reply, logged](DeployOutcomeTest& t, Deployments::Options&) {
      t.s_.api.Answer("retrieveEnvironmentLogs", reply);
      t.CompleteOnce([&t, logged] { return t.Logged().find(logged) != std::string::npos; });
    };
  };
  return {
      {.name = "Deployed",
       .arrange = [](DeployOutcomeTest& t,
                     Deployments::Options&) { t.CompleteOncePrinted("v1 is running"); },
       .last_status = "DEPLOYED",
       .uploaded = true},
      {.name = "AFolderWithNothingToBuild",
       .arrange =
           [](DeployOutcomeTest& t, Deployments::Options&) {
             std::filesystem::remove(t.tree_.Path("package.json"));
             t.CompleteOncePrinted("build failed");
           },
       .error = "failed to deploy",
       .last_status = "BUILD_FAILED: no package.json, go.mod or Dockerfile in the source",
       .uploaded = true},
      {.name = "StorageAnswers201",
       .arrange = upload_to("{storage}/put?status=201&" + sig),
       .error = "deploy failed: failed to upload deployment bundle as storage responded with "
                "status 201: <Error>\\x1b[31mno</Error>",
       .last_status = "PENDING: waiting for the source upload",
       .build_lines = false},
      {.name = "StorageAnswers204",
       .arrange = upload_to("{storage}/put?status=204&" + sig),
       .error = "deploy failed: failed to upload deployment bundle as storage responded with "
                "status 204: ",
       .last_status = "PENDING: waiting for the source upload",
       .build_lines = false},
      {.name = "StorageRefusesTheSignature",
       .arrange =
           [](DeployOutcomeTest& t, Deployments::Options&) {
             t.s_.api.Answer("createDeployment", [&t](const fake::APICall& c) {
               fake::Reply reply = t.s_.state->Handle(c);
               size_t at = reply.body.find("signature=");
               reply.body = reply.body.substr(0, at) + "signature=" + kSecret + "\"}";
               return reply;
             });
           },
       .error = "deploy failed: failed to upload deployment bundle as storage responded with "
                "status 403: <?xml version=\"1.0\" encoding=\"UTF-8\"?>\\x0a<Error><Code>"
                "SignatureDoesNotMatch</Code>",
       .last_status = "PENDING: waiting for the source upload",
       .build_lines = false},
      {.name = "StorageUnreachable",
       .arrange = upload_to("http://127.0.0.1:1/put?" + sig),
       .error = "deploy failed: failed to upload bundle upload: Put "
                "\"http://127.0.0.1:1/put?[query left out]\": ",
       .last_status = "PENDING: waiting for the source upload",
       .build_lines = false},
      // The storage client is the options' one: its time limit ends the
      // upload of a storage that never answers.
      {.name = "StorageStallsPastTheStorageClientsLimit",
       .arrange =
           [sig](DeployOutcomeTest& t, Deployments::Options& o) {
             static const http::Client limited = [] {
               http::ClientOptions limits;
               limits.total_timeout = 100ms;
               return http::Client(limits);
             }();
             o.storage_client = &limited;
             t.UploadTo("{storage}/stall?" + sig);
           },
       .error = "deploy failed: failed to upload bundle upload: Put \"http://127.0.0.1:",
       .last_status = "PENDING: waiting for the source upload",
       .build_lines = false},
      {.name = "UploadAddressIsFtp",
       .arrange = upload_to("ftp://127.0.0.1/put?" + sig),
       .error = "deploy failed: failed to create bundle upload request: storage address "
                "ftp://127.0.0.1/put?[query left out] is not an http or https URL",
       .last_status = "PENDING: waiting for the source upload",
       .build_lines = false},
      {.name = "UploadAddressHasNoHost",
       .arrange = upload_to("http:///put?" + sig),
       .error = "deploy failed: failed to create bundle upload request: storage address "
                "http:///put?[query left out] is not an http or https URL",
       .last_status = "PENDING: waiting for the source upload",
       .build_lines = false},
      {.name = "UploadAddressIsAPath",
       .arrange = upload_to("/storage/put?" + sig),
       .error = "deploy failed: failed to create bundle upload request: storage address "
                "/storage/put?[query left out] is not an http or https URL",
       .last_status = "PENDING: waiting for the source upload",
       .build_lines = false},
      {.name = "CreationRefused",
       .arrange =
           [](DeployOutcomeTest& t, Deployments::Options&) {
             t.s_.api.Answer("createDeployment",
                             fake::Reply::Json(422, R"({"message":"the stack is archived"})"));
           },
       .error = "failed to create deployment: ",
       .last_status = "PACKING",
       .build_lines = false},
      {.name = "NoIdForTheDeployment",
       .arrange =
           [](DeployOutcomeTest&, Deployments::Options& o) {
             o.new_id = [] { return errors::Result<std::string>(errors::New("no ids left")); };
           },
       .error = "no ids left",
       .last_status = "PACKING",
       .build_lines = false},
      {.name = "DeploymentGoneWhileFollowed",
       .arrange =
           [](DeployOutcomeTest& t, Deployments::Options&) {
             t.s_.api.Answer("retrieveDeployment",
                             fake::Reply::Json(404, R"({"message":"deployment not found"})"));
           },
       .error =
           std::string("failed to refresh deployment: deployment ") + kDeploymentID + " not found",
       .last_status = "PACKING",
       .build_lines = false},
      // The log task's stream: refused, broken by a record that is no
      // JSON, ended early, dropped, or only keep-alives while the road ends
      // (a follow blocked in its read). None fails the road.
      {.name = "LogStreamRefused",
       .arrange = log_stream(fake::Reply::Text(502, "<html>Bad Gateway</html>"),
                             "log stream answered 502"),
       .last_status = "DEPLOYED",
       .uploaded = true,
       .logged = "failed to stream logs, log stream answered 502 Bad Gateway: "
                 "<html>Bad Gateway</html>",
       .build_lines = false},
      {.name = "LogStreamNotJson",
       .arrange = log_stream(Frames({ChunkFrame("not json")}), "failed to stream logs"),
       .last_status = "DEPLOYED",
       .uploaded = true,
       .logged = "failed to stream logs, ",
       .build_lines = false},
      {.name = "LogStreamEndsEarly",
       .arrange = log_stream(Frames({KeepAliveFrame()}), "Stream ended"),
       .last_status = "DEPLOYED",
       .uploaded = true,
       .logged = "Stream ended",
       .build_lines = false},
      {.name = "LogStreamDropped",
       .arrange = log_stream(Frames({KeepAliveFrame()}).Drop(), "failed to stream logs"),
       .last_status = "DEPLOYED",
       .uploaded = true,
       .logged = "failed to stream logs, ",
       .build_lines = false},
      {.name = "LogStreamOnlyKeepAlives",
       .arrange =
           [](DeployOutcomeTest& t, Deployments::Options&) {
             fake::Reply reply = Frames({KeepAliveFrame(), KeepAliveFrame()});
             reply.WaitFor(t.stalled_);
             t.s_.api.Answer("retrieveEnvironmentLogs", reply);
             // The road ends while the follow waits in its read.
             t.CompleteOnce([&t] { return !t.Calls("retrieveEnvironmentLogs").empty(); });
           },
       .last_status = "DEPLOYED",
       .uploaded = true,
       .build_lines = false},
  };
}

TEST_P(DeployOutcomeTest, EndsAsItShould) {
  const Outcome& c = GetParam();
  NodeApp();
  RecordStack("app");
  const std::string stack_id = Stack("app", models::Formula{.Type = 1});
  Deployments::Options o = WithID();
  c.arrange(*this, o);
  Make("", std::move(o));
  s_.api.ClearCalls();
  storage_.ClearRequests();

  errors::Error err = Deploy();
  const std::string out = Out();
  if (c.error.empty()) {
    EXPECT_FALSE(err) << err.message();
  } else {
    EXPECT_THAT(err.message(), StartsWith(c.error));
  }
  // The signature of a storage address shows nowhere.
  EXPECT_THAT(err.message() + out + Err() + Logged(), Not(HasSubstr(kSecret)));
  if (c.logged.empty()) {
    EXPECT_EQ(Logged(), "");
  } else {
    EXPECT_THAT(Logged(), HasSubstr(c.logged));
  }

  // The statuses once each, in the platform's order, the endpoints after
  // a success only.
  std::vector<std::string> lines = StatusLines(out);
  std::vector<std::string> endpoints;
  if (auto at = std::find(lines.begin(), lines.end(), "Endpoints"); at != lines.end()) {
    endpoints.assign(at + 1, lines.end());
    lines.erase(at, lines.end());
  }
  EXPECT_EQ(endpoints.empty(), static_cast<bool>(err)) << out;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "PACKING");
  EXPECT_EQ(lines.back(), c.last_status) << out;
  const std::vector<std::string> order = {
      "PACKING",
      "VERSION: v1",
      "PENDING: waiting for the source upload",
      "BUILDING: building the image",
      "DEPLOYING: starting the services",
      c.last_status,
  };
  auto next = order.begin();
  for (const auto& line : lines) {
    next = std::find(next, order.end(), line);
    ASSERT_NE(next, order.end()) << "out of order or twice: " << line << "\n" << out;
    ++next;
  }

  // The deployment was made with the road's id, and marked uploaded only
  // once its bundle was stored.
  EXPECT_EQ(Calls("updateDeployment").size(), c.uploaded ? 1u : 0u);
  if (c.uploaded) {
    EXPECT_EQ(Bodies("updateDeployment"), std::vector<std::string>{"{\"uploaded\":true}\n"});
    EXPECT_EQ(Calls("updateDeployment")[0].path_params.at("id"), kDeploymentID);
    EXPECT_EQ(Calls("updateDeployment")[0].path_params.at("stackId"), stack_id);
  }
  // Storage requests carry no bearer token.
  for (const auto& r : StorageRequests()) EXPECT_FALSE(r.headers.Has("Authorization"));
  for (const auto& r : storage_.Requests()) EXPECT_FALSE(r.headers.Has("Authorization"));

  // The build's lines, from the log task, when its stream delivers them.
  const auto printed = PrintedBuildLines(out, "app");
  if (c.build_lines) {
    EXPECT_FALSE(printed.empty()) << out;
  } else {
    EXPECT_EQ(printed, std::vector<std::string>{}) << out;
  }
  if (c.error.empty() && c.build_lines) {
    EXPECT_THAT(printed, ElementsAre(StartsWith("unpacked the source: 4 entries, "),
                                     "detected a Node.js app (package.json)",
                                     "installing dependencies with npm", "built image app:v1",
                                     "releasing v1", "v1 is running"));
  }
}

INSTANTIATE_TEST_SUITE_P(Road, DeployOutcomeTest, ::testing::ValuesIn(Outcomes()),
                         [](const ::testing::TestParamInfo<Outcome>& info) {
                           return info.param.name;
                         });

// ---- the road's steps ----

// The whole of a first deploy: the question, the stack made and recorded,
// the deployment created with the bundle's digest, the bundle on the
// signed address without the token, marked uploaded, the build followed
// in the resolved environment; the next deploy asks nothing.
TEST_F(DeployTest, AFirstDeployAsksThenSendsTheBundleAndFollowsTheBuild) {
  NodeApp();
  tree_.File("corvalen.json", "{}");
  Make("y\n", WithID());
  CompleteOncePrinted("v1 is running");
  ASSERT_FALSE(Deploy()) << Out() << Err();
  EXPECT_THAT(Out() + Err(),
              HasSubstr("You're about to deploy the current directory (" + tree_.Root() + ")"));
  EXPECT_THAT(Out(), HasSubstr("Stack app added to environment demo\n"));

  ASSERT_EQ(Calls("updateDeployment").size(), 1u);
  const std::string stack_id = Calls("updateDeployment")[0].path_params.at("stackId");
  auto created = Bodies("createDeployment");
  ASSERT_EQ(created.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(created[0], m,
                       std::regex(std::string(R"re(\{"id":")re") + kDeploymentID +
                                  R"re(","sourceMD5":"([A-Za-z0-9+/]{22}==)","stackId":")re" +
                                  stack_id + "\"\\}\n")))
      << created[0];
  const std::string md5 = m[1];
  auto puts = StorageRequests();
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].method, "PUT");
  EXPECT_EQ(puts[0].path, std::string("/storage/deployments/") + kDeploymentID + "/source");
  EXPECT_EQ(puts[0].headers.Get("Content-Type"), "application/x-gzip");
  EXPECT_EQ(puts[0].headers.Get("Content-MD5"), md5);
  EXPECT_EQ(Md5(puts[0].body), md5);
  EXPECT_FALSE(puts[0].headers.Has("Authorization"));
  // GNU tar reads the bundle: the ignored folder left out, the workspace
  // file as the road left it, with the stack just recorded.
  TestTree scratch;
  scratch.File("bundle.tgz", puts[0].body);
  ASSERT_TRUE(scratch.Sh("tar -tzf bundle.tgz > names && tar -xzOf bundle.tgz corvalen.json > ws"));
  EXPECT_EQ(*::fs::ReadFile(scratch.Path("names")),
            ".gitignore\ncorvalen.json\nindex.js\npackage.json\n");
  const std::string recorded = *::fs::ReadFile(tree_.Path("corvalen.json"));
  EXPECT_THAT(recorded, HasSubstr(R"("stacksPaths")"));
  EXPECT_EQ(*::fs::ReadFile(scratch.Path("ws")), recorded);

  auto follows = Calls("retrieveEnvironmentLogs");
  ASSERT_EQ(follows.size(), 1u);
  EXPECT_EQ(follows[0].request.path,
            std::string("//environments/") + Seeded::kEnvironmentID + "/logs");
  EXPECT_THAT(follows[0].request.query, StartsWith(std::string("deploymentID=") + kDeploymentID));
  EXPECT_THAT(PrintedBuildLines(Out(), "app"), ::testing::Contains("v1 is running"));
  EXPECT_EQ(Err(), "");

  // The stack is recorded: the next deploy asks nothing.
  Make("");
  CompleteOncePrinted("v2 is running");
  ASSERT_FALSE(Deploy()) << Out() << Err();
  EXPECT_THAT(Out() + Err(), Not(HasSubstr("You're about to deploy")));
  EXPECT_THAT(Out(), HasSubstr("=> VERSION: v2\n"));
  EXPECT_EQ(Calls("createStack").size(), 1u);
}

TEST_F(DeployTest, ARefusedConfirmationDeploysNothing) {
  NodeApp();
  Make("n\n");
  errors::Error err = Deploy();
  EXPECT_THAT(err.message(), StartsWith("confirmation failed"));
  EXPECT_THAT(Out() + Err(), HasSubstr("You're about to deploy"));
  EXPECT_TRUE(Calls("createDeployment").empty());
  EXPECT_TRUE(Calls("createStack").empty());
  EXPECT_TRUE(StorageRequests().empty());
}

// A formula other than the stack's is written to the stack before the
// packing starts; the same formula writes nothing.
TEST_F(DeployTest, AnotherFormulaSwitchesTheStackBeforePacking) {
  NodeApp();
  tree_.File("Dockerfile", "FROM scratch\n");
  RecordStack("app");
  Stack("app", models::Formula{.Type = 1});
  Make();
  CompleteOncePrinted("v1 is running");
  ASSERT_FALSE(Deploy("", "", stacks::FormulaBuildpack)) << Err();
  EXPECT_TRUE(Calls("updateStack").empty());
  EXPECT_THAT(Out(), Not(HasSubstr("Stack switched")));
  EXPECT_THAT(PrintedBuildLines(Out(), "app"),
              ::testing::Contains("detected a Node.js app (package.json)"));

  Make();
  CompleteOncePrinted("v2 is running");
  ASSERT_FALSE(Deploy("", "", stacks::FormulaDockerfile)) << Err();
  ASSERT_EQ(Calls("updateStack").size(), 1u);
  EXPECT_THAT(Bodies("updateStack")[0], HasSubstr(R"("formula":{)"));
  EXPECT_THAT(Out(), StartsWith("=> Stack switched to [formula: Dockerfile]\n=> PACKING\n"));
  EXPECT_THAT(PrintedBuildLines(Out(), "app"),
              ::testing::Contains("building the image from the Dockerfile"));
}

// The follow and the endpoints are the named environment's, not the
// current one's.
TEST_F(DeployTest, AnotherEnvironmentIsFollowedAndListedThere) {
  NodeApp();
  const auto other = Environment("other");
  Endpoint("shop", "", other.ID);
  RecordStack("app");
  Stack("app", models::Formula{.Type = 1}, other.ID);
  Make();
  CompleteOncePrinted("v1 is running");
  ASSERT_FALSE(Deploy("other")) << Out() << Err();
  auto follows = Calls("retrieveEnvironmentLogs");
  ASSERT_EQ(follows.size(), 1u);
  EXPECT_EQ(follows[0].request.path, "//environments/" + other.ID + "/logs");
  auto endpoints = Calls("retrieveEnvironmentEndpoints");
  ASSERT_EQ(endpoints.size(), 1u);
  EXPECT_EQ(endpoints[0].path_params.at("environmentId"), other.ID);
  const std::string tail = Out().substr(Out().find("=> Endpoints\n"));
  EXPECT_THAT(tail, HasSubstr("shop"));
  EXPECT_THAT(s_.envs->asked, ::testing::Each("flag:other"));
}

TEST_F(DeployTest, EndpointsShowTheirCustomDomainBeforeTheirAlias) {
  NodeApp();
  RecordStack("app");
  Stack("app", models::Formula{.Type = 1});
  Endpoint("www", "www.shop.example");
  Make();
  CompleteOncePrinted("v1 is running");
  ASSERT_FALSE(Deploy()) << Out() << Err();
  auto lines = StatusLines(Out());
  auto at = std::find(lines.begin(), lines.end(), "Endpoints");
  ASSERT_NE(at, lines.end()) << Out();
  const std::vector<std::string> urls(at + 1, lines.end());
  ASSERT_EQ(urls.size(), 3u) << Out();  // demo's alias, then www's domain and alias
  EXPECT_THAT(urls[1], HasSubstr("www.shop.example"));
  EXPECT_THAT(urls[2], HasSubstr(fake::StateOptions{}.alias_domain));
}

// ---- cancellation ----

// Cancelled while the storage holds the upload: the road ends without
// waiting for the storage's answer, and nothing is marked uploaded.
TEST_F(DeployTest, ACancelDuringTheUploadEndsTheRoadAtOnce) {
  NodeApp();
  RecordStack("app");
  Stack("app", models::Formula{.Type = 1});
  auto [ctx, cancel] = context::WithCancel(ctx_);
  auto gate = std::make_shared<fake::Gate>();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  fake::Server storage;
  storage.Handle("PUT", "/held", [cancel = cancel, gate, answered](const fake::RecordedRequest&) {
    cancel();
    gate->Wait(std::chrono::seconds(20));
    answered->store(true);
    return fake::Reply::Text(200, "");
  });
  s_.api.Answer("createDeployment", [&](const fake::APICall& c) {
    fake::Reply reply = s_.state->Handle(c);
    reply.body = R"({"sourceUploadURL":")" + storage.URL() + "/held?sig=" + kSecret + "\"}";
    return reply;
  });
  Make("", WithID());
  errors::Error err = manager_->DeployUI(ctx, "", "", stacks::UndefinedFormulaType);
  EXPECT_FALSE(answered->load()) << "the road waited for the storage";
  gate->Open();
  EXPECT_THAT(err.message(), ::testing::EndsWith("context canceled"));
  EXPECT_THAT(err.message(), Not(HasSubstr(kSecret)));
  EXPECT_TRUE(Calls("updateDeployment").empty());
  EXPECT_THAT(Out(), Not(HasSubstr("=> Endpoints")));
}

// A build that goes on for as long as the test's clock stands still.
class StillBuildingTest : public DeployTest {
 public:
  StillBuildingTest() : DeployTest(std::chrono::hours(1)) {}
};

// Cancelled while the deployment is still building: the road ends, and
// its follow of the log stream (which never ends by itself) with it.
TEST_F(StillBuildingTest, ACancelWhileTheBuildRunsEndsTheRoadAndItsFollow) {
  NodeApp();
  RecordStack("app");
  Stack("app", models::Formula{.Type = 1});
  Make("", WithID());
  auto [ctx, cancel] = context::WithCancel(ctx_);
  std::thread canceller([this, cancel = cancel] {
    for (int i = 0; i < 2000 && Out().find("=> BUILDING") == std::string::npos; ++i) {
      std::this_thread::sleep_for(5ms);
    }
    cancel();
  });
  errors::Error err = manager_->DeployUI(ctx, "", "", stacks::UndefinedFormulaType);
  canceller.join();
  // Met in the status loop's wait, or by its read in flight.
  EXPECT_THAT(err.message(), ::testing::EndsWith("context canceled"));
  EXPECT_THAT(Out(), HasSubstr("=> BUILDING: building the image\n"));
  EXPECT_THAT(Out(), Not(HasSubstr("DEPLOYED")));
  EXPECT_THAT(Out(), Not(HasSubstr("=> Endpoints")));
  EXPECT_EQ(Calls("updateDeployment").size(), 1u);
  EXPECT_EQ(Calls("retrieveEnvironmentLogs").size(), 1u);
  // The follow was ended, not its stream.
  EXPECT_THAT(Logged(), Not(HasSubstr("Stream ended")));
}

// ---- quickstarts ----

// An empty folder, or one whose files are all ignored, gets a quickstart;
// only the truly empty one deploys without the confirmation, and nothing
// that is there is replaced.
TEST_F(DeployTest, AFolderWithNothingToDeployGetsAQuickstart) {
  const struct {
    std::string name;
    std::map<std::string, std::string> files;
    std::string input;
    std::string error;  // the beginning; "" for a deploy
    bool asked;
  } cases[] = {
      {"empty", {}, "1\n", "", false},
      {"all ignored",
       {{".gitignore", ".gitignore\nsecret.txt\n"}, {"secret.txt", "kept"}},
       "1\nn\n",
       "confirmation failed",
       true},
      {"a template's file there",
       {{".gitignore", "*\n"}, {"README.md", "mine"}},
       "1\n",
       "failed to install quickstart: ",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestTree folder;
    for (const auto& [name, content] : c.files) folder.File(name, content);
    Deployments::Options o = Fast();
    o.working_dir = [&folder] { return errors::Result<std::string>(folder.Root()); };
    Make(c.input, std::move(o));
    CompleteOncePrinted("v1 is running");
    s_.api.ClearCalls();
    errors::Error err = Deploy();
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err.message();
      EXPECT_THAT(PrintedBuildLines(Out(), "app"),
                  ::testing::Contains("detected a Node.js app (package.json)"));
      EXPECT_TRUE(::fs::Exists(folder.Path("package.json")));
    } else {
      EXPECT_THAT(err.message(), StartsWith(c.error));
      EXPECT_TRUE(Calls("createDeployment").empty());
    }
    EXPECT_THAT(Err(), HasSubstr("the current directory is empty, select a quick start"));
    EXPECT_EQ((Out() + Err()).find("You're about to deploy") != std::string::npos, c.asked);
    for (const auto& [name, content] : c.files) {
      EXPECT_EQ(*::fs::ReadFile(folder.Path(name)), content) << name;
    }
  }
}

// Every template the picker offers is one the local platform serves and
// builds: each, unpacked into an empty folder, deploys.
TEST_F(DeployTest, EachQuickstartDeploys) {
  const auto& served = fake::QuickstartFiles();
  std::set<std::string> deployed;
  size_t offered = 0;
  for (size_t n = 1; n == 1 || n <= offered; ++n) {
    SCOPED_TRACE("template " + std::to_string(n));
    TestTree folder;
    Deployments::Options o = Fast();
    o.working_dir = [&folder] { return errors::Result<std::string>(folder.Root()); };
    // After the first, the stack the first made is chosen for the folder.
    Make(std::to_string(n) + "\n1\n", std::move(o));
    CompleteOncePrinted("v" + std::to_string(n) + " is running");
    errors::Error err = Deploy();
    if (n == 1) {
      // The picker's entries: "  1) ...", "  2) ..."
      static const std::regex entry(R"(\n  [0-9]+\) )");
      const std::string shown = Out() + Err();
      offered = static_cast<size_t>(std::distance(
          std::sregex_iterator(shown.begin(), shown.end(), entry), std::sregex_iterator()));
      EXPECT_EQ(offered, served.size()) << shown;
    }
    ASSERT_FALSE(err) << err.message() << Out() << Err();
    EXPECT_THAT(Out(), HasSubstr("=> DEPLOYED\n"));
    // The folder holds exactly the files of one template the platform serves.
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder.Root())) {
      const std::string rel = std::filesystem::relative(e.path(), folder.Root()).generic_string();
      if (e.is_regular_file() && rel != "corvalen.json")
        files[rel] = *::fs::ReadFile(e.path().string());
    }
    auto match = std::find_if(served.begin(), served.end(),
                              [&](const auto& t) { return t.second == files; });
    ASSERT_NE(match, served.end()) << Err();
    deployed.insert(match->first);
    const bool go = files.count("go.mod") != 0;
    EXPECT_THAT(PrintedBuildLines(Out(), "app"),
                ::testing::Contains(go ? "detected a Go app (go.mod)"
                                       : "detected a Node.js app (package.json)"));
  }
  EXPECT_EQ(deployed.size(), served.size());
}

}  // namespace
}  // namespace deployments::testing
