// The racks manager against the fake API over loopback: the local
// platform's state where it serves, scripted replies where a case needs
// what it never sends. Prompts and pickers run in line mode on piped input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "ostrel/client/operations/client.h"
#include "pkg/datacenters/datacenters_impl.h"
#include "pkg/providers/providers_impl.h"
#include "platform/fs/fs.h"
#include "platform/fs/stat.h"
#include "tests/fake/api_server.h"
#include "tests/fake/state/state.h"
#include "tests/support/manager_session.h"
#include "tests/support/temp_dir.h"

namespace {

using datacenters::DatacenterHeader;
using fake::Seeded;

// The list test expects this value after "Bearer " in the Authorization header, so signing in and
// the check share one constant.
constexpr const char* kToken = testsupport::Session::kToken;

// A rack as JSON, with the fields a case sets.
struct RackJSON {
  // The defaults describe a READY rack of the seeded account, so a case names just what differs.
  // Designated initializers must follow this declaration order, so moving a field breaks the cases
  // that set several.
  std::string id{}, name{}, status = "READY", detail{}, account = Seeded::kProviderID;
  bool market = false;
  std::string extra{};  // more members, each with its leading comma

  // Values are spliced in raw, with no JSON escaping, so a case has to write its own escapes. The
  // literal "a\\\\b" in a later test puts a\\b into the JSON, which the client reads as a\b.
  std::string Text() const {
    return R"({"id":")" + id + R"(","name":")" + name + R"(","providerAccountId":")" + account +
           R"(","providerRegion":"nyc3","providerVendor":"do","publicMarket":)" +
           (market ? "true" : "false") + R"(,"runtimeVersion":"1.5.0","sizeName":"s1","status":")" +
           status + R"(","statusDetail":")" + detail + "\"" + extra + "}";
  }
};

// A failed read becomes a marker text, so a comparison fails with a readable difference instead of
// dereferencing an error result.
std::string Read(const std::string& path) {
  auto r = fs::ReadFile(path);
  return r.ok() ? *r : "<unreadable>";
}

// The -1 also fails the write-bit checks: -1 & 022 is 022, not 0, so a missing file can't pass as
// one with tight permissions.
int ModeOf(const std::string& path) {
  auto r = fs::Mode(path);
  return r.ok() ? *r : -1;
}

// An unreadable folder yields one marker entry rather than an empty list, so a check for emptiness
// fails when the folder isn't there.
std::vector<std::string> Entries(const std::string& dir) {
  auto r = fs::ReadDirNames(dir);
  return r.ok() ? *r : std::vector<std::string>{"<unreadable>"};
}

// The text starts as "[", so its size is 1 only before the first rack and that one gets no comma.
// No racks at all give "[]".
std::string ListJSON(const std::vector<RackJSON>& racks) {
  std::string out = "[";
  for (const auto& r : racks) out += (out.size() > 1 ? "," : "") + r.Text();
  return out + "]";
}

// With no delay between statuses a new rack moves on as it is read, so the creation test needs no
// real waiting.
fake::StateOptions Instant() {
  fake::StateOptions o;
  o.status_delay = std::chrono::milliseconds(0);
  return o;
}

// Each test gets its own fake server, signed-in session and temporary folder. Make builds a
// manager over them, the test scripts replies through api_ and then checks the recorded calls, the
// two output streams and the files under dir_.
class DatacentersTest : public ::testing::Test {
 protected:
  // Every reply a test scripted was asked for.
  void TearDown() override { EXPECT_EQ(s_.api.Verify(), std::vector<std::string>{}); }
  // Destroys the manager of an earlier call, so a reference from that call must not be used
  // afterwards. The new manager starts with no cached rack list, and the tests count on Out and
  // Err starting empty again. The server stays the same, with its scripted answers and recorded
  // calls.
  datacenters::Datacenters& Make(const std::string& input = "") {
    auto& io = s_.Streams(input);
    auto api = s_.SignedInApi();
    auto providers = std::make_shared<providers::Providers>(io, api);
    datacenters::Datacenters::Options opts;
    // A fixed id lets the creation test compare the id in the request path exactly.
    opts.new_id = [] { return errors::Result<std::string>(std::string("rack-id-new")); };
    // Records the wait and returns at once, so polling costs no time and a test can count the
    // pauses.
    opts.sleep = [this](std::chrono::milliseconds d) { sleeps_.push_back(d); };
    // Sends the debugging kit to the temporary folder instead of the directory the tests are run
    // from.
    opts.work_dir = dir_.path();
    manager_ = std::make_unique<datacenters::Datacenters>(io, api, providers, opts);
    return *manager_;
  }

  std::vector<fake::APICall> Calls(std::string_view operation) const { return s_.Calls(operation); }
  std::string Out() const { return s_.Out(); }
  std::string Err() const { return s_.Err(); }
  std::string Kit() const { return fs::Join(dir_.path(), "corvalen-debugging"); }

  const context::Context ctx_ = context::Background();
  // The working directory the debugging kit goes to.
  testsupport::TempDir dir_;
  testsupport::Session s_{Instant()};
  // Bound to the server inside s_, so answers scripted here are the ones the manager's client
  // receives.
  fake::APIServer& api_ = s_.api;
  // Declared after the folder and the session, so it is destroyed before them.
  std::unique_ptr<datacenters::Datacenters> manager_;
  // Nothing clears this between calls of Make, so a test that builds several managers sees their
  // pauses added up.
  std::vector<std::chrono::milliseconds> sleeps_;
};

