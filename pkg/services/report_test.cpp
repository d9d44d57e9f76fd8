// The listing's block of a service from hand-made records on a fixed clock:
// the whole report of a small stack, and the records the server may leave
// out.
#include "pkg/services/report.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

namespace models = ostrel::models;
using namespace std::chrono_literals;
using services::FullServiceState;
using services::ServiceBindingHeader;
using services::ServiceInstance;

// 2025-06-10T12:00:00Z
const civil::Clock::time_point kNow = civil::Clock::time_point(1749556800s);

// Negative offsets lie before kNow. The second argument sets only the zone the moment is told in,
// as seconds from UTC, so -5 * 3600 means -05:00.
models::DateTime At(std::chrono::seconds from_now, int32_t offset = 0) {
  return models::DateTime::FromTimePoint(kNow + from_now, offset);
}

// Both times count from kNow. A time left out stays unset in the record instead of becoming kNow,
// which is how the tests get processes that never started or whose end alone is known.
models::InstanceProcess Process(std::string status, std::optional<std::chrono::seconds> started,
                                std::optional<std::chrono::seconds> finished = {},
                                bool restarted = false) {
  models::InstanceProcess p{.Restarted = restarted, .Status = std::move(status)};
  if (started) p.StartedAt = At(*started);
  if (finished) p.FinishedAt = At(*finished);
  return p;
}

// Takes the process by value and hands it back, so a call can wrap Process(...) inside an
// initializer list. A process not passed through here has no exit record at all, which prints
// differently from a code of 0.
models::InstanceProcess Exited(models::InstanceProcess p, int32_t code, std::string message,
                               std::string reason) {
  p.Exit = models::InstanceProcessExit{
      .Code = code, .Message = std::move(message), .Reason = std::move(reason)};
  return p;
}

// The rack's id is derived from its name, so two instances given the same rack name fall into one
// group. Without a version there is no deployment record and the instance line ends after the
// status; with one, `latest` decides between "(Latest)" and "(Old)".
ServiceInstance Instance(std::string name, std::optional<std::string> rack,
                         std::vector<models::InstanceProcess> processes,
                         std::optional<int32_t> version = {}, bool latest = true) {
  ServiceInstance in{.Name = std::move(name)};
  if (rack) in.Rack = models::RackBasicInfo{.ID = "id-" + *rack, .Name = *rack};
  if (version) in.Deployment = models::DeploymentHeader{.Last = latest, .Version = *version};
  // The list is optional in the record. Creating it even for no processes keeps the push_back
  // below valid, and lets a test append to an instance made with an empty list.
  in.Processes.emplace();
  for (auto& p : processes) in.Processes->push_back(std::move(p));
  return in;
}

// The count is a double because the record may hold a fraction, as the 2.5 case does. Published,
// WorkerAsJob, Cron and Deployment keep their defaults, which print as a plain worker without a
// deployment line.
FullServiceState Service(std::string name, std::vector<std::string> command, double instances) {
  FullServiceState s;
  // Must come before the next line, which moves the name away.
  s.ID = "id-" + name;
  s.Name = std::move(name);
  s.Command = std::move(command);
  s.Instances = instances;
  return s;
}

// What one call of Print left behind: the error of the last block tried, the text of all blocks up
// to and including it, and the bindings lookups in order.
struct Printed {
  errors::Error err;
  std::string out;
  std::vector<std::string> asked;  // the service ids whose bindings were read
};

// Prints the services one after another into a single stream, as a listing would, and stops at the
// first error. A non-empty bindings_error makes each bindings lookup fail.
Printed Print(const std::vector<FullServiceState>& all, bool show_identifiers = false,
              errors::Error bindings_error = {}) {
  iostreams::TestIOStreams io;
  Printed p;
  auto bindings = [&](const std::string& id) -> errors::Result<std::vector<ServiceBindingHeader>> {
    // Recorded before the failure below, so a refused lookup still counts as asked.
    p.asked.push_back(id);
    if (bindings_error) return bindings_error;
    return std::vector<ServiceBindingHeader>{{.URL = "https://" + id + ".apps.test"},
                                             {.URL = "https://www.example.com/api"}};
  };
  for (const auto& s : all) {
    p.err = services::PrintServiceBlock(io, s, show_identifiers, kNow, bindings);
    if (p.err) break;
  }
  // Read after the loop on both paths, so the lines written ahead of a failure can be checked too.
  p.out = io.OutText();
  return p;
}

