// Services of a stack, their live state, the run path of remote commands,
// and their bindings to endpoints.
#include <algorithm>

#include "platform/duration/duration.h"
#include "tests/fake/state/store.h"

namespace fake::state {

namespace {

// Answers the service and binding operations against the shared Store. A handler looks up its
// records from the request path, reads the body through Fields, refuses what breaks a rule, and
// only then changes the store and answers with JSON. Handlers that depend on the live deployment
// advance the stack first. A service is either scheduled or published, and UpdateService and
// CreateServiceBinding each guard one side of that rule. AddServiceOperations at the end makes the
// handlers reachable by operation name. The names listed here are the settings UpdateService
// accepts.
constexpr std::string_view kSettings[] = {"http-connect-timeout"};

Reply NoService(const std::string& id) { return Fail(404, "service " + id + " not found"); }

// "@hourly" and the like, "@every <duration>", or five fields.
bool ValidSchedule(std::string_view s) {
  static constexpr std::string_view kNamed[] = {"@yearly", "@annually", "@monthly", "@weekly",
                                                "@daily",  "@midnight", "@hourly"};
  for (auto n : kNamed) {
    if (s == n) return true;
  }
  // The prefix with its blank is 7 characters, so "@every 5m" hands "5m" to the duration parser.
  if (s.starts_with("@every ")) return duration::Parse(s.substr(7)).ok();
  int fields = 0;
  bool in_field = false;
  for (char c : s) {
    bool blank = c == ' ' || c == '\t';
    if (!blank && !in_field) ++fields;
    in_field = !blank;
    if (!blank && !((c >= '0' && c <= '9') || c == '*' || c == '/' || c == ',' || c == '-')) {
      return false;
    }
  }
  return fields == 5;
}

// Bindings are kept in one list for the whole store, so this looks through those of other stacks
// too.
bool Published(const Store& s, const Service& v) {
  for (const auto& b : s.bindings) {
    if (b.service_id == v.id) return true;
  }
  return false;
}

Reply RetrieveServices(Store& s, const Request& r) {
  Stack* st = s.FindStack(r.Path("stackId"));
  if (!st) return Fail(404, "stack " + r.Path("stackId") + " not found");
  // Must come before the JSON is built, since ServiceJSON reads the live deployment as it stands.
  s.AdvanceStack(*st);
  std::vector<json::Value> out;
  for (const auto& v : st->services) out.push_back(s.ServiceJSON(*st, v));
  return Send(200, json::Value::Array(std::move(out)));
}

// The caller picks the id, so the call can be repeated: a new service answers 201, the same id
// with the same stack and name answers 200, and other clashes answer 409.
Reply CreateService(Store& s, const Request& r) {
  Stack* st = s.FindStack(r.Path("stackId"));
  if (!st) return Fail(404, "stack " + r.Path("stackId") + " not found");
  const std::string& id = r.Path("id");
  Fields f(r.body);
  auto name = f.Text("name").value_or("");
  auto command = f.Texts("command");
  auto cron = f.Text("cronSchedule");
  auto instances = f.Number("instances");
  // The reads above only note a wrong type in f; this one check turns it into a refusal before the
  // values are used.
  if (auto err = f.Error()) return *err;
  if (id.empty()) return Fail(422, "a service needs an id");
  if (!ValidLabel(name)) {
    return Fail(422, "a service name is 1 to 63 lower-case letters, digits and dashes");
  }
  // An empty schedule counts as none, here and where it is stored below.
  if (cron && !cron->empty() && !ValidSchedule(*cron)) {
    return Fail(422, "\"" + *cron + "\" is not a schedule");
  }
  if (instances && (*instances < 0 || *instances > 100)) {
    return Fail(422, "instances must be between 0 and 100");
  }
  // Ids are unique across all stacks, so an id used in another stack, or under another name, is a
  // conflict.
  auto [other_stack, existing] = s.FindServiceAnywhere(id);
  if (existing && (other_stack != st || existing->name != name)) {
    return Fail(409, "service " + id + " already exists");
  }
  for (const auto& v : st->services) {
    // Names are unique within a stack only. Skipping the same id lets a repeated create pass its
    // own record.
    if (v.name == name && v.id != id) {
      return Fail(409, "a service named " + name + " already exists in the stack");
    }
  }
  Service v;
  v.id = id;
  v.name = name;
  v.command = command.value_or(std::vector<std::string>{});
  if (cron && !cron->empty()) v.cron = *cron;
  v.instances = instances.value_or(1);
  v.created = s.Now();
  if (existing) {
    // The same service again: its definition is replaced.
    v.port = existing->port;
    // Port and settings are not read from this body, so they are carried over. Command, schedule
    // and instances are not: when the body leaves them out they go back to their defaults.
    v.settings = existing->settings;
    *existing = v;
    return Send(200, s.ServiceJSON(*st, v));
  }
  st->services.push_back(v);
  // Only a stack with a live deployment has something for the new service to start in.
  if (s.Live(*st)) s.ServiceStarted(*st, v);
  return Send(201, s.ServiceJSON(*st, v));
}

// Fields left out of the body keep their stored values. The checks all come before the first write
// to the service, so a refused update leaves its definition as it was.
Reply UpdateService(Store& s, const Request& r) {
  auto [st, v] = s.FindService(r.Path("stackId"), r.Path("id"));
  if (!v) return NoService(r.Path("id"));
  Fields f(r.body);
  auto command = f.Object("command");
  auto cron = f.Text("cronSchedule");
  auto instances = f.Number("instances");
  auto port = f.Number("port");
  auto settings = f.Array("settings");
  if (auto err = f.Error()) return *err;
  std::optional<std::vector<std::string>> args;
  // The argument list sits one level down, in a "command" field inside the "command" object. An
  // object without that list leaves args unset, and the stored command stays.
  if (command) {
    Fields c(*command);
    args = c.Texts("command");
    if (auto err = c.Error()) return *err;
  }
  if (cron && !cron->empty() && !ValidSchedule(*cron)) {
    return Fail(422, "\"" + *cron + "\" is not a schedule");
  }
  if (instances && (*instances < 0 || *instances > 100)) {
    return Fail(422, "instances must be between 0 and 100");
  }
  // The range is tested first, so the cast only sees values that fit; 8080.5 then fails because it
  // differs from 8080.
  if (port && (*port < 0 || *port > 65535 || *port != static_cast<int64_t>(*port))) {
    return Fail(422, "a port is a whole number from 1 to 65535");
  }
  // Settings are edited on a copy, so a bad item late in the list does not leave the earlier ones
  // applied.
  std::vector<Setting> next = v->settings;
  for (const auto& item : settings ? settings->items() : std::vector<json::Value>{}) {
    Fields c(item);
    auto name = c.Text("name").value_or("");
    auto value = c.Object("value");
    if (auto err = c.Error()) return *err;
    bool known = false;
    for (auto k : kSettings) known = known || k == name;
    if (!known) return Fail(422, "\"" + name + "\" is not a service setting");
    if (value) {
      Fields d(*value);
      auto text = d.Text("duration");
      if (auto err = d.Error()) return *err;
      if (text && !duration::Parse(*text).ok()) {
        return Fail(422, "\"" + *text + "\" is not a duration");
      }
    }
    // Removing the old entry first keeps one entry per name, and the last of several changes to
    // one name wins. An item without a value only removes the setting.
    std::erase_if(next, [&](const Setting& x) { return x.name == name; });
    if (value) next.push_back({name, *value});
  }
  // Brings the stack up to date before Building is asked, so the answer fits the present moment.
  s.AdvanceStack(*st);
  // Only command and port are held back during a build; instances, schedule and settings may still
  // change.
  if ((args || port) && Building(*st)) {
    return Fail(409, "a deployment of stack " + st->name + " is in progress; try again once done");
  }
  if (cron && !cron->empty() && Published(s, *v)) {
    return Fail(409, "service " + v->name + " is published; a scheduled service cannot be");
  }
  if (args) v->command = *args;
  // An empty string clears the schedule, while a missing field leaves it alone.
  if (cron) v->cron = cron->empty() ? std::nullopt : cron;
  if (instances) v->instances = *instances;
  if (port) v->port = static_cast<int64_t>(*port);
  v->settings = std::move(next);
  return Send(200, s.ServiceJSON(*st, *v));
}

Reply DeleteService(Store& s, const Request& r) {
  auto [st, v] = s.FindService(r.Path("stackId"), r.Path("id"));
  if (!v) return NoService(r.Path("id"));
  if (Published(s, *v)) {
    return Fail(409, "service " + v->name + " is published; unpublish it before deleting it");
  }
  // The id is copied because v points into the vector being erased from, where elements are moved
  // while the predicate still runs.
  std::string id = v->id;
  std::erase_if(st->services, [&](const Service& x) { return x.id == id; });
  return Done();
}

// The instances a test set, with what each record leaves out left out.
std::vector<json::Value> FixtureInstances(const Store& s, const Stack& st,
                                          const ServiceFixture& fixture, bool metrics) {
  std::vector<json::Value> out;
  const Time now = s.Now();
  for (const auto& in : fixture.instances) {
    Obj o;
    if (in.version) {
      // Stays null when the stack has no deployment of that version; the record then gets a stub
      // with only "last" and "version". The pointer goes to the stack's own element, which
      // DeploymentJSON needs for its address comparison.
      const Deployment* d = nullptr;
      for (const auto& x : st.deployments) {
        if (x.version == *in.version) d = &x;
      }
      o.Set("deployment", d ? s.DeploymentJSON(st, *d)
                            : Obj().Bool("last", false).Int("version", *in.version).Done());
    }
    if (metrics && in.metric) {
      o.Set("lastMetric",
            Obj().Int("cpuUsage", in.metric->first).Int("memoryUsage", in.metric->second).Done());
    }
    o.Str("name", in.name);
    std::vector<json::Value> processes;
    for (const auto& p : in.processes) {
      Obj q;
      if (p.exit) {
        q.Set("exit", Obj()
                          .Int("code", p.exit->code)
                          .Str("message", p.exit->message)
                          .Str("reason", p.exit->reason)
                          .Done());
      }
      // Fixture times are offsets from now, so a negative one lies in the past and moves along
      // with the clock.
      if (p.finished) q.At("finishedAt", now + *p.finished);
      q.Bool("restarted", p.restarted);
      if (p.started) q.At("startedAt", now + *p.started);
      processes.push_back(q.Str("status", p.status).Done());
    }
    o.Set("processes", json::Value::Array(std::move(processes)));
    if (in.rack) o.Set("rack", Obj().Str("id", in.rack->first).Str("name", in.rack->second).Done());
    out.push_back(o.At("updatedAt", now).Done());
  }
  return out;
}

// The instances come either from the fixture or are made up from the live deployment, not from
// both: a fixture sets the count below to 0, even when it lists no instances.
Reply RetrieveServiceState(Store& s, const Request& r) {
  auto [st, v] = s.FindService(r.Path("stackId"), r.Path("serviceId"));
  if (!v) return NoService(r.Path("serviceId"));
  s.AdvanceStack(*st);
  bool metrics = r.QueryBool("includeMetrics").value_or(false);
  std::vector<json::Value> instances;
  if (v->fixture) instances = FixtureInstances(s, *st, *v->fixture, metrics);
  const Deployment* live = s.Live(*st);
  const Environment* env = s.FindEnvironment(st->environment_id);
  // The environment knows its rack by name only. Either lookup may fail, and the instances are
  // then written without a rack.
  Rack* rack = env ? s.FindRackByName(env->rack_name) : nullptr;
  // Scheduled services run only when due: no instance between runs.
  int count = live && !v->cron && !v->fixture ? static_cast<int>(v->instances) : 0;
  for (int i = 0; i < count; ++i) {
    Obj o;
    o.Set("deployment", s.DeploymentJSON(*st, *live));
    o.Str("deploymentId", live->id);
    o.Str("formationId", (rack ? rack->id : std::string("none")) + "-stable");
    if (metrics) {
      o.Set("lastMetric", Obj().Int("cpuUsage", 12 + i).Int("memoryUsage", 96 + i).Done());
    }
    // The third instance of "api" in deployment version 2 is named "api-2-3".
    o.Str("name", v->name + "-" + std::to_string(live->version) + "-" + std::to_string(i + 1));
    // An instance cannot have started before its build was done or before its stack was, so the
    // later time counts. The dereference relies on a live deployment being a completed one.
    Time started = std::max(st->started, *live->complete_at);
    o.Set("processes", json::Value::Array({Obj()
                                               .Bool("restarted", false)
                                               .At("startedAt", started)
                                               .Str("status", "RUNNING")
                                               .Done()}));
    if (rack) {
      o.Set("rack", Obj()
                        .Str("id", rack->id)
                        .Str("name", rack->name)
                        .Str("providerRegion", rack->region)
                        .Str("providerVendor", rack->vendor)
                        .Bool("publicMarket", rack->public_market)
                        .Done());
    }
    o.At("updatedAt", started);
    instances.push_back(o.Done());
  }
  std::vector<json::Value> entries;
  for (const auto& setting : v->settings) {
    entries.push_back(
        Obj()
            .Str("name", setting.name)
            .Set("resource", Obj().Str("identifier", v->id).Str("type", "service").Done())
            .Set("value", setting.value)
            .Done());
  }
  return Send(
      200, Obj()
               .Set("header", s.ServiceJSON(*st, *v))
               .Set("instances", json::Value::Array(std::move(instances)))
               .Set("settings", Obj().Set("entries", json::Value::Array(std::move(entries))).Done())
               .Done());
}

// The websocket of a remote run is served elsewhere; here the run path
// answers whether a run can start.
Reply RunServiceCommand(Store& s, const Request& r) {
  auto [st, v] = s.FindService(r.Path("stackId"), r.Path("id"));
  // Refusals here are plain text, unlike the other handlers' Fail, and callers get the message as
  // the whole payload.
  if (!v) return SendText(404, "service " + r.Path("id") + " not found");
  s.AdvanceStack(*st);
  if (!s.Live(*st)) {
    return SendText(409, "service " + v->name + " has no deployment to run the command in");
  }
  return SendText(200, "ready to run in service " + v->name);
}

// ---- bindings ----

Reply RetrieveServiceBindings(Store& s, const Request& r) {
  // Checked first so that an unknown service answers 404, while a known one without bindings
  // answers an empty list.
  if (!s.FindServiceAnywhere(r.Path("serviceId")).second) return NoService(r.Path("serviceId"));
  std::vector<json::Value> out;
  for (const auto& b : s.bindings) {
    if (b.service_id == r.Path("serviceId")) out.push_back(s.BindingJSON(b));
  }
  return Send(200, json::Value::Array(std::move(out)));
}

// Endpoint and path together identify a binding. One service may hold several paths, but a path of
// an endpoint serves one service.
Reply CreateServiceBinding(Store& s, const Request& r) {
  auto [st, v] = s.FindServiceAnywhere(r.Path("serviceId"));
  if (!v) return NoService(r.Path("serviceId"));
  auto [env, endpoint] = s.FindEndpoint(r.Path("endpointId"));
  if (!endpoint) return Fail(404, "endpoint " + r.Path("endpointId") + " not found");
  Fields f(r.body);
  auto path = f.Text("path").value_or("");
  if (auto err = f.Error()) return *err;
  // Must precede the next check, since front() on an empty string is undefined.
  if (path.empty()) path = "/";
  if (path.front() != '/' || path.find_first_of(" ?#") != std::string::npos) {
    return Fail(422, "a binding's path starts with \"/\" and holds no blank, \"?\" or \"#\"");
  }
  if (env->id != st->environment_id) {
    return Fail(422, "endpoint " + endpoint->name + " belongs to another environment");
  }
  if (v->cron) return Fail(409, "service " + v->name + " is scheduled; it cannot be published");
  for (const auto& b : s.bindings) {
    if (b.endpoint_id != endpoint->id || b.path != path) continue;
    // Publishing the same service there again changes nothing and answers 200 with the existing
    // binding.
    if (b.service_id == v->id) return Send(200, s.BindingJSON(b));
    return Fail(
        409, "path " + path + " of endpoint " + endpoint->name + " already serves another service");
  }
  s.bindings.push_back({v->id, endpoint->id, path});
  return Send(201, s.BindingJSON(s.bindings.back()));
}

// Neither id is looked up, so an unknown service or endpoint ends in the same 404 as a missing
// binding. An empty path is not read as "/" here: removing only the root binding takes an explicit
// "/".
Reply DeleteServiceBinding(Store& s, const Request& r) {
  const std::string& service = r.Path("serviceId");
  const std::string& endpoint = r.Path("endpointId");
  Fields f(r.body);
  auto path = f.Text("path").value_or("");
  if (auto err = f.Error()) return *err;
  // Without a path every binding of the pair goes.
  size_t removed = std::erase_if(s.bindings, [&](const Binding& b) {
    return b.service_id == service && b.endpoint_id == endpoint && (path.empty() || b.path == path);
  });
  if (removed == 0) {
    return Fail(404, "service " + service + " is not published through endpoint " + endpoint +
                         (path.empty() ? "" : " under " + path));
  }
  return Done();
}

}  // namespace

// The handlers are local to this file, so this is how they are reached. Assigning through []
// replaces an operation already registered under the same name.
void AddServiceOperations(Operations& ops) {
  ops["retrieveServices"] = RetrieveServices;
  ops["createService"] = CreateService;
  ops["updateService"] = UpdateService;
  ops["deleteService"] = DeleteService;
  ops["retrieveServiceState"] = RetrieveServiceState;
  ops["runServiceCommand"] = RunServiceCommand;
  ops["retrieveServiceBindings"] = RetrieveServiceBindings;
  ops["createServiceBinding"] = CreateServiceBinding;
  ops["deleteServiceBinding"] = DeleteServiceBinding;
}

}  // namespace fake::state