// ---- list and lookups ----

TEST_F(DatacentersTest, OneReadPerCommandWhateverTheMetricsAsk) {
  auto& m = Make();
  auto first = m.List(ctx_, false);
  ASSERT_TRUE(first.ok()) << first.error().message();
  auto second = m.List(ctx_, true);
  ASSERT_TRUE(second.ok());
  // The same pointer comes back although metrics were asked for the second time: the first read
  // decides what the cached list holds, and a later flag doesn't cause another request.
  EXPECT_EQ(first->get(), second->get());
  auto calls = Calls("retrieveDatacenters");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].request.target, "/datacenters?includeMetrics=false");
  EXPECT_EQ(calls[0].request.headers.Get("Authorization"), std::string("Bearer ") + kToken);
}

TEST_F(DatacentersTest, LookupsAreExactAndByIDFirst) {
  // The racks are arranged so that id and name collide: "b2" is the name of the first rack and the
  // id of the second. A single pass taking whichever matches first would return a1, so this shows
  // that ids are searched before names.
  api_.Answer("retrieveDatacenters",
              fake::Reply::Json(200, ListJSON({{.id = "a1", .name = "b2"},
                                               {.id = "b2", .name = "other"},
                                               {.id = "c3", .name = "Twin"},
                                               {.id = "d4", .name = "Twin"}})));
  auto& m = Make();
  const struct {
    std::string text;
    const char* want;  // id, or nullptr for none
  } cases[] = {
      {"b2", "b2"},       // one rack's id and another's name: the id wins
      {"other", "b2"},    // by name
      {"Twin", "c3"},     // the first of two in list order
      {"twin", nullptr},  // case matters
      {"a1 ", nullptr},   // so does every byte
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto found = m.FindNameID(ctx_, c.text);
    ASSERT_TRUE(found.ok()) << c.text;
    // No match is a successful result holding an empty pointer, not an error. Callers have to
    // check both.
    if (c.want == nullptr) {
      EXPECT_FALSE(*found) << c.text;
    } else {
      ASSERT_TRUE(*found) << c.text;
      EXPECT_EQ((*found)->ID, c.want) << c.text;
    }
  }
  // The lookups above went through one manager, so they share the list that the first of them
  // fetched.
  EXPECT_EQ(Calls("retrieveDatacenters").size(), 1u);
}

TEST_F(DatacentersTest, ListFailureIsReturnedAndNothingCached) {
  api_.Answer("retrieveDatacenters", fake::Reply::Json(500, R"({"code":500,"message":"down"})"));
  auto& m = Make();
  auto r = m.FindName(ctx_, "x");
  ASSERT_FALSE(r.ok());
  // A 500 has no reply type of its own for this operation, so the error carries the operation's
  // generic "default" text.
  EXPECT_NE(r.error().message().find("retrieveDatacenters default"), std::string::npos)
      << r.error().message();
  EXPECT_FALSE(m.List(ctx_, false).ok());
  // FindName and List each went to the server, which shows that a failed read leaves the cache
  // empty and a later call can still succeed.
  EXPECT_EQ(Calls("retrieveDatacenters").size(), 2u);
}

TEST_F(DatacentersTest, ListingLinesAttributesAndTheirOrder) {
  const std::string recommended = R"(,"recommendedRuntimeVersion":"1.6.0")";
  // The values are chosen to catch lossy handling. 9007199254740993 is 2^53 + 1, which a double
  // can't hold, so it prints correctly only if it stays an integer. The negative CPU usage must
  // pass through as it is, and "%s" in the detail must not be taken as a format directive.
  api_.Answer(
      "retrieveDatacenters",
      fake::Reply::Json(
          200, ListJSON({
                   {.id = "r1",
                    .name = "mine",
                    .extra = R"(,"lastMetric":{"cpuTotal":2000,"cpuUsage":-5,"memoryTotal":)"
                             R"(9007199254740993,"memoryUsage":1})" +
                             recommended},
                   {.id = "r2", .name = "busy", .status = "PROVISIONING", .account = ""},
                   {.id = "", .name = "shared", .market = true},
                   {.id = "r3",
                    .name = "moving",
                    .status = "FAILED",
                    .detail = "quota %s",
                    .account = "gone",
                    .extra = R"(,"switchingStatus":"SWITCHING","switchingStatusDetail":"to s2",)"
                             R"("recommendedRuntimeVersion":"")"},
               })));
  auto& m = Make();
  ASSERT_FALSE(m.ListUI(ctx_, true, true));
  // Escape codes 34 and 33 make the label blue and the version yellow, and each part ends with a
  // reset.
  const std::string up = "\x1b[34mrecommended-upgrade\x1b[0m: \x1b[33m1.6.0\x1b[0m";
  // The market rack is left out. READY isn't printed, while "busy" keeps two spaces because its
  // detail is empty. An empty account id marks the vendor as "do*"; an id that matches no account
  // just drops the provider. The attributes stand in byte order, and the escape byte sorts before
  // letters, which is why the upgrade comes ahead of cpu. An empty recommended version still
  // prints, with nothing as its value.
  EXPECT_EQ(Out(),
            "mine [" + up +
                ", cpu: -5/2000m, id: r1, memory: 1/9007199254740993mb, provider: local, "
                "region: nyc3, runtime: 1.5.0, size: s1, vendor: do]\n"
                "busy PROVISIONING  [cpu: <unavailable>, id: r2, memory: <unavailable>, "
                "region: nyc3, runtime: 1.5.0, size: s1, vendor: do*]\n"
                "moving FAILED quota %s [\x1b[34mrecommended-upgrade\x1b[0m: \x1b[33m\x1b[0m, "
                "cpu: <unavailable>, id: r3, memory: <unavailable>, region: nyc3, runtime: 1.5.0, "
                "size: s1, update-status:  SWITCHING to s2 , vendor: do]\n"
                "\n");
  EXPECT_EQ(Err(), "");
  // The accounts are read first, the racks with the metrics asked.
  auto calls = api_.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].operation, "retrieveProviderAccounts");
  EXPECT_EQ(calls[1].request.target, "/datacenters?includeMetrics=true");
}