TEST(ServiceReportTest, AStackWithAWebServiceAJobACronJobAndAWorkerOnTwoRacks) {
  auto web = Service("web", {"node", "server.js"}, 1);
  web.Published = true;
  web.Deployment = models::DeploymentHeader{.Version = 3};
  // Five processes, of which the expected history shows the last three. The restart count is still
  // 2, because it includes the restarted crash that is no longer shown. The misconfigured process
  // has no times and prints as "about a second ago"; the cancelled one has only an end, so its age
  // is told from that, 30 seconds.
  web.ActualInstances = {Instance(
      "web-3-1", "edge-rack",
      {Process("STARTING", -5min), Exited(Process("CRASHED", -3min, -150s, true), 1, "err", "boom"),
       Exited(Process("MISCONFIGURED", {}), 0, "bad env", "PORT unset"),
       Process("CANCELLED", {}, -30s), Process("RUNNING", -45s, {}, true)},
      3)};
  // Set afterwards because Instance takes no usage. An instance of a web service or worker without
  // it prints <unavailable> for both values.
  web.ActualInstances[0].LastMetric =
      models::ServiceInstanceMetric{.CPUUsage = 12, .MemoryUsage = 96};

  // A job without a cron prints its port where other services print the expected instances, and
  // its rack line carries no (1/1). Its run of 26 hours ago is told as "one day ago", and the
  // finished instance has no usage line.
  auto job = Service("migrate", {"rake", "db:migrate"}, 1);
  job.WorkerAsJob = true;
  job.Port = 3000;
  job.Deployment = models::DeploymentHeader{.Version = 3};
  job.ActualInstances = {
      Instance("migrate-3-1", "local-rack", {Process("DONE", -26h, -26h + 20s)}, 3)};

  // A cron turns the job into a CronJob. The next run is 5h30m20s away and prints as "5 hours 30
  // minutes", the seconds being dropped. With no deployment the block has no such line, and the
  // unset port prints as 0.
  auto cron = Service("nightly", {"./report"}, 1);
  cron.WorkerAsJob = true;
  cron.Cron = models::Cron{.NextAt = At(5h + 30min + 20s), .Schedule = "@daily"};

  // The instances alternate between racks on purpose: local, edge, local. Racks print in order of
  // first appearance with their instances gathered, so worker-3-2 comes before worker-2-1. It
  // counts towards (2/2) though it has no process and so no status. The running process started
  // 9m55s ago, which rounds to 10 minutes.
  auto worker = Service("worker", {"bundle", "exec", "sidekiq"}, 2);
  worker.Deployment = models::DeploymentHeader{.Version = 3};
  worker.ActualInstances = {
      Instance("worker-3-1", "local-rack",
               {Exited(Process("CRASHED", -10min, -10min + 3s), 137, "OOMKilled",
                       "memory limit reached"),
                Process("RUNNING", -9min - 55s, {}, true)},
               3),
      Instance("worker-2-1", "edge-rack", {Process("RUNNING", -2h)}, 2, false),
      Instance("worker-3-2", "local-rack", {})};
  worker.ActualInstances[0].LastMetric =
      models::ServiceInstanceMetric{.CPUUsage = 250, .MemoryUsage = 128};

  // All four go through one call, so the list of asked ids covers the whole stack and shows that
  // the job, the cron and the worker caused no lookup.
  Printed p = Print({web, job, cron, worker});
  ASSERT_FALSE(p.err) << p.err.message();
  EXPECT_EQ(p.out,
            "web:\n"
            "  Deployment: v3\n"
            "  Command: node server.js\n"
            "  Expected Instances per Rack: 1\n"
            "    Instances on edge-rack (1/1)\n"
            "      web-3-1 RUNNING v3(Latest)\n"
            "        History(Restarts: 2):\n"
            "          about a second ago: Unable to start, configuration problem: bad env PORT "
            "unset\n"
            "          30 seconds ago: Cancelled, unable to determine reason\n"
            "          45 seconds ago: Process running normally\n"
            "        CPU: 12m Memory: 96mb\n"
            "  Type: Web Service\n"
            "    https://id-web.apps.test\n"
            "    https://www.example.com/api\n"
            "migrate:\n"
            "  Deployment: v3\n"
            "  Command: rake db:migrate\n"
            "  HTTP Listen $PORT: 3000\n"
            "    Instances on local-rack \n"
            "      migrate-3-1 DONE v3(Latest)\n"
            "        History(Restarts: 0):\n"
            "          one day ago: DONE\n"
            "  Type: Job\n"
            "nightly:\n"
            "  Command: ./report\n"
            "  HTTP Listen $PORT: 0\n"
            "  Type: CronJob\n"
            "  Schedule: @daily | will run again in 5 hours 30 minutes\n"
            "worker:\n"
            "  Deployment: v3\n"
            "  Command: bundle exec sidekiq\n"
            "  Expected Instances per Rack: 2\n"
            "    Instances on local-rack (2/2)\n"
            "      worker-3-1 RUNNING v3(Latest)\n"
            "        History(Restarts: 1):\n"
            "          10 minutes ago: Ran for 3s and crashed with exit code 137: OOMKilled memory "
            "limit reached\n"
            "          10 minutes ago: Process running normally\n"
            "        CPU: 250m Memory: 128mb\n"
            "      worker-3-2  \n"
            "        History(Restarts: 0):\n"
            "        CPU: <unavailable> Memory: <unavailable>\n"
            "    Instances on edge-rack (1/2)\n"
            "      worker-2-1 RUNNING v2(Old)\n"
            "        History(Restarts: 0):\n"
            "          2 hours ago: Process running normally\n"
            "        CPU: <unavailable> Memory: <unavailable>\n"
            "  Type: Worker\n");
  // Only the published service's bindings are read.
  EXPECT_EQ(p.asked, std::vector<std::string>{"id-web"});
}

