/*
 * Builds one stack with services on the fake platform and pairs it with the exact listing text
 * expected for it. Control runs in a single line: create the stack, finish two deployments, create
 * the services, then bind the web service to the environment's first endpoint. Objects are made by
 * API requests, while instances and processes are written straight into the platform's state,
 * which must know a service before it takes its fixture. An error ends the seeding and leaves what
 * was already made in place.
 */
#include "tests/fake/services_seed.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "ostrel/client/operations/client.h"
#include "platform/uuid/uuid.h"
#include "tests/fake/standalone.h"
#include "tests/support/api_client.h"

namespace fake {

namespace {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

// No call here registers this rack: its ID and name travel inside the fixture of each instance
// placed on it.
constexpr char kEdgeRackID[] = "00000000-0000-4000-8000-00000000b002";

// The request parameters below are all made here, so none reaches the client without a Context.
template <class P>
P With() {
  P p;
  p.Context = context::Background();
  return p;
}

// Keeps the cause's text behind the step's name: "the stack" with the message "timeout" gives
// "seeding the stack: timeout".
errors::Error Failed(std::string_view step, const errors::Error& err) {
  return errors::Errorf("seeding {}: {}", step, err.message());
}

// Times are offsets from the state's clock, negative for the past: -3h with -3h + 4s is a process
// that ran 4 seconds, three hours ago. No start means it never ran. The argument order differs
// from the order of FixtureProcess's fields, where the restart flag comes second.
FixtureProcess Proc(std::string status, std::optional<milliseconds> started,
                    std::optional<milliseconds> finished = {}, bool restarted = false,
                    std::optional<FixtureProcess::Exit> exit = {}) {
  return {std::move(status), restarted, started, finished, std::move(exit)};
}

}  // namespace

errors::Result<SeededServices> SeedServicesStack(ostrel::client::CorvalenService& api,
                                                 const std::string& token, PlatformState& state) {
  auto& client = *api.Operations;
  const auto auth = ostrel::client::runtime::BearerToken(token);
  SeededServices out;
  out.stack_name = "shop";

  auto stack = With<ops::CreateStackParams>();
  stack.EnvironmentID = Seeded::kEnvironmentID;
  // The caller picks the ID, so the result needs nothing from the reply; it is copied to the
  // output once the request succeeded.
  stack.ID = *uuid::NewV4();
  stack.Stack = models::NewStack{.Name = out.stack_name};
  auto made = client.CreateStack(&stack, auth);
  if (!made.ok()) return Failed("the stack", made.error());
  out.stack_id = stack.ID;

  // Two deployments, each read until its build is done.
  for (int version = 1; version <= 2; ++version) {
    // The loop counter is not sent. The listing's v1 and v2 rest on the order of creation, and the
    // first build is complete before the second deployment is created.
    auto create = With<ops::CreateDeploymentParams>();
    const std::string id = *uuid::NewV4();
    create.Deployment = models::NewDeployment{
        .ID = id, .SourceMD5 = "1B2M2Y8AsgTpgAmY7PhCfg==", .StackID = out.stack_id};
    if (auto r = client.CreateDeployment(&create, auth); !r.ok()) {
      return Failed("a deployment", r.error());
    }
    // No bundle is sent to the storage: the deployment is only marked uploaded, so its build takes
    // the branch for a missing source and the MD5 above is not compared with a body.
    auto upload = With<ops::UpdateDeploymentParams>();
    upload.StackID = out.stack_id;
    upload.ID = id;
    upload.Deployment = models::DeploymentChanges{.Uploaded = true};
    if (auto r = client.UpdateDeployment(&upload, auth); !r.ok()) {
      return Failed("an upload", r.error());
    }
    bool complete = false;
    // At most 100 reads with 50 ms after each unfinished one: about 5 seconds of waiting plus the
    // time of the requests.
    for (int read = 0; read < 100 && !complete; ++read) {
      auto get = With<ops::RetrieveDeploymentParams>();
      get.StackID = out.stack_id;
      get.ID = id;
      auto r = client.RetrieveDeployment(&get, auth);
      if (!r.ok()) return Failed("a build", r.error());
      complete = r->Payload.Complete;
      if (!complete) std::this_thread::sleep_for(50ms);
    }
    if (!complete) return errors::New("seeding: a build did not finish");
  }

  // What the API is told about a service, next to the fixture that the state gets for it.
  struct Def {
    std::string name;
    std::vector<std::string> command;
    std::optional<std::string> cron;
    double instances;
    ServiceFixture fixture;
  };
  const std::pair<std::string, std::string> local{Seeded::kRackID, Seeded::kRackName};
  const std::pair<std::string, std::string> edge{kEdgeRackID, "edge-rack"};
  // The order here is the order of creation and of the report's sections. Offsets carry some slack
  // where a unit could tip over: the next run in 5 h 30 min 20 s still reads "5 hours 30 minutes"
  // a few seconds later. The worker wants 2 instances per rack and has two on the local rack and
  // one on the edge rack, hence (2/2) and (1/2). Its last instance has neither processes nor a
  // metric, which gives the blank status and "<unavailable>".
  const std::vector<Def> defs = {
      {"web",
       {"node", "server.js"},
       {},
       1,
       {.instances = {{.name = "web-2-1",
                       .rack = edge,
                       .version = 2,
                       .processes = {Proc("STARTING", -4h),
                                     Proc("CRASHED", -3h, -3h + 4s, false,
                                          FixtureProcess::Exit{1, "error", "boom"}),
                                     Proc("MISCONFIGURED", {}, {}, false,
                                          FixtureProcess::Exit{0, "bad env", "PORT unset"}),
                                     Proc("RUNNING", -5min, {}, true)},
                       .metric = std::pair<int64_t, int64_t>{12, 96}}}}},
      {"migrate",
       {"rake", "db:migrate"},
       {},
       1,
       {.worker_as_job = true,
        .instances = {{.name = "migrate-2-1",
                       .rack = local,
                       .version = 2,
                       .processes = {Proc("DONE", -26h, -26h + 20s)}}}}},
      {"nightly",
       {"./report"},
       "@daily",
       1,
       {.worker_as_job = true, .next_run = milliseconds(5h + 30min + 20s)}},
      {"worker",
       {"bundle", "exec", "sidekiq"},
       {},
       2,
       {.instances = {{.name = "worker-2-1",
                       .rack = local,
                       .version = 2,
                       .processes = {Proc("CRASHED", -10min, -10min + 3s, false,
                                          FixtureProcess::Exit{137, "OOMKilled",
                                                               "memory limit reached"}),
                                     Proc("RUNNING", -10min + 10s, {}, true)},
                       .metric = std::pair<int64_t, int64_t>{250, 128}},
                      {.name = "worker-1-1",
                       .rack = edge,
                       .version = 1,
                       .processes = {Proc("RUNNING", -2h)}},
                      {.name = "worker-2-2", .rack = local}}}},
  };
  // Kept from the loop because the bindings at the end need the web service's ID.
  std::string web_id;
  for (const auto& d : defs) {
    auto create = With<ops::CreateServiceParams>();
    create.StackID = out.stack_id;
    create.ID = *uuid::NewV4();
    create.Service = models::NewServiceDefinition{
        .Command = d.command, .CronSchedule = d.cron, .Instances = d.instances, .Name = d.name};
    if (auto r = client.CreateService(&create, auth); !r.ok()) {
      return Failed("service " + d.name, r.error());
    }
    if (d.name == "web") web_id = create.ID;
    // Fixtures are found by stack ID and service name, so this has to follow the successful
    // creation of the same service; false stops the seeding.
    if (!state.SetServiceFixture(out.stack_id, d.name, d.fixture)) {
      return errors::Errorf("seeding: no service {} to set", d.name);
    }
  }

  // The environment's own endpoint, at two paths.
  auto list = With<ops::RetrieveEnvironmentEndpointsParams>();
  list.EnvironmentID = Seeded::kEnvironmentID;
  auto endpoints = client.RetrieveEnvironmentEndpoints(&list, auth);
  if (!endpoints.ok()) return Failed("the endpoints", endpoints.error());
  // An empty list and a null first entry are both turned away before the entry is dereferenced
  // below.
  if (endpoints->Payload.empty() || !endpoints->Payload[0]) {
    return errors::New("seeding: the environment has no endpoint");
  }
  const std::string endpoint_id = endpoints->Payload[0]->ID;
  // Both bindings join the same service and endpoint and differ only in their path; they are made
  // in the order in which the report lists the addresses.
  for (const char* path : {"", "/api"}) {
    auto bind = With<ops::CreateServiceBindingParams>();
    bind.ServiceID = web_id;
    bind.EndpointID = endpoint_id;
    bind.Binding = models::NewServiceBindingDefinition{.Path = path};
    if (auto r = client.CreateServiceBinding(&bind, auth); !r.ok()) {
      return Failed("a binding", r.error());
    }
  }

  // Written by hand, not derived from the definitions above, so a change to a fixture needs the
  // matching change here. The web instance has four processes but three history lines, as the
  // STARTING one is not listed. "Restarts" matches the number of processes flagged as restarted,
  // and the process without a start reads "about a second ago".
  out.report =
      "web:\n"
      "  Deployment: v2\n"
      "  Command: node server.js\n"
      "  Expected Instances per Rack: 1\n"
      "    Instances on edge-rack (1/1)\n"
      "      web-2-1 RUNNING v2(Latest)\n"
      "        History(Restarts: 1):\n"
      "          3 hours ago: Ran for 4s and crashed with exit code 1: error boom\n"
      "          about a second ago: Unable to start, configuration problem: bad env PORT unset\n"
      "          5 minutes ago: Process running normally\n"
      "        CPU: 12m Memory: 96mb\n"
      "  Type: Web Service\n"
      "    https://demo.apps.corvalen.example\n"
      "    https://demo.apps.corvalen.example/api\n"
      "migrate:\n"
      "  Deployment: v2\n"
      "  Command: rake db:migrate\n"
      "  HTTP Listen $PORT: 0\n"
      "    Instances on local-rack \n"
      "      migrate-2-1 DONE v2(Latest)\n"
      "        History(Restarts: 0):\n"
      "          one day ago: DONE\n"
      "  Type: Job\n"
      "nightly:\n"
      "  Deployment: v2\n"
      "  Command: ./report\n"
      "  HTTP Listen $PORT: 0\n"
      "  Type: CronJob\n"
      "  Schedule: @daily | will run again in 5 hours 30 minutes\n"
      "worker:\n"
      "  Deployment: v2\n"
      "  Command: bundle exec sidekiq\n"
      "  Expected Instances per Rack: 2\n"
      "    Instances on local-rack (2/2)\n"
      "      worker-2-1 RUNNING v2(Latest)\n"
      "        History(Restarts: 1):\n"
      "          10 minutes ago: Ran for 3s and crashed with exit code 137: OOMKilled memory "
      "limit reached\n"
      "          10 minutes ago: Process running normally\n"
      "        CPU: 250m Memory: 128mb\n"
      "      worker-2-2  \n"
      "        History(Restarts: 0):\n"
      "        CPU: <unavailable> Memory: <unavailable>\n"
      "    Instances on edge-rack (1/2)\n"
      "      worker-1-1 RUNNING v1(Old)\n"
      "        History(Restarts: 0):\n"
      "          2 hours ago: Process running normally\n"
      "        CPU: <unavailable> Memory: <unavailable>\n"
      "  Type: Worker\n";
  return out;
}

// Requests go over the platform's URL, but the fixtures go to the state object directly, so the
// platform must live in this process. The client is needed only until the call returns.
errors::Result<SeededServices> SeedServicesStack(StandalonePlatform& platform,
                                                 const std::string& token) {
  auto client = testsupport::ClientFor(platform.api().URL());
  return SeedServicesStack(client, token, platform.state());
}

}  // namespace fake