TEST_F(DatacentersTest, ListingOfNothingAndOfTheSharedMarketOnly) {
  api_.Answer("retrieveDatacenters", fake::Reply::Json(200, "[]"));
  auto& empty = Make();
  ASSERT_FALSE(empty.ListUI(ctx_, false, false));
  EXPECT_EQ(Out(), "");
  // The hint goes to the error stream and the call still succeeds, so standard output stays empty
  // for a script reading it.
  EXPECT_EQ(Err(), "Unfortunately, you have no racks, try running: tolv help racks create\n");

  api_.Answer("retrieveDatacenters",
              fake::Reply::Json(200, ListJSON({{.id = "", .name = "shared", .market = true}})));
  auto& market = Make();
  ASSERT_FALSE(market.ListUI(ctx_, false, false));
  EXPECT_EQ(Out(), "");
  // The hint depends on the list as received, not on the lines printed: one market rack prints
  // nothing, yet the list isn't empty.
  EXPECT_EQ(Err(), "");

  // A failing account list fails the listing before the racks are read.
  api_.Answer("retrieveProviderAccounts", fake::Reply::Json(500, R"({"message":"x"})"));
  // Forgets the reads made by the two listings above; otherwise the check that no racks were read
  // would count them.
  api_.ClearCalls();
  auto& failing = Make();
  EXPECT_TRUE(failing.ListUI(ctx_, false, false));
  EXPECT_TRUE(Calls("retrieveDatacenters").empty());
}

TEST_F(DatacentersTest, PickerOffersNewRackThenEveryRackAndHandsOutCopies) {
  api_.Answer("retrieveDatacenters",
              fake::Reply::Json(200, ListJSON({{.id = "", .name = "shared", .market = true},
                                               {.id = "r1", .name = "mine"}})));
  // Choice 1 is "[New rack]", 2 is the market rack and 3 is "mine". Unlike the listing, the picker
  // does offer market racks.
  auto& m = Make("3\n");
  auto picked = m.PickUI(ctx_);
  ASSERT_TRUE(picked.ok()) << picked.error().message();
  EXPECT_EQ(picked->ID, "r1");
  const std::string out = Out();
  const size_t new_rack = out.find("[New rack]"), shared = out.find("shared"),
               mine = out.find("mine");
  // Checking this one position is enough. npos is the largest size_t, so if either of the other
  // two texts were absent, one of the comparisons below would fail.
  ASSERT_NE(mine, std::string::npos) << out;
  EXPECT_LT(new_rack, shared);
  EXPECT_LT(shared, mine);
  EXPECT_NE(out.find("Rack: mine"), std::string::npos) << out;

  // An interrupted picker creates nothing.
  auto& eof = Make("");
  // Empty input ends the picker with an error, which must not be mistaken for choosing the first
  // entry, a new rack.
  EXPECT_FALSE(eof.PickUI(ctx_).ok());
  EXPECT_TRUE(Calls("createDatacenter").empty());
}

// ---- creation ----

TEST_F(DatacentersTest, AllFourGivenAskNothingAndWaitUntilReady) {
  auto& m = Make();
  auto created = m.CreateUI(ctx_, "fresh", Seeded::kProviderName, "nyc3", "s-1vcpu-2gb");
  ASSERT_TRUE(created.ok()) << created.error().message();
  EXPECT_EQ(created->ID, "rack-id-new");
  EXPECT_EQ(created->Name, "fresh");
  // Each read moves the rack a status on (the first past PENDING); READY
  // ends the wait without a sleep after it.
  EXPECT_EQ(Out(),
            "Provisioning Rack fresh\n"
            "=> PROVISIONING: creating the servers\n"
            "=> CONFIGURING: installing the runtime\n"
            "=> READY\n");
  // The seeded provider, region, name and size were given, so no question was asked and there is
  // nothing to resume.
  EXPECT_EQ(Err(), "") << "no Resuming line without a picker";
  // Three reads gave the three statuses, with one pause between each pair: two pauses in total.
  EXPECT_EQ(sleeps_.size(), 2u);
  for (auto d : sleeps_) EXPECT_EQ(d, std::chrono::milliseconds(250));
  auto create = Calls("createDatacenter");
  ASSERT_EQ(create.size(), 1u);
  EXPECT_EQ(create[0].path_params["id"], "rack-id-new");
  // The rack's id travels in the path and not in the body. The encoder ends the JSON with a
  // newline, which is part of the comparison.
  EXPECT_EQ(create[0].request.body, R"({"name":"fresh","providerAccountId":")" +
                                        std::string(Seeded::kProviderID) +
                                        R"(","region":"nyc3","size":"s-1vcpu-2gb"})"
                                        "\n");
  // Every read of the wait is fresh and without metrics.
  for (const auto& c : Calls("retrieveDatacenters")) {
    EXPECT_EQ(c.request.target, "/datacenters?includeMetrics=false");
  }
}