// Each case: one service, and the lines of its block that the case is about.
TEST(ServiceReportTest, RecordsTheServerLeavesOutPrintTheirEmptyForms) {
  // Both arguments are copies, so `plain` can serve several cases without one case's instance
  // showing up in another.
  auto with = [](FullServiceState s, ServiceInstance in) {
    s.ActualInstances = {std::move(in)};
    return s;
  };
  const auto plain = Service("svc", {}, 1);
  auto scheduled_job = Service("svc", {"x"}, 1);
  scheduled_job.WorkerAsJob = true;
  scheduled_job.Cron = models::Cron{.Schedule = "*/5 * * * *"};  // no nextAt
  // Copied after the cron was set, so this service is published, a job and scheduled at once.
  // Being published wins: it prints as a web service and the schedule line disappears.
  auto published_job = scheduled_job;
  published_job.Published = true;
  auto odd_count = Service("svc", {"x"}, 2.5);

  // Lines are searched as substrings of the block. Their leading spaces and closing newline are
  // part of the check, since they pin the indentation and show that nothing follows an empty
  // value, as in "Command: \n".
  const struct {
    const char* name;
    FullServiceState service;
    std::vector<std::string> lines;  // each must be in the block
    std::vector<std::string> absent = {};
  } cases[] = {
      {"an instance without a rack record groups under an empty rack",
       with(plain, Instance("i-1", std::nullopt, {Process("RUNNING", -1s)})),
       {"    Instances on  (1/1)\n", "      i-1 RUNNING \n"}},
      {"a crash without times or exit shows no duration and no code",
       with(plain, Instance("i-1", "r", {Process("CRASHED", {})})),
       {"          about a second ago: Ran  and crashed with exit code <unavailable>:  \n"}},
      {"a crash with both times shows the run's length",
       with(plain,
            Instance("i-1", "r", {Exited(Process("CRASHED", -2h, -2h + 1h + 5s), 2, "m", "r")})),
       {"          2 hours ago: Ran for 1h0m5s and crashed with exit code 2: m r\n"}},
      {"a misconfiguration without exit details has empty texts",
       with(plain, Instance("i-1", "r", {Process("MISCONFIGURED", -1min)})),
       {"          about a minute ago: Unable to start, configuration problem:  \n"}},
      {"a cron without its next run",
       scheduled_job,
       {"  Type: CronJob\n", "  Schedule: */5 * * * * | will run again in <unavailable>\n"}},
      {"a published job is a web service without a schedule",
       published_job,
       {"  Type: Web Service\n", "    https://id-svc.apps.test\n"},
       {"Schedule"}},
      {"a service without instances prints no rack lines",
       plain,
       {"  Command: \n  Expected Instances per Rack: 1\n  Type: Worker\n"},
       {"Instances on"}},
      {"a number of instances that is not whole",
       odd_count,
       {"  Expected Instances per Rack: 2.5\n"}},
      {"a moment 73 hours away or more is its date in its own zone",
       [] {
         auto in = Instance("i-1", "r", {});
         models::InstanceProcess p{.Status = "RUNNING"};
         // 80 hours before noon UTC on June 10 is 04:00 UTC on June 7, but 23:00 on June 6 at
         // -05:00. The expected 2025-06-06 therefore fails if the date is taken in UTC.
         p.StartedAt = At(-80h, -5 * 3600);  // 2025-06-06T23:00-05:00
         in.Processes->push_back(p);
         auto s = Service("svc", {"x"}, 1);
         s.ActualInstances = {in};
         return s;
       }(),
       {"          2025-06-06: Process running normally\n"}},
      {"a process known only by its end, in the future",
       with(plain, Instance("i-1", "r", {Process("DONE", {}, 90s)})),
       {"          in 2 minutes: DONE\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A block of its own for each case, so an absent text can't be found in another case's output.
    // The lookup succeeds here, which gives the published job its URLs.
    Printed p = Print({c.service});
    ASSERT_FALSE(p.err) << p.err.message();
    for (const auto& line : c.lines) EXPECT_NE(p.out.find(line), std::string::npos) << p.out;
    for (const auto& text : c.absent) EXPECT_EQ(p.out.find(text), std::string::npos) << p.out;
  }
}

// Which processes show depends on their place in the list and not on their age. The list here runs
// from newest to oldest, so the three shown are the oldest ones.
TEST(ServiceReportTest, TheLastThreeProcessesShowAndEveryRestartCounts) {
  auto s = Service("svc", {"x"}, 1);
  std::vector<models::InstanceProcess> five;
  for (int i = 1; i <= 5; ++i) {
    // Process i started 10*i minutes ago, ran i seconds and exited with code i, so each printed
    // line tells which entry it came from: i = 3 gives "30 minutes ago", "3s" and "code 3".
    five.push_back(Exited(Process("CRASHED", -std::chrono::minutes(10 * i),
                                  -std::chrono::minutes(10 * i) + std::chrono::seconds(i), true),
                          i, "m", "r"));
  }
  s.ActualInstances = {Instance("i-1", "r", five)};
  Printed p = Print({s});
  // One unbroken text from the restart count to the usage line, so a fourth process before,
  // between or after the three would break the match.
  EXPECT_NE(p.out.find("        History(Restarts: 5):\n"
                       "          30 minutes ago: Ran for 3s and crashed with exit code 3: m r\n"
                       "          40 minutes ago: Ran for 4s and crashed with exit code 4: m r\n"
                       "          50 minutes ago: Ran for 5s and crashed with exit code 5: m r\n"
                       "        CPU: <unavailable>"),
            std::string::npos)
      << p.out;
}

// Control bytes in a service's name or command print as visible \x escapes and never reach the
// terminal raw. The "%s" has to come out unchanged, which shows that the text isn't used as a
// format.
TEST(ServiceReportTest, IdentifiersOnRequestAndServerTextsEscaped) {
  auto s = Service("we\x1b]0;b", {"echo", "100%s\x07"}, 1);
  // Replaces the id that Service derived from the name, which would carry the escape byte as well.
  s.ID = "id-1";
  Printed p = Print({s}, true);
  EXPECT_EQ(p.out,
            "we\\x1b]0;b:\n"
            "  ID: id-1\n"
            "  Command: echo 100%s\\x07\n"
            "  Expected Instances per Rack: 1\n"
            "  Type: Worker\n");
}

// The type line is written before the lookup, so it stays when the lookup fails. The error comes
// back unchanged and no URL line follows.
TEST(ServiceReportTest, AFailedBindingsReadEndsTheBlockAfterTheTypeLine) {
  auto s = Service("web", {"x"}, 1);
  s.Published = true;
  Printed p = Print({s}, false, errors::New("bindings refused"));
  EXPECT_EQ(p.err.message(), "bindings refused");
  EXPECT_EQ(p.out, "web:\n  Command: x\n  Expected Instances per Rack: 1\n  Type: Web Service\n");
}

TEST(GroupByRackTest, OneGroupPerRackWithTheFirstInstancesRecordInListOrder) {
  std::vector<ServiceInstance> all = {Instance("a", "one", {}), Instance("b", "two", {}),
                                      Instance("c", "one", {}), Instance("d", std::nullopt, {})};
  // Only the name changes, the id stays "id-one". The instance must still join the first group,
  // and that group must keep the name "one" from instance "a".
  all[2].Rack->Name = "renamed";
  auto groups = services::groupByRack({}, all);
  // Checked before the lookups below, because indexing the map with a missing key would add an
  // empty group.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups["id-one"].Rack.Name, "one");
  ASSERT_EQ(groups["id-one"].Instances.size(), 2u);
  EXPECT_EQ(groups["id-one"].Instances[1].Name, "c");
  EXPECT_EQ(groups[""].Instances[0].Name, "d");
  // The order comes from a separate function: each rack id once, where it first appears. The
  // instance without a rack stands last in the list, so the empty id does too.
  EXPECT_EQ(services::RackOrder(all), (std::vector<std::string>{"id-one", "id-two", ""}));
}

TEST(FindTest, ExactMatchesAndTheFirstOfTwins) {
  // The second entry's name equals the first entry's id, so a lookup that compared the wrong field
  // would return the wrong entry. Two entries are named "web" to show that the first one wins.
  const services::Headers list = {
      {.ID = "a", .Name = "web"}, {.ID = "b", .Name = "a"}, {.ID = "c", .Name = "web"}};
  EXPECT_EQ(services::findHeaderID(list, "a")->Name, "web");
  EXPECT_EQ(services::findByName(list, "a")->ID, "b");
  EXPECT_EQ(services::findByName(list, "web")->ID, "a");
  EXPECT_FALSE(services::findByName(list, "Web"));
  EXPECT_FALSE(services::findHeaderID(list, ""));
}

}  // namespace
