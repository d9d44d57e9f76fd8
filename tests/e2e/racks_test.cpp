// The racks group through the test build against the local platform (the
// standalone platform in this process, racks moving one status per read).
// Rack lists, kits and refusals the platform never sends are scripted
// replies; pickers are answered line by line on piped input, and under a
// pseudo-terminal where the whole creation road is driven.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/platform_e2e.h"
#include "tests/e2e/runner.h"
#include "tests/fake/standalone.h"
#include "tests/pty/pty_driver.h"
#include "tests/support/files.h"

namespace {

namespace keys = pty::keys;
namespace stdfs = std::filesystem;
using fake::Seeded;
using Lines = std::vector<std::string>;

constexpr char kToken[] = "e2e-racks-token";
constexpr char kBlue[] = "\x1b[34m";
constexpr char kYellow[] = "\x1b[33m";
constexpr char kReset[] = "\x1b[0m";

// A rack record as the API sends it.
struct RackRecord {
  std::string id{}, name{};
  std::string provider_id = Seeded::kProviderID;
  std::string vendor = "do", region = "nyc3", size = "s-2vcpu-4gb";
  std::string status = "READY", detail{};
  std::string runtime = "1.5.0";
  std::optional<std::string> recommended{};
  std::string metric{};  // a RackMetric object, or nothing
  std::string switching{}, switching_detail{};
  bool market = false;
};

std::string Json(const RackRecord& r) {
  std::string out = fmt::format(
      R"({{"id":"{}","name":"{}","providerAccountId":"{}","providerRegion":"{}",)"
      R"("providerVendor":"{}","publicMarket":{},"runtimeVersion":"{}","sizeName":"{}",)"
      R"("status":"{}","statusDetail":"{}","switchingStatus":"{}","switchingStatusDetail":"{}")",
      r.id, r.name, r.provider_id, r.region, r.vendor, r.market, r.runtime, r.size, r.status,
      r.detail, r.switching, r.switching_detail);
  if (r.recommended) out += fmt::format(R"(,"recommendedRuntimeVersion":"{}")", *r.recommended);
  if (!r.metric.empty()) out += R"(,"lastMetric":)" + r.metric;
  return out + "}";
}

std::string Json(const std::vector<RackRecord>& racks) {
  std::string out = "[";
  for (const auto& r : racks) out += (out.size() > 1 ? "," : "") + Json(r);
  return out + "]";
}

fake::Reply Refusal(int status, const std::string& message) {
  return fake::Reply::Json(status, fmt::format(R"({{"code":{},"message":"{}"}})", status, message));
}

int Mode(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

class RacksE2E : public e2e::PlatformE2E {
 protected:
  RacksE2E() : PlatformE2E(kToken, Options()) { platform_.api().ClearCalls(); }
  static fake::StandaloneOptions Options() {
    fake::StandaloneOptions o;
    o.state.status_delay = std::chrono::milliseconds(0);
    return o;
  }

  e2e::RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    auto res = r_.Run(args, input, std::chrono::seconds(30));
    EXPECT_FALSE(res.timed_out);
    return res;
  }
  // Under a fixed file-creation mask.
  e2e::RunResult RunUmasked(const char* umask, const std::vector<std::string>& args) {
    r_.SetLauncher({"/bin/sh", "-c", std::string("umask ") + umask + "; exec \"$0\" \"$@\""});
    auto res = Run(args);
    r_.SetLauncher({});
    return res;
  }
  void ScriptRacks(const std::vector<RackRecord>& racks) {
    platform_.api().Answer("retrieveDatacenters", fake::Reply::Json(200, Json(racks)));
  }
  void ScriptKit(const std::string& formations) {
    platform_.api().Answer("retrieveRackDebuggingKit",
                           fake::Reply::Json(200, R"({"formations":)" + formations + "}"));
  }
};

// ---- listing ----

TEST_F(RacksE2E, ListingPrintsTheUsersRacksWithTheirAttributes) {
  ScriptRacks({
      {.id = "id-alpha",
       .name = "alpha",
       .runtime = "1.4.2",
       .recommended = "1.5.0",
       .metric = R"({"cpuTotal":2000,"cpuUsage":250,"memoryTotal":4096,"memoryUsage":1365})",
       .switching = "SWITCHING",
       .switching_detail = "resizing"},
      // Not ready, no detail, no account, no metric, a change that is over.
      {.id = "id-beta",
       .name = "beta",
       .provider_id = "",
       .vendor = "aws",
       .region = "us-west-2",
       .size = "t3.small",
       .status = "PENDING",
       .runtime = "",
       .recommended = "",
       .switching = "READY"},
      {.id = "id-market", .name = "market", .market = true},
  });
  const std::string alpha = std::string("alpha [") + kBlue + "recommended-upgrade" + kReset + ": " +
                            kYellow + "1.5.0" + kReset +
                            ", cpu: 250/2000m, memory: 1365/4096mb, provider: local, "
                            "region: nyc3, runtime: 1.4.2, size: s-2vcpu-4gb, "
                            "update-status:  SWITCHING resizing , vendor: do]\n";
  const std::string beta = std::string("beta PENDING  [") + kBlue + "recommended-upgrade" + kReset +
                           ": " + kYellow + kReset +
                           ", cpu: <unavailable>, memory: <unavailable>, region: us-west-2, "
                           "size: t3.small, vendor: aws*]\n";
  auto res = Run({"racks", "list"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(res.out, alpha + beta + "\n");
  EXPECT_EQ(res.err, "");
  // The accounts first; metrics always asked for.
  EXPECT_EQ(Operations(), (Lines{"retrieveProviderAccounts", "retrieveDatacenters"}));
  EXPECT_EQ(Calls("retrieveDatacenters").at(0).request.query, "includeMetrics=true");

  // Extra words are ignored; the flag adds each rack's id.
  auto ids = Run({"rack", "ls", "--show-identifiers", "extra", "words"});
  ASSERT_EQ(ids.exit_code, 0) << ids.err;
  auto with_id = [](std::string line, const std::string& before, const std::string& id) {
    return line.insert(line.find(before), "id: " + id + ", ");
  };
  EXPECT_EQ(ids.out,
            with_id(alpha, "memory:", "id-alpha") + with_id(beta, "memory:", "id-beta") + "\n");
}

TEST_F(RacksE2E, ListingOfTheLocalPlatformsRack) {
  auto res = Run({"racks", "list"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(res.out,
            "local-rack [cpu: 500/2000m, memory: 1365/4096mb, provider: local, region: nyc3, "
            "runtime: 1.5.0, size: s-2vcpu-4gb, vendor: do]\n\n");
}

TEST_F(RacksE2E, ListingWithNothingOfTheUsersOwn) {
  const struct {
    const char* label;
    std::vector<RackRecord> racks;
    const char* err;
  } cases[] = {
      {"no racks", {}, "Unfortunately, you have no racks, try running: tolv help racks create\n"},
      {"shared market only", {{.id = "m1", .name = "m1", .market = true}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptRacks(c.racks);
    auto res = Run({"racks", "list"});
    EXPECT_EQ(res.exit_code, 0);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, c.err);
  }
}

// ---- the command line ----

TEST_F(RacksE2E, ArgumentCountsAreRefusedBeforeAnyRequest) {
  const std::vector<std::string> cases[] = {
      {"racks", "create", "a", "b"},  {"racks", "resize"}, {"racks", "delete", "a", "b"},
      {"racks", "upgrade", "a", "b"}, {"racks", "debug"},  {"racks", "debug", "a", "b"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[1] + " with " + std::to_string(args.size() - 2));
    auto res = Run(args);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err.rfind("Error: ", 0), 0u) << res.err;
    EXPECT_EQ(res.out, "");
  }
  EXPECT_TRUE(Operations().empty());
}

TEST_F(RacksE2E, GroupHelpUnderNameAndAliasHidesDebug) {
  for (const char* group : {"racks", "rack"}) {
    SCOPED_TRACE(group);
    auto res = Run({group});
    EXPECT_EQ(res.exit_code, 0);
    EXPECT_EQ(res.out.rfind("Groups of servers to run your apps\n", 0), 0u) << res.out;
    for (const char* sub : {"list", "delete", "create", "upgrade", "resize"}) {
      EXPECT_NE(res.out.find(std::string("\n  ") + sub + " "), std::string::npos) << sub;
    }
    EXPECT_EQ(res.out.find("debug"), std::string::npos) << res.out;
  }
  EXPECT_TRUE(Operations().empty());
}

// ---- creation ----

TEST_F(RacksE2E, CreationSendsTheChoicesAndFollowsTheStatuses) {
  const struct {
    const char* label;
    std::vector<std::string> flags;
    const char* input;
    const char* err;
  } cases[] = {
      {"all given", {"--region", "nyc3", "--size", "s-1vcpu-2gb"}, "", ""},
      {"region picked",
       {"--size", "s-1vcpu-2gb"},
       "nyc3: New York 3\n",
       "Resuming rack creation\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    platform_.api().ClearCalls();
    const std::string name = std::string("r-") + (c.input[0] ? "picked" : "given");
    std::vector<std::string> args = {"racks", "create", name, "--provider", "local"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = Run(args, c.input);
    ASSERT_EQ(res.exit_code, 0) << res.out << res.err;
    // One read per status of the platform, each printed once.
    EXPECT_TRUE(res.out.ends_with("Provisioning Rack " + name +
                                  "\n"
                                  "=> PROVISIONING: creating the servers\n"
                                  "=> CONFIGURING: installing the runtime\n"
                                  "=> READY\n"))
        << res.out;
    EXPECT_EQ(res.err, c.err);
    auto created = Calls("createDatacenter");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(created[0].path_params.at("id"),
                         std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                    "[0-9a-f]{12}")))
        << created[0].path_params.at("id");
    EXPECT_EQ(created[0].request.body, R"({"name":")" + name + R"(","providerAccountId":")" +
                                           Seeded::kProviderID +
                                           R"(","region":"nyc3","size":"s-1vcpu-2gb"})"
                                           "\n");
    auto reads = Calls("retrieveDatacenters");
    EXPECT_EQ(reads.size(), 3u);
    for (const auto& r : reads) EXPECT_EQ(r.request.query, "includeMetrics=false");
  }
}

TEST_F(RacksE2E, CreationPrintsEachChangeOfStatusOnce) {
  using Reads = std::vector<std::pair<std::string, std::string>>;
  const struct {
    Reads reads;  // of the wait, the last one repeated
    const char* lines;
  } cases[] = {
      {{{"PENDING", "queued"},
        {"PENDING", "queued"},
        {"PENDING", "ordering servers"},
        {"PROVISIONING", ""},
        {"PROVISIONING", ""},
        {"READY", ""}},
       "=> PENDING: queued\n=> PENDING: ordering servers\n=> PROVISIONING\n=> READY\n"},
      // Ready at once: no second read.
      {{{"READY", "fine"}}, "=> READY: fine\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "r" + std::to_string(++n);
    SCOPED_TRACE(name);
    platform_.api().ClearCalls();
    auto next = std::make_shared<size_t>(0);
    auto mu = std::make_shared<std::mutex>();
    platform_.api().Answer("retrieveDatacenters", [&c, name, next, mu](const fake::APICall&) {
      std::lock_guard lock(*mu);
      const auto& [status, detail] = c.reads[std::min(*next, c.reads.size() - 1)];
      ++*next;
      return fake::Reply::Json(
          200, Json(std::vector<RackRecord>{
                   {.id = "other", .name = name + "-other", .status = "BROKEN", .detail = "x"},
                   {.id = "new", .name = name, .status = status, .detail = detail}}));
    });
    auto res = Run({"racks", "create", name, "--provider", "local", "--region", "nyc3", "--size",
                    "s-1vcpu-2gb"});
    ASSERT_EQ(res.exit_code, 0) << res.out << res.err;
    EXPECT_EQ(res.out, "Provisioning Rack " + name + "\n" + c.lines);
    EXPECT_EQ(Calls("retrieveDatacenters").size(), c.reads.size()) << "no read after READY";
  }
}

TEST_F(RacksE2E, ANewRackThatLeavesTheListEndsTheWait) {
  auto reads = std::make_shared<int>(0);
  auto mu = std::make_shared<std::mutex>();
  platform_.api().Answer("retrieveDatacenters", [reads, mu](const fake::APICall&) {
    std::lock_guard lock(*mu);
    const bool first = (*reads)++ == 0;
    return fake::Reply::Json(
        200, first ? Json(std::vector<RackRecord>{{.id = "n", .name = "r1", .status = "PENDING"}})
                   : "[]");
  });
  auto res = Run({"racks", "create", "r1", "--provider", "local", "--region", "nyc3", "--size",
                  "s-1vcpu-2gb"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.out, "Provisioning Rack r1\n=> PENDING\n");
  EXPECT_EQ(res.err.rfind("Error: rack r1 is no longer in the rack list\n", 0), 0u) << res.err;
}

TEST_F(RacksE2E, CreationRefusals) {
  const struct {
    const char* label;
    std::vector<std::string> args;
    std::optional<fake::Reply> reply;  // of createDatacenter; none: the platform's
    const char* error;
    bool sent;
    const char* input = "";
  } cases[] = {
      {"unknown account",
       {"r2", "--provider", "nobody", "--region", "nyc3", "--size", "s"},
       {},
       "unable to find provider nobody",
       false},
      {"picked region with an error",
       {"r2", "--provider", "local", "--size", "s"},
       {},
       "Error found in selected region: this region takes no new racks",
       false,
       "lon1: London 1\n"},
      // A given region is sent unchecked; the platform decides.
      {"unknown region",
       {"r2", "--provider", "local", "--region", "mars", "--size", "s"},
       {},
       "region mars is not offered by do",
       true},
      {"name taken",
       {"local-rack", "--provider", "local", "--region", "nyc3", "--size", "s"},
       {},
       "a rack named local-rack already exists",
       true},
      {"message with percent signs",
       {"r2", "--provider", "local", "--region", "nyc3", "--size", "s"},
       Refusal(422, "quota 100% used, %s %d"),
       "quota 100% used, %s %d",
       true},
      {"conflict",
       {"r2", "--provider", "local", "--region", "nyc3", "--size", "s"},
       Refusal(409, "already 50%"),
       "already 50%",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.reply) platform_.api().Answer("createDatacenter", *c.reply);
    platform_.api().ClearCalls();
    std::vector<std::string> args = {"racks", "create"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = Run(args, c.input);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err.rfind(std::string("Error: ") + c.error + "\n", 0), 0u) << res.err;
    EXPECT_EQ(Calls("createDatacenter").size(), c.sent ? 1u : 0u);
    EXPECT_TRUE(Calls("retrieveDatacenters").empty()) << "no wait after a refusal";
  }
}

TEST_F(RacksE2E, CreationThroughThePickersOnATerminal) {
  const struct {
    const char* shown;  // once the picker or prompt is up
    bool down;          // one row down before Enter
    const char* chosen;
  } steps[] = {
      {"[Create new provider]", true, "v Provider: local"},
      {"sfo3: San Francisco 3", true, "v Region: nyc3: New York 3"},
      {"Name:", false, "v Name: "},  // the suggested name
      {"s-1vcpu-2gb", true, "v Size: s-2vcpu-4gb"},
  };
  auto s = Start({"racks", "create"});
  for (const auto& step : steps) {
    ASSERT_TRUE(s->ExpectScreen(step.shown));
    if (step.down) s->Send(keys::kDown);
    s->Send(keys::kEnter);
    ASSERT_TRUE(s->ExpectScreen(step.chosen));
  }
  ASSERT_TRUE(s->Expect("=> READY"));
  EXPECT_EQ(s->Wait(), 0);

  auto created = Calls("createDatacenter");
  ASSERT_EQ(created.size(), 1u);
  std::smatch m;
  const std::string& body = created[0].request.body;
  ASSERT_TRUE(std::regex_search(body, m, std::regex(R"re("name":"([^"]*)")re"))) << body;
  const std::string name = m[1];
  // One animal, "vicuña", holds a letter beyond a to z.
  EXPECT_TRUE(std::regex_match(name, std::regex("(?:[a-z]|\xc3\xb1)+-[0-9a-z]{3}-do-nyc3")))
      << name;
  EXPECT_NE(body.find(R"("region":"nyc3","size":"s-2vcpu-4gb")"), std::string::npos) << body;
  EXPECT_NE(s->Output().find("Provisioning Rack " + name), std::string::npos);
  // "Resuming" once after the account and once after the region.
  const std::string out = s->Output();
  size_t resumed = 0;
  for (size_t at = out.find("Resuming rack creation"); at != std::string::npos;
       at = out.find("Resuming rack creation", at + 1)) {
    ++resumed;
  }
  EXPECT_EQ(resumed, 2u);
}

TEST_F(RacksE2E, AnInterruptedNamePromptCreatesNothing) {
  auto s = Start({"racks", "create", "--provider", "local", "--region", "nyc3"});
  ASSERT_TRUE(s->ExpectScreen("Name:"));
  s->Send(keys::kCtrlC);
  EXPECT_EQ(s->Wait(), 1);
  EXPECT_EQ(Operations(), Lines{"retrieveProviderAccounts"});
}

// ---- delete, upgrade, resize ----

// Two racks of one name, racks that cannot be upgraded, one whose account
// is gone, one of the platform's own and one named as another's id.
const std::vector<RackRecord> kMaintained = {
    {.id = "id-a1", .name = "twin", .runtime = "1.4.2", .recommended = "1.5.0"},
    {.id = "id-b2", .name = "twin", .runtime = "1.4.2", .recommended = "1.5.0"},
    {.id = "id-c3", .name = "solo"},
    {.id = "id-e5", .name = "fresh", .runtime = "1.4.2", .recommended = ""},
    {.id = "id-d4", .name = "orphan", .provider_id = "gone-account", .recommended = "1.5.0"},
    {.id = "", .name = "shared", .recommended = "1.5.0", .market = true},
    // Named as another rack's id: the id wins.
    {.id = "id-f6", .name = "id-b2", .runtime = "1.4.2", .recommended = "1.5.0"},
};

TEST_F(RacksE2E, MaintenanceActsOnTheRackNamedOrPicked) {
  ScriptRacks(kMaintained);
  platform_.api().Answer("updateDatacenter", fake::Reply::Json(200, "{}"));
  platform_.api().Answer("deleteDatacenter", fake::Reply::Json(200, ""));
  const struct {
    std::vector<std::string> args;
    const char* input;  // picker rows: 1 [New rack], 2 twin, 3 twin, 4 solo ...
    const char* id;     // the rack changed; none: nothing sent
    const char* body;
    const char* result;  // the last line of the output, or the error
  } cases[] = {
      {{"upgrade", "twin"}, "", "id-a1", R"({"runtimeVersion":"1.5.0"})", "Rack twin upgrading"},
      {{"upgrade", "id-b2"}, "", "id-b2", R"({"runtimeVersion":"1.5.0"})", "Rack twin upgrading"},
      {{"upgrade"}, "3\n", "id-b2", R"({"runtimeVersion":"1.5.0"})", "Rack twin upgrading"},
      {{"upgrade", "solo"},
       "",
       nullptr,
       nullptr,
       "nothing to upgrade, Racks is already at the recommended runtime version 1.5.0"},
      {{"upgrade", "fresh"},
       "",
       nullptr,
       nullptr,
       "nothing to upgrade, Racks is already at the recommended runtime version 1.4.2"},
      {{"upgrade", "orphan"},
       "",
       nullptr,
       nullptr,
       "provider account gone-account of rack orphan not found"},
      {{"upgrade", "shared"}, "", nullptr, nullptr, "you cannot configure Corvalen racks"},
      {{"upgrade", "TWIN"}, "", nullptr, nullptr, "racks TWIN does not exists"},
      {{"resize", "twin", "s-4vcpu-8gb"},
       "",
       "id-a1",
       R"({"sizeName":"s-4vcpu-8gb"})",
       "Rack twin resizing"},
      {{"resize", "id-b2", "s-4vcpu-8gb", "ignored"},
       "",
       "id-b2",
       R"({"sizeName":"s-4vcpu-8gb"})",
       "Rack twin resizing"},
      // The size picker of the account's region, cheapest first.
      {{"resize", "id-b2"}, "2\n", "id-b2", R"({"sizeName":"s-2vcpu-4gb"})", "Rack twin resizing"},
      {{"resize", "orphan"},
       "",
       nullptr,
       nullptr,
       "provider account gone-account of rack orphan not found"},
      {{"resize", "shared", "s-4vcpu-8gb"},
       "",
       nullptr,
       nullptr,
       "you cannot configure Corvalen racks"},
      {{"resize", "nosuch", "s-4vcpu-8gb"}, "", nullptr, nullptr, "rack not found"},
      {{"delete", "twin", "--force"}, "", "id-a1", "", "Rack twin deleting"},
      {{"delete", "-f"}, "3\n", "id-b2", "", "Rack twin deleting"},
      {{"delete"}, "3\ny\n", "id-b2", "", "Rack twin deleting"},
      {{"delete", "orphan"}, "Y\n", "id-d4", "", "Rack orphan deleting"},
      {{"delete", "twin"}, "n\n", nullptr, nullptr, "confirmation failed"},
      {{"delete", "shared"}, "", nullptr, nullptr, "you cannot delete Corvalen racks"},
      {{"delete", "nosuch", "-f"}, "", nullptr, nullptr, "rack nosuch does not exists"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"racks"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(fmt::format("{} <- {:?}", fmt::join(args, " "), c.input));
    platform_.api().ClearCalls();
    auto res = Run(args, c.input);
    const char* op = c.args[0] == "delete" ? "deleteDatacenter" : "updateDatacenter";
    auto sent = Calls(op);
    if (!c.id) {
      EXPECT_EQ(res.exit_code, 1);
      EXPECT_EQ(res.err.rfind(std::string("Error: ") + c.result, 0), 0u) << res.err;
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(res.exit_code, 0) << res.out << res.err;
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path_params.at("id"), c.id);
    EXPECT_EQ(sent[0].request.body, *c.body ? std::string(c.body) + "\n" : "");
    EXPECT_TRUE(res.out.ends_with(std::string(c.result) + "\n")) << res.out;
    // One list read, whatever picker or lookup ran.
    EXPECT_EQ(Calls("retrieveDatacenters").size(), 1u);
  }
}

TEST_F(RacksE2E, DeleteAsksAfterThePickerAndItsNewRackIsTheOneDestroyed) {
  // [New rack], then the account, the region, the suggested name, the
  // cheapest size, then the confirmation.
  auto res = Run({"racks", "delete"}, "1\nlocal\nnyc3: New York 3\n\n1\ny\n");
  ASSERT_EQ(res.exit_code, 0) << res.out << res.err;
  auto created = Calls("createDatacenter");
  auto deleted = Calls("deleteDatacenter");
  ASSERT_EQ(created.size(), 1u);
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].path_params.at("id"), created[0].path_params.at("id"));
  const size_t ready = res.out.find("=> READY\n");
  const size_t asked = res.out.find("Are you sure you want to destroy this rack? [yn]");
  ASSERT_NE(ready, std::string::npos) << res.out;
  ASSERT_NE(asked, std::string::npos) << res.out;
  EXPECT_LT(ready, asked) << "asked once the rack is ready";
  EXPECT_TRUE(res.out.ends_with(" deleting\n")) << res.out;

  // Gone from the platform's list.
  auto list = Run({"racks", "list"});
  EXPECT_EQ(list.out.rfind("local-rack ", 0), 0u) << list.out;
  EXPECT_EQ(list.out.find('\n'), list.out.size() - 2) << list.out;
}

TEST_F(RacksE2E, ThePlatformsRefusalsAreShownAsSent) {
  const struct {
    const char* operation;
    int status;
    std::vector<std::string> args;
  } cases[] = {
      {"updateDatacenter", 409, {"racks", "resize", "local-rack", "s-4vcpu-8gb"}},
      {"updateDatacenter", 404, {"racks", "resize", "local-rack", "s-4vcpu-8gb"}},
      {"deleteDatacenter", 404, {"racks", "delete", "-f", "local-rack"}},
      {"retrieveRackDebuggingKit", 403, {"racks", "debug", "local-rack"}},
      {"retrieveRackDebuggingKit", 409, {"racks", "debug", "local-rack"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.operation, c.status));
    const std::string message = fmt::format("refused {}: 100% %s %v", c.status);
    platform_.api().Answer(c.operation, Refusal(c.status, message));
    auto res = Run(c.args);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err.rfind("Error: " + message + "\n", 0), 0u) << res.err;
  }
  // And the platform's own: the seeded rack runs an environment.
  platform_.api().Answer("deleteDatacenter",
                         [this](const fake::APICall& c) { return platform_.state().Handle(c); });
  auto res = Run({"racks", "delete", "--force", "local-rack"});
  EXPECT_EQ(res.err.rfind("Error: rack local-rack runs environment demo; delete it first\n", 0), 0u)
      << res.err;
}

// ---- the debugging kit ----

class KitE2E : public RacksE2E {
 protected:
  KitE2E() {
    // Two levels down, so that a path leading out of the kit's folder
    // still lands inside what the test looks at.
    stdfs::create_directories(Cwd());
    r_.SetWorkdir(Cwd());
  }
  std::string Root() const { return r_.workdir(); }
  std::string Cwd() const { return r_.workdir() + "/in/side"; }
  std::string RackDir() const { return std::string("corvalen-debugging/rack-") + Seeded::kRackID; }
  std::string At(const std::string& relative) const { return Cwd() + "/" + relative; }
  Lines Tree() const { return testsupport::Tree(Root()); }
  // The tree with these paths below the working directory.
  static Lines Expected(const Lines& below) {
    Lines out = {"in/", "in/side/"};
    for (const auto& p : below) out.push_back("in/side/" + p);
    std::sort(out.begin(), out.end());
    return out;
  }
  Lines Formation(const std::string& stage, bool secrets = true) const {
    const std::string d = RackDir() + "/" + stage + "/";
    Lines out = {d, d + "hostname", d + "kubectl", d + "ssh.sh"};
    if (secrets) out.insert(out.end(), {d + "kubernetes.kubeconfig", d + "node.ssh_private_key"});
    return out;
  }
  Lines RackFolders() const { return {"corvalen-debugging/", RackDir() + "/"}; }
  static Lines Join(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

const char kLocalKey[] =
    "-----BEGIN OPENSSH PRIVATE KEY-----\nlocal platform key of local-rack\n"
    "-----END OPENSSH PRIVATE KEY-----\n";
const char kLocalKubeConfig[] =
    "apiVersion: v1\nkind: Config\nclusters:\n- name: local-rack\n  cluster:\n"
    "    server: https://local-rack.racks.local:6443\n";
const char kKubectl[] = "#!/bin/bash\nexport KUBECONFIG=kubernetes.kubeconfig\nkubectl \"$@\"\n";

TEST_F(KitE2E, ThePlatformsKitUnderAFixedUmaskAndAgainInPlace) {
  const std::string d = RackDir() + "/stable";
  const std::string expected_out =
      "Expanding to " + RackDir() + "\n" + "Written " + d + "/node.ssh_private_key\n" + "Written " +
      d + "/kubernetes.kubeconfig\n" + "Written " + d + "/hostname\n" + "Written " + d +
      "/ssh.sh\n" + "Written " + d + "/kubectl\n" +
      "Switch to this formation directory by typing:\n" + "\t cd " + d + "\n\n";
  const struct {
    const char* umask;
    int open;  // folders, hostname and scripts
  } masks[] = {{"027", 0750}, {"000", 0755}, {"077", 0700}};
  bool first = true;
  for (const auto& m : masks) {
    SCOPED_TRACE(std::string("umask ") + m.umask);
    if (!first) {
      // Left behind by hand: loose modes, longer contents.
      chmod(At(d + "/node.ssh_private_key").c_str(), 0666);
      chmod(At(d + "/ssh.sh").c_str(), 0777);
      WriteFile(At(d + "/hostname"), "a host name longer than the one the kit holds\n");
    }
    // By name, then by id: the folder is the id's either way.
    const std::string typed = first ? Seeded::kRackName : Seeded::kRackID;
    auto res = RunUmasked(m.umask, {"racks", "debug", typed});
    ASSERT_EQ(res.exit_code, 0) << res.out << res.err;
    EXPECT_EQ(res.out, "Downloading Debugging Kit " + typed + "\n" + expected_out);
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(Tree(), Expected(Join(RackFolders(), Formation("stable"))));

    EXPECT_EQ(testsupport::ReadFile(At(d + "/node.ssh_private_key")), kLocalKey);
    EXPECT_EQ(testsupport::ReadFile(At(d + "/kubernetes.kubeconfig")), kLocalKubeConfig);
    EXPECT_EQ(testsupport::ReadFile(At(d + "/hostname")), "local-rack.racks.local");
    EXPECT_EQ(testsupport::ReadFile(At(d + "/ssh.sh")),
              "#!/bin/bash\nssh -i node.ssh_private_key root@local-rack.racks.local\n");
    EXPECT_EQ(testsupport::ReadFile(At(d + "/kubectl")), kKubectl);
    for (const char* secret : {"/node.ssh_private_key", "/kubernetes.kubeconfig"}) {
      EXPECT_EQ(Mode(At(d + secret)), 0600) << secret;
    }
    for (const char* file : {"/hostname", "/ssh.sh", "/kubectl"}) {
      EXPECT_EQ(Mode(At(d + file)), m.open) << file;
    }
    // Folders made by the first run keep the mode they were made with.
    if (first) {
      for (const std::string& dir : {std::string("corvalen-debugging"), RackDir(), d}) {
        EXPECT_EQ(Mode(At(dir)), m.open) << dir;
      }
    }
    first = false;
  }
}

TEST_F(KitE2E, TwoFormationsEachWithTheirFiles) {
  // The switching formation has neither key nor cluster configuration and
  // an IPv6 address for a host.
  ScriptKit(R"([
    {"stage":"stable","mainHostname":"main.example","mainSSHPrivateKey":"a2V5LTE=",
     "kubeConfig":"a3ViZS0x"},
    {"stage":"switching","mainHostname":"[fd00::1]"}
  ])");
  auto res = Run({"racks", "debug", Seeded::kRackName});
  ASSERT_EQ(res.exit_code, 0) << res.out << res.err;
  EXPECT_EQ(Tree(), Expected(Join(Join(RackFolders(), Formation("stable")),
                                  Formation("switching", false))));
  const std::string s = RackDir() + "/stable/", w = RackDir() + "/switching/";
  EXPECT_EQ(testsupport::ReadFile(At(s + "node.ssh_private_key")), "key-1");
  EXPECT_EQ(testsupport::ReadFile(At(s + "kubernetes.kubeconfig")), "kube-1");
  // Written without the brackets, as ssh takes an address.
  EXPECT_EQ(testsupport::ReadFile(At(w + "hostname")), "fd00::1");
  // The scripts name the files that are missing all the same.
  EXPECT_EQ(testsupport::ReadFile(At(w + "ssh.sh")),
            "#!/bin/bash\nssh -i node.ssh_private_key root@fd00::1\n");
  EXPECT_EQ(testsupport::ReadFile(At(w + "kubectl")), kKubectl);
  for (const auto& dir : {s, w}) {
    const std::string hint = "Switch to this formation directory by typing:\n\t cd " +
                             dir.substr(0, dir.size() - 1) + "\n\n";
    EXPECT_NE(res.out.find(hint), std::string::npos) << res.out;
  }
  EXPECT_TRUE(res.out.ends_with("Written " + w +
                                "kubectl\nSwitch to this formation directory "
                                "by typing:\n\t cd " +
                                RackDir() + "/switching\n\n"))
      << res.out;
}

TEST_F(KitE2E, InvalidBase64InTheSecondFormationStopsThere) {
  ScriptKit(R"([
    {"stage":"stable","mainHostname":"h1","mainSSHPrivateKey":"a2V5LTE=","kubeConfig":"a3ViZS0x"},
    {"stage":"switching","mainHostname":"h2","mainSSHPrivateKey":"a2V5-LTE_","kubeConfig":"a3ViZS0x"},
    {"stage":"third","mainHostname":"h3"}
  ])");
  auto res = Run({"racks", "debug", Seeded::kRackName});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err.rfind("Error: failed to decode private key, ", 0), 0u) << res.err;
  EXPECT_EQ(Tree(),
            Expected(Join(Join(RackFolders(), Formation("stable")), {RackDir() + "/switching/"})));
}

TEST_F(KitE2E, HostileValuesWriteNothingForTheirFormation) {
  const std::string good = R"({"stage":"stable","mainHostname":"h1","mainSSHPrivateKey":"a2V5"})";
  const struct {
    const char* label;
    std::string second;  // the second formation
    std::string error;
  } cases[] = {
      {"stage leading out", R"({"stage":"../../../x","mainHostname":"h"})",
       "refusing formation stage ../../../x"},
      {"stage with a slash", R"({"stage":"a/b","mainHostname":"h"})",
       "refusing formation stage a/b"},
      {"stage with a backslash", R"({"stage":"a\\b","mainHostname":"h"})",
       "refusing formation stage a\\b"},
      {"stage dot-dot", R"({"stage":"..","mainHostname":"h"})", "refusing formation stage .."},
      {"stage dot", R"({"stage":".","mainHostname":"h"})", "refusing formation stage ."},
      {"stage with a colon", R"({"stage":"c:x","mainHostname":"h"})",
       "refusing formation stage c:x"},
      {"stage with a NUL", R"({"stage":"a\u0000b","mainHostname":"h"})",
       "refusing formation stage a"},
      {"stage empty", R"({"stage":"","mainHostname":"h"})", "refusing formation stage "},
      {"host with a command", R"({"stage":"switching","mainHostname":"h;touch pwned"})",
       "refusing host name h;touch pwned of formation switching"},
      {"host with a substitution", R"k({"stage":"switching","mainHostname":"$(touch pwned)"})k",
       "refusing host name $(touch pwned) of formation switching"},
      {"host as an option", R"({"stage":"switching","mainHostname":"-oProxyCommand=x"})",
       "refusing host name -oProxyCommand=x of formation switching"},
      {"host with a blank", R"({"stage":"switching","mainHostname":"h x"})",
       "refusing host name h x of formation switching"},
      {"host with a line", R"({"stage":"switching","mainHostname":"h\nrm -rf ~"})",
       "refusing host name h\\x0arm -rf ~ of formation switching"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    stdfs::remove_all(At("corvalen-debugging"));
    ScriptKit("[" + good + "," + c.second + "]");
    auto res = Run({"racks", "debug", Seeded::kRackName});
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err.rfind("Error: " + c.error, 0), 0u) << res.err;
    // The first formation only.
    const std::string d = RackDir() + "/stable/";
    EXPECT_EQ(Tree(), Expected(Join(RackFolders(), {d, d + "hostname", d + "kubectl",
                                                    d + "node.ssh_private_key", d + "ssh.sh"})));
  }
}

TEST_F(KitE2E, HostileRackIdsWriteNothing) {
  for (const char* id : {"..", "a\\b", "c:d"}) {
    SCOPED_TRACE(id);
    std::string quoted = id;
    if (quoted == "a\\b") quoted = "a\\\\b";
    platform_.api().Answer(
        "retrieveDatacenters",
        fake::Reply::Json(200, std::string(R"([{"id":")") + quoted + R"(","name":"odd"}])"));
    ScriptKit(R"([{"stage":"stable","mainHostname":"h"}])");
    auto res = Run({"racks", "debug", "odd"});
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err.rfind(std::string("Error: refusing rack id ") + id, 0), 0u) << res.err;
    EXPECT_EQ(Tree(), Expected({}));
  }
}

TEST_F(KitE2E, NothingIsWrittenThroughALink) {
  e2e::TempDir elsewhere;
  const std::string target_dir = elsewhere.path() + "/dir";
  const std::string target_file = elsewhere.path() + "/file";
  const std::string d = RackDir() + "/stable";
  const struct {
    std::string link;  // below the working directory
    bool to_file;
    std::string error;  // empty: the kit is written, the link replaced
  } cases[] = {
      {"corvalen-debugging", false,
       "failed to create temp directory corvalen-debugging is not a folder; nothing is written "
       "through it"},
      {RackDir(), false,
       "failed to create temp directory " + RackDir() +
           " is not a folder; nothing is written through it"},
      {d, false, d + " is not a folder; nothing is written through it"},
      {d + "/hostname", true, ""},
      {d + "/node.ssh_private_key", true, ""},
      {d + "/kubectl", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    stdfs::remove_all(At("corvalen-debugging"));
    stdfs::remove_all(target_dir);
    stdfs::create_directories(target_dir);
    WriteFile(target_file, "keep");
    chmod(target_file.c_str(), 0644);
    stdfs::create_directories(stdfs::path(At(c.link)).parent_path());
    stdfs::create_symlink(c.to_file ? target_file : target_dir, At(c.link));

    auto res = Run({"racks", "debug", Seeded::kRackName});
    EXPECT_EQ(testsupport::Tree(target_dir), Lines{});
    EXPECT_EQ(testsupport::ReadFile(target_file), "keep");
    EXPECT_EQ(Mode(target_file), 0644);
    if (!c.error.empty()) {
      EXPECT_EQ(res.exit_code, 1);
      EXPECT_EQ(res.err.rfind("Error: " + c.error + "\n", 0), 0u) << res.err;
      continue;
    }
    ASSERT_EQ(res.exit_code, 0) << res.err;
    EXPECT_EQ(Tree(), Expected(Join(RackFolders(), Formation("stable"))));
    EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(At(c.link)))) << "link replaced";
  }
}

TEST_F(KitE2E, UnknownRackAsksForNoKit) {
  auto res = Run({"racks", "debug", "nosuch"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err.rfind("Error: rack nosuch does not exists\n", 0), 0u) << res.err;
  EXPECT_EQ(res.out, "");
  EXPECT_TRUE(Calls("retrieveRackDebuggingKit").empty());
  EXPECT_EQ(Tree(), Expected({}));
}

}  // namespace