TEST_F(DatacentersTest, WaitPrintsEachChangeOnceAndFailsWhenTheRackGoes) {
  // Scripted reads: repeats print nothing, a change of the detail alone
  // prints; then the rack is gone.
  auto reads = std::make_shared<std::vector<std::string>>(std::vector<std::string>{
      ListJSON({{.id = "x", .name = "fresh", .status = "PENDING"}}),
      ListJSON({{.id = "x", .name = "fresh", .status = "PENDING"}}),
      ListJSON({{.id = "x", .name = "fresh", .status = "PENDING", .detail = "step 2"}}),
      ListJSON({{.id = "x", .name = "fresh", .status = "PENDING", .detail = "step 2"}}),
      ListJSON({{.id = "y", .name = "someone-else"}}),
  });
  // The counter is behind a shared pointer so that the callback, whose captures are const, can
  // advance it, and copies of the callback count together.
  auto n = std::make_shared<size_t>(0);
  api_.Answer("retrieveDatacenters", [reads, n](const fake::APICall&) {
    // The index stops at the last entry: calls give 0, 1, 2, 3, 4, and a sixth would get 4 again
    // instead of running past the end.
    const size_t i = std::min((*n)++, reads->size() - 1);
    return fake::Reply::Json(200, (*reads)[i]);
  });
  auto& m = Make();
  // The created rack has the id rack-id-new while the scripted lists show "x", so the wait can
  // follow it only by its name.
  auto created = m.CreateUI(ctx_, "fresh", Seeded::kProviderName, "nyc3", "s-1vcpu-2gb");
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().message(), "rack fresh is no longer in the rack list");
  // Four reads found the rack but just two lines were printed: the second and the fourth repeat
  // the status and detail before them.
  EXPECT_EQ(Out(), "Provisioning Rack fresh\n=> PENDING\n=> PENDING: step 2\n");
}

TEST_F(DatacentersTest, CreationRefusalsAreTheServersMessageAndOtherErrorsPassUnchanged) {
  // The "%s" in the first message must arrive untouched, which fails if the server's text is ever
  // used as a format string.
  const struct {
    fake::Reply reply;
    std::string want;
  } cases[] = {
      {fake::Reply::Json(409, R"({"code":409,"message":"taken 100%s"})"), "taken 100%s"},
      {fake::Reply::Json(422, R"({"code":422,"message":"bad size"})"), "bad size"},
  };
  for (const auto& c : cases) {
    api_.Answer("createDatacenter", c.reply);
    auto& m = Make();
    auto r = m.CreateUI(ctx_, "n", Seeded::kProviderName, "nyc3", "s1");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.want);
    // The "Provisioning" line appears only once the server has accepted the rack, so a refusal
    // prints nothing.
    EXPECT_EQ(Out(), "");
  }
  api_.Answer("createDatacenter", fake::Reply::Json(500, R"({"code":500,"message":"boom"})"));
  auto& m = Make();
  auto r = m.CreateUI(ctx_, "n", Seeded::kProviderName, "nyc3", "s1");
  ASSERT_FALSE(r.ok());
  // 500 is not among the refusals that are reduced to the server's message, so the error keeps the
  // operation's name.
  EXPECT_NE(r.error().message().find("createDatacenter default"), std::string::npos);

  auto& unknown = Make();
  // Drops the create calls of the cases above, so the last check sees only what this attempt sent.
  api_.ClearCalls();
  auto missing = unknown.CreateUI(ctx_, "n", "nobody", "nyc3", "s1");
  ASSERT_FALSE(missing.ok());
  // The provider's name is resolved to an account before the create request, so an unknown name
  // stops the creation on the client's side.
  EXPECT_EQ(missing.error().message(), "unable to find provider nobody");
  EXPECT_TRUE(Calls("createDatacenter").empty());
}

TEST_F(DatacentersTest, MissingValuesAreAskedInOrderWithTheResumingLines) {
  // Provider picker (2 = the seeded account), region picker, the name's
  // default, size picker.
  auto& m = Make("2\n1\n\n1\n");
  auto created = m.CreateUI(ctx_, "", "", "", "");
  ASSERT_TRUE(created.ok()) << created.error().message() << Out();
  const std::string out = Out();
  const size_t provider = out.find("Provider: local"), region = out.find("Region: "),
               name = out.find("Name: "), size = out.find("Size: ");
  // The order checks below would be misleading if a prompt were absent, as npos compares greater
  // than any real position.
  for (size_t at : {provider, region, name, size}) ASSERT_NE(at, std::string::npos) << out;
  EXPECT_LT(provider, region);
  EXPECT_LT(region, name);
  EXPECT_LT(name, size);
  // These lines go to the error stream. There are two for the four questions, so they don't follow
  // each answer.
  EXPECT_EQ(Err(), "Resuming rack creation\nResuming rack creation\n");
  // The proposed name: animal, three characters, vendor and region.
  auto create = Calls("createDatacenter");
  ASSERT_EQ(create.size(), 1u);
  EXPECT_NE(create[0].request.body.find("-do-"), std::string::npos) << create[0].request.body;
}

TEST_F(DatacentersTest, ARegionMarkedUnusableEndsCreationBeforeAnythingIsSent) {
  // The region is in the list although it carries an error. Choice 1 can still pick it, and the
  // error is reported after the choice.
  api_.Answer("retrieveProviderAccountRegions",
              fake::Reply::Json(200, R"([{"name":"x1","title":"X","error":{"message":"full"}}])"));
  auto& m = Make("1\n");
  auto r = m.CreateUI(ctx_, "n", Seeded::kProviderName, "", "s1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Error found in selected region: full");
  EXPECT_TRUE(Calls("createDatacenter").empty());
}

// ---- maintenance ----

class MaintenanceTest : public DatacentersTest {
 protected:
  // Each rack stands for one case: two that share a name, one of the market, one whose account
  // doesn't exist, one with no recommended version and one with no account id. The order matters,
  // because the picker tests choose by position and a lookup by name takes the first match.
  MaintenanceTest() {
    const std::string rec = R"(,"recommendedRuntimeVersion":"1.6.0")";
    api_.Answer("retrieveDatacenters",
                fake::Reply::Json(200, ListJSON({{.id = "t1", .name = "twin", .extra = rec},
                                                 {.id = "t2", .name = "twin", .extra = rec},
                                                 {.id = "", .name = "shared", .market = true},
                                                 {.id = "o1", .name = "orphan", .account = "gone"},
                                                 {.id = "s1", .name = "steady"},
                                                 {.id = "p1", .name = "bare", .account = ""}})));
    // Fixed replies keep these tests independent of the fake's own state, which doesn't have to
    // know the racks scripted above.
    for (const char* op : {"deleteDatacenter", "updateDatacenter"}) {
      api_.Answer(op, fake::Reply::Json(200, "{}"));
    }
  }
  // The answers serve every test here, and a refusal is meant to take
  // none of them.
  void TearDown() override {}
  // The ids of the racks the calls of op went to.
  std::vector<std::string> Targets(std::string_view op) const {
    std::vector<std::string> out;
    for (auto& c : Calls(op)) out.push_back(c.path_params.at("id"));
    return out;
  }
};

TEST_F(MaintenanceTest, PickedRacksAreChangedByTheirIDNotTheFirstOfTheirName) {
  // "3" picks the second "twin" in all three operations.
  auto& up = Make("3\n");
  // An empty name opens the picker. One entry stands before the racks, so t1 is choice 2 and t2 is
  // choice 3. Looking the picked rack up again by name would wrongly reach t1.
  ASSERT_FALSE(up.UpgradeUI(ctx_, "", "recommended"));
  auto& resize = Make("3\n");
  ASSERT_FALSE(resize.ResizeUI(ctx_, "", "s2"));
  // Deleting without the force flag asks for a confirmation after the pick, hence the second line
  // of input.
  auto& del = Make("3\ny\n");
  ASSERT_FALSE(del.DeleteUI(ctx_, false, ""));
  // Upgrade and resize use the same operation, so both show up here and only their bodies tell
  // them apart.
  EXPECT_EQ(Targets("updateDatacenter"), (std::vector<std::string>{"t2", "t2"}));
  EXPECT_EQ(Targets("deleteDatacenter"), std::vector<std::string>{"t2"});
  auto updates = Calls("updateDatacenter");
  // The word "recommended" is replaced by the rack's recommended version before sending; the
  // server is given 1.6.0. Only the changed field is in the body.
  EXPECT_EQ(updates[0].request.body, R"({"runtimeVersion":"1.6.0"})"
                                     "\n");
  EXPECT_EQ(updates[1].request.body, R"({"sizeName":"s2"})"
                                     "\n");
  // Given as a text, the first of the name in list order.
  auto& named = Make();
  ASSERT_FALSE(named.UpgradeUI(ctx_, "twin", "1.4.2"));
  EXPECT_EQ(Targets("updateDatacenter").back(), "t1");
  EXPECT_EQ(Out(), "Rack twin upgrading\n");
}

TEST_F(MaintenanceTest, RefusalsSendNothing) {
  // Messages are compared whole, including the differences between operations: a rack that isn't
  // found is worded in three ways.
  const struct {
    std::string op, name, arg, want;
  } cases[] = {
      {"delete", "nosuch", "", "rack nosuch does not exists"},
      {"upgrade", "nosuch", "recommended", "racks nosuch does not exists"},
      {"resize", "nosuch", "s2", "rack not found"},
      {"delete", "shared", "", "you cannot delete Corvalen racks"},
      {"upgrade", "shared", "recommended", "you cannot configure Corvalen racks"},
      {"upgrade", "orphan", "recommended", "provider account gone of rack orphan not found"},
      {"resize", "orphan", "s2", "provider account gone of rack orphan not found"},
      // No account id at all: the text says so without a gap for it.
      {"resize", "bare", "s2", "provider account of rack bare not found"},
      {"upgrade", "bare", "recommended", "provider account of rack bare not found"},
      {"upgrade", "steady", "recommended",
       "nothing to upgrade, Racks is already at the recommended runtime version 1.5.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op + " " + c.name);
    auto& m = Make();
    // Deletion runs with the force flag here, so a refusal comes from the checks on the rack and
    // not from an unanswered question.
    errors::Error err = c.op == "delete"    ? m.DeleteUI(ctx_, true, c.name)
                        : c.op == "upgrade" ? m.UpgradeUI(ctx_, c.name, c.arg)
                                            : m.ResizeUI(ctx_, c.name, c.arg);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.want);
    EXPECT_EQ(Out(), "");
  }
  // Checked after the whole table, since the recorded calls outlive each manager: a request sent
  // by any row would show here.
  EXPECT_TRUE(Calls("updateDatacenter").empty());
  EXPECT_TRUE(Calls("deleteDatacenter").empty());

  // A refused confirmation deletes nothing; an orphan can still go.
  auto& no = Make("n\n");
  auto refused = no.DeleteUI(ctx_, false, "steady");
  ASSERT_TRUE(refused);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(refused.message().rfind("confirmation failed", 0), 0u) << refused.message();
  auto& orphan = Make();
  ASSERT_FALSE(orphan.DeleteUI(ctx_, true, "orphan"));
  // Only o1 is there: the declined deletion of "steady" sent nothing, and deleting, unlike
  // upgrading or resizing, doesn't need the rack's account.
  EXPECT_EQ(Targets("deleteDatacenter"), std::vector<std::string>{"o1"});
  EXPECT_EQ(Out(), "Rack orphan deleting\n");
}

TEST_F(MaintenanceTest, ServerRefusalsAreTheirMessage) {
  // The percent sign checks that the server's text is passed on as it is and not formatted again.
  api_.Answer("deleteDatacenter", fake::Reply::Json(409, R"({"message":"in use by 50%"})"));
  api_.Answer("updateDatacenter", fake::Reply::Json(404, R"({"message":"gone"})"));
  auto& m = Make();
  EXPECT_EQ(m.DeleteUI(ctx_, true, "steady").message(), "in use by 50%");
  EXPECT_EQ(m.ResizeUI(ctx_, "steady", "s9").message(), "gone");
  EXPECT_EQ(m.UpgradeUI(ctx_, "t1", "recommended").message(), "gone");
  // A 422 counts as a refusal when creating a rack but not when updating one, so here the
  // operation's name stays in the message.
  api_.Answer("updateDatacenter", fake::Reply::Json(422, R"({"message":"odd"})"));
  EXPECT_NE(m.UpgradeUI(ctx_, "t1", "recommended").message().find("updateDatacenter"),
            std::string::npos);
}

// ---- the debugging kit ----

struct Formation {
  // The key and kube values are base64 text, as the server sends them. Like RackJSON, this does no
  // escaping, so a line break in a host has to be written as \\n.
  std::string stage, host, key, kube;
  std::string Text() const {
    return R"({"stage":")" + stage + R"(","mainHostname":")" + host + R"(","mainSSHPrivateKey":")" +
           key + R"(","kubeConfig":")" + kube + R"("})";
  }
};

std::string KitJSON(const std::vector<Formation>& formations) {
  std::string out = R"({"formations":[)";
  // The index is 0, and so false, for the first formation, which therefore gets no comma in front.
  for (size_t i = 0; i < formations.size(); ++i) out += (i ? "," : "") + formations[i].Text();
  return out + "]}";
}

TEST_F(DatacentersTest, KitFilesContentsModesAndLines) {
  // "a2V5" is "key", "a3ViZQ==" is "kube".
  api_.Answer("retrieveRackDebuggingKit",
              fake::Reply::Json(200, KitJSON({{"stable", "10.0.0.1", "a2V5", "a3ViZQ=="},
                                              {"switching", "[fd00::1]", "", ""}})));
  // The brackets of a URL are no part of the address ssh takes.
  auto& m = Make();
  ASSERT_FALSE(m.DebugUI(ctx_, Seeded::kRackName));
  // The folder is named after the rack's id even though the rack was asked for by name. The
  // printed paths leave out the temporary folder and are relative to the working directory.
  const std::string rack = std::string("corvalen-debugging/rack-") + Seeded::kRackID;
  std::string want = "Downloading Debugging Kit local-rack\nExpanding to " + rack + "\n";
  // This is also the order of writing, so the secrets are in place before the scripts that refer
  // to them.
  for (const char* f :
       {"node.ssh_private_key", "kubernetes.kubeconfig", "hostname", "ssh.sh", "kubectl"}) {
    want += "Written " + rack + "/stable/" + f + "\n";
  }
  // The scripts refer to the key and the kubeconfig by bare file names, so they find them only
  // when run from the formation's folder.
  want += "Switch to this formation directory by typing:\n\t cd " + rack + "/stable\n\n";
  // This formation has an empty key and an empty kubeconfig. Those two files are skipped, while
  // the host name and both scripts are still written.
  for (const char* f : {"hostname", "ssh.sh", "kubectl"}) {
    want += "Written " + rack + "/switching/" + f + "\n";
  }
  want += "Switch to this formation directory by typing:\n\t cd " + rack + "/switching\n\n";
  EXPECT_EQ(Out(), want);

  const std::string stable = fs::Join(dir_.path(), rack + "/stable");
  const struct {
    std::string file, content;
    int secret;
  } files[] = {
      {"node.ssh_private_key", "key", 1},
      {"kubernetes.kubeconfig", "kube", 1},
      {"hostname", "10.0.0.1", 0},
      {"ssh.sh", "#!/bin/bash\nssh -i node.ssh_private_key root@10.0.0.1\n", 0},
      {"kubectl", "#!/bin/bash\nexport KUBECONFIG=kubernetes.kubeconfig\nkubectl \"$@\"\n", 0},
  };
  for (const auto& f : files) {
    const std::string path = fs::Join(stable, f.file);
    EXPECT_EQ(Read(path), f.content) << f.file;
    auto mode = fs::Mode(path);
    ASSERT_TRUE(mode.ok());
    // Secrets for the owner alone; nothing writable by others.
    if (f.secret) {
      EXPECT_EQ(*mode, 0600) << f.file;
    }
    // 022 is the write permission of group and others. The scripts are asked for as 0755, but the
    // umask may clear more bits, so only these are tested: 0755 & 022 is 0.
    EXPECT_EQ(*mode & 022, 0) << f.file;
  }
  auto ssh = fs::ReadFile(fs::Join(dir_.path(), rack + "/switching/ssh.sh"));
  ASSERT_TRUE(ssh.ok());
  EXPECT_EQ(*ssh, "#!/bin/bash\nssh -i node.ssh_private_key root@fd00::1\n");
  // The host name file gets the same address without brackets as the script, and no line break
  // after it.
  EXPECT_EQ(Read(fs::Join(dir_.path(), rack + "/switching/hostname")), "fd00::1");
}

// Addresses are taken as ssh takes them: IPv6 bare or in brackets (which
// go), IPv4 with an IPv6 prefix, host names.
TEST_F(DatacentersTest, KitHostsAsSSHTakesThem) {
  const struct {
    const char *host, *written;
  } cases[] = {
      {"2001:db8::1", "2001:db8::1"},
      {"[2001:db8::1]", "2001:db8::1"},
      {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
      {"[::1]", "::1"},
      {"FD00::A", "FD00::A"},
      {"main.example", "main.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    // The rows share one rack folder, so each run has to replace the files of the one before, or
    // the old address would be read back.
    api_.Answer("retrieveRackDebuggingKit",
                fake::Reply::Json(200, KitJSON({{"stable", c.host, "", ""}})));
    auto& m = Make();
    ASSERT_FALSE(m.DebugUI(ctx_, Seeded::kRackName));
    const std::string dir = fs::Join(
        dir_.path(), std::string("corvalen-debugging/rack-") + Seeded::kRackID + "/stable");
    EXPECT_EQ(Read(fs::Join(dir, "hostname")), c.written);
    EXPECT_EQ(Read(fs::Join(dir, "ssh.sh")),
              std::string("#!/bin/bash\nssh -i node.ssh_private_key root@") + c.written + "\n");
  }
}

TEST_F(DatacentersTest, KitRefusesHostileValuesBeforeWritingTheirFormation) {
  // The stage becomes a folder name and the host goes unquoted into a shell script. "[::1];x]" has
  // brackets at both ends, but what lies between isn't an address. "h:22" has a colon, which no
  // host name may contain, and "h" is no hex digit. "[]" and "[main.example]" hold no colon
  // inside, so they aren't IPv6. In the last row JSON turns \n into a real line break, which the
  // message shows as \x0a.
  const struct {
    std::vector<Formation> kit;
    std::string want;
  } cases[] = {
      {{{"../x", "h", "", ""}}, "refusing formation stage ../x: not a plain folder name"},
      {{{"a/b", "h", "", ""}}, "refusing formation stage a/b: not a plain folder name"},
      {{{"..", "h", "", ""}}, "refusing formation stage ..: not a plain folder name"},
      {{{"stable", "h; rm -rf ~", "a2V5", ""}},
       "refusing host name h; rm -rf ~ of formation stable: not a host name or address"},
      {{{"stable", "$(id)", "", ""}},
       "refusing host name $(id) of formation stable: not a host name or address"},
      {{{"stable", "-oProxyCommand=x", "", ""}},
       "refusing host name -oProxyCommand=x of formation stable: not a host name or address"},
      {{{"stable", "[::1];x]", "", ""}},
       "refusing host name [::1];x] of formation stable: not a host name or address"},
      {{{"stable", "h:22", "", ""}},
       "refusing host name h:22 of formation stable: not a host name or address"},
      {{{"stable", "[]", "", ""}},
       "refusing host name [] of formation stable: not a host name or address"},
      {{{"stable", "[main.example]", "", ""}},
       "refusing host name [main.example] of formation stable: not a host name or address"},
      {{{"stable", "h\\nrm -rf ~", "", ""}},
       "refusing host name h\\x0arm -rf ~ of formation stable: not a host name or address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    api_.Answer("retrieveRackDebuggingKit", fake::Reply::Json(200, KitJSON(c.kit)));
    auto& m = Make();
    auto err = m.DebugUI(ctx_, Seeded::kRackName);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.want);
    EXPECT_EQ(Out().find("Written"), std::string::npos) << Out();
    // Only the rack's folder is there, nothing in it, nothing beside it.
    auto inside = fs::ReadDirNames(fs::Join(Kit(), std::string("rack-") + Seeded::kRackID));
    // The rack's folder is made before the formations are looked at, so it exists even when the
    // first one is refused. Both checks on a formation come before its own folder is made.
    ASSERT_TRUE(inside.ok());
    EXPECT_TRUE(inside->empty());
    auto beside = fs::ReadDirNames(dir_.path());
    ASSERT_TRUE(beside.ok());
    EXPECT_EQ(*beside, std::vector<std::string>{"corvalen-debugging"});
  }
}

TEST_F(DatacentersTest, KitDecodeFailureKeepsWhatCameBefore) {
  api_.Answer("retrieveRackDebuggingKit",
              fake::Reply::Json(200, KitJSON({{"stable", "h", "a2V5", ""},
                                              {"switching", "h", "not base64!", ""}})));
  auto& m = Make();
  auto err = m.DebugUI(ctx_, Seeded::kRackID);
  ASSERT_TRUE(err);
  // The characters n, o and t at positions 0 to 2 are valid base64; the space at position 3 is the
  // first that isn't.
  EXPECT_EQ(err.message(), "failed to decode private key, illegal base64 data at input byte 3");
  const std::string rack = fs::Join(Kit(), std::string("rack-") + Seeded::kRackID);
  EXPECT_TRUE(fs::Exists(fs::Join(rack, "stable/ssh.sh")));
  auto second = fs::ReadDirNames(fs::Join(rack, "switching"));
  ASSERT_TRUE(second.ok());
  // The formation's folder is made before its key is decoded, so it is left behind empty, while
  // the first formation stays complete.
  EXPECT_TRUE(second->empty());
  // Given its id, the download line shows the id as typed.
  EXPECT_EQ(Out().rfind(std::string("Downloading Debugging Kit ") + Seeded::kRackID, 0), 0u);
}

TEST_F(DatacentersTest, KitIsNeverWrittenThroughALink) {
  testsupport::TempDir elsewhere;
  // The link leads to a real folder, so a check that follows links would accept it; the manager
  // has to look at the link itself.
  ASSERT_EQ(symlink(elsewhere.path().c_str(), Kit().c_str()), 0);
  auto& m = Make();
  auto err = m.DebugUI(ctx_, Seeded::kRackName);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("failed to create temp directory ", 0), 0u) << err.message();
  EXPECT_NE(err.message().find("is not a folder; nothing is written through it"),
            std::string::npos);
  // The marker returned by Entries makes this fail if the folder can't be read, so it really shows
  // that nothing was written there.
  EXPECT_TRUE(Entries(elsewhere.path()).empty());

  // A link planted at a file's place is replaced, its target untouched;
  // a second run rewrites the kit in place.
  ASSERT_EQ(unlink(Kit().c_str()), 0);
  auto& first = Make();
  ASSERT_FALSE(first.DebugUI(ctx_, Seeded::kRackName));
  const std::string stable = fs::Join(Kit(), std::string("rack-") + Seeded::kRackID + "/stable");
  const std::string target = fs::Join(elsewhere.path(), "victim");
  ASSERT_FALSE(fs::WriteFile(target, "untouched", 0644));
  const std::string key = fs::Join(stable, "node.ssh_private_key");
  ASSERT_FALSE(fs::Remove(key));
  ASSERT_EQ(symlink(target.c_str(), key.c_str()), 0);
  // Opened up to 0777 because writing into an existing file would keep that mode. Only a new file
  // put in its place brings the tighter mode back.
  ASSERT_EQ(chmod(fs::Join(stable, "ssh.sh").c_str(), 0777), 0);
  auto& again = Make();
  ASSERT_FALSE(again.DebugUI(ctx_, Seeded::kRackName));
  EXPECT_EQ(Read(target), "untouched");
  // Lstat describes the path itself. A call that follows links would report a regular file even if
  // the link were still there.
  auto info = fs::Lstat(key);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->type, fs::FileType::kRegular);
  // The link's target was made with 0644, so 0600 also confirms that this is the newly written
  // key.
  EXPECT_EQ(ModeOf(key), 0600);
  EXPECT_EQ(ModeOf(fs::Join(stable, "ssh.sh")) & 022, 0);
}

TEST_F(DatacentersTest, KitRefusalsOfTheServerAndUnknownRacks) {
  auto& m = Make();
  EXPECT_EQ(m.DebugUI(ctx_, "nosuch").message(), "rack nosuch does not exists");
  // The rack is looked up before the download line is printed, so an unknown name leaves the
  // output empty.
  EXPECT_EQ(Out(), "");
  api_.Answer("retrieveRackDebuggingKit", fake::Reply::Json(409, R"({"message":"still 10%"})"));
  EXPECT_EQ(m.DebugUI(ctx_, Seeded::kRackName).message(), "still 10%");
  api_.Answer("retrieveRackDebuggingKit", fake::Reply::Json(403, R"({"message":"not yours"})"));
  EXPECT_EQ(m.DebugUI(ctx_, Seeded::kRackName).message(), "not yours");
  // The kit is requested before any folder is made, so a refusal by the server leaves nothing on
  // disk.
  EXPECT_FALSE(fs::Exists(Kit()));
}

TEST_F(DatacentersTest, KitRefusesRackIDsThatAreNotPlainNames) {
  // The rack's folder is "rack-" plus the id, and "rack-.." would pass as a plain name. The ids
  // "." and ".." are therefore refused only because the bare id is checked too. The fourth id
  // reaches the client as a\b.
  for (const char* id : {"..", ".", "a/b", "a\\\\b", "c:d"}) {
    SCOPED_TRACE(id);
    api_.Answer("retrieveDatacenters",
                fake::Reply::Json(200, ListJSON({{.id = id, .name = "odd"}})));
    // The kit is fetched before the id is checked, so this reply is used even though nothing gets
    // written, and TearDown finds no answer left over.
    api_.Answer("retrieveRackDebuggingKit",
                fake::Reply::Json(200, KitJSON({{"stable", "h", "", ""}})));
    auto& m = Make();
    auto err = m.DebugUI(ctx_, "odd");
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message().rfind("refusing rack id ", 0), 0u) << err.message();
    EXPECT_FALSE(fs::Exists(Kit()));
  }
}

}  // namespace
