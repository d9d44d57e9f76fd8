#include "tests/fake/state/store.h"

#include "platform/civil/rfc3339.h"

namespace fake::state {

// ---- replies ----

Obj& Obj::Set(std::string key, json::Value v) {
  members_.emplace_back(std::move(key), std::move(v));
  return *this;
}

Obj& Obj::Num(std::string key, double v) {
  auto text = json::FormatNumber(v);
  return Set(std::move(key), json::Value::Number(text.ok() ? *text : "0"));
}

Obj& Obj::At(std::string key, Time t) { return Str(std::move(key), FormatTime(t)); }

Obj& Obj::Texts(std::string key, const std::optional<std::vector<std::string>>& v) {
  return Set(std::move(key), v ? TextList(*v) : json::Value());
}

json::Value TextList(const std::vector<std::string>& v) {
  std::vector<json::Value> items;
  for (const auto& s : v) items.push_back(json::Value::String(s));
  return json::Value::Array(std::move(items));
}

std::string FormatTime(Time t) {
  // Whole seconds: what the platform stores.
  auto secs = std::chrono::time_point_cast<std::chrono::seconds>(t);
  return civil::FormatRFC3339(civil::AtOffset(secs, 0));
}

Reply Send(int status, const json::Value& v) { return Reply::Json(status, json::Write(v)); }

Reply Fail(int status, std::string_view message) {
  return Send(status, Obj().Int("code", status).Str("message", std::string(message)).Done());
}

Reply FailParam(int status, std::string_view message, std::string_view param) {
  return Send(status, Obj()
                          .Int("code", status)
                          .Str("message", std::string(message))
                          .Str("param", std::string(param))
                          .Done());
}

Reply SendText(int status, std::string_view text) {
  return Send(status, json::Value::String(std::string(text)));
}

Reply Done() { return Reply::Json(200, "{}"); }

// ---- requests ----

const std::string& Request::Path(const std::string& name) const {
  static const std::string kNone;
  auto it = call.path_params.find(name);
  return it == call.path_params.end() ? kNone : it->second;
}

std::optional<bool> Request::QueryBool(const std::string& key) const {
  auto it = query.find(key);
  if (it == query.end() || it->second.empty()) return std::nullopt;
  if (it->second.front() == "true") return true;
  if (it->second.front() == "false") return false;
  return std::nullopt;
}

Fields::Fields(const json::Value& body) : body_(&body) {
  if (!body.is_null() && !body.is_object()) wrong_ = "the request body must be a JSON object";
}

const json::Value* Fields::Get(std::string_view key) const {
  if (!body_->is_object()) return nullptr;
  const json::Value* found = nullptr;
  for (const auto& [k, v] : body_->members()) {
    if (k == key) found = &v;  // a later duplicate wins
  }
  return found && !found->is_null() ? found : nullptr;
}

void Fields::Wrong(std::string_view key, std::string_view want) {
  if (wrong_.empty()) wrong_ = std::string(key) + " must be " + std::string(want);
}

bool Fields::Has(std::string_view key) const { return Get(key) != nullptr; }

std::optional<std::string> Fields::Text(std::string_view key) {
  const auto* v = Get(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    Wrong(key, "a text");
    return std::nullopt;
  }
  return v->text();
}

std::optional<bool> Fields::Bool(std::string_view key) {
  const auto* v = Get(key);
  if (!v) return std::nullopt;
  if (v->type() != json::Value::Type::kBool) {
    Wrong(key, "a boolean");
    return std::nullopt;
  }
  return v->boolean();
}

std::optional<double> Fields::Number(std::string_view key) {
  const auto* v = Get(key);
  if (!v) return std::nullopt;
  if (v->type() == json::Value::Type::kNumber) {
    if (auto d = json::ToDouble(v->text()); d.ok()) return *d;
  }
  Wrong(key, "a number");
  return std::nullopt;
}

std::optional<std::vector<std::string>> Fields::Texts(std::string_view key) {
  const auto* v = Get(key);
  if (!v) return std::nullopt;
  std::vector<std::string> out;
  bool ok = v->is_array();
  if (ok) {
    for (const auto& item : v->items()) {
      if (!item.is_string()) ok = false;
      out.push_back(item.text());
    }
  }
  if (!ok) {
    Wrong(key, "a list of texts");
    return std::nullopt;
  }
  return out;
}

std::optional<json::Value> Fields::Object(std::string_view key) {
  const auto* v = Get(key);
  if (!v) return std::nullopt;
  if (!v->is_object()) {
    Wrong(key, "an object");
    return std::nullopt;
  }
  return *v;
}

std::optional<json::Value> Fields::Array(std::string_view key) {
  const auto* v = Get(key);
  if (!v) return std::nullopt;
  if (!v->is_array()) {
    Wrong(key, "a list");
    return std::nullopt;
  }
  return *v;
}

std::optional<Reply> Fields::Error() const {
  if (wrong_.empty()) return std::nullopt;
  return Fail(400, wrong_);
}

// ---- resources ----

const StatusStep kRackStatuses[4] = {
    {"PENDING", "waiting for the provider"},
    {"PROVISIONING", "creating the servers"},
    {"CONFIGURING", "installing the runtime"},
    {"READY", ""},
};

const StatusStep kBuildStatuses[3] = {
    {"BUILDING", "building the image"},
    {"DEPLOYING", "starting the services"},
    {"DEPLOYED", ""},
};

bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > 63) return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '/') return false;
  }
  return true;
}

bool ValidLabel(std::string_view name) {
  if (name.empty() || name.size() > 63 || name.front() == '-' || name.back() == '-') return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

namespace {

const VendorCatalogue kCatalogues[] = {
    {"do",
     {
         {"ams3", "Amsterdam 3", ""},
         {"lon1", "London 1", "this region takes no new racks"},
         {"nyc1", "New York 1", ""},
         {"nyc3", "New York 3", ""},
         {"sfo3", "San Francisco 3", ""},
     },
     {
         {"s-1vcpu-2gb", "Basic", "", 2048, 1, "vCPU", 12},
         {"s-2vcpu-4gb", "Basic", "", 4096, 2, "vCPU", 24},
         {"s-4vcpu-8gb", "Basic", "", 8192, 4, "vCPU", 48},
         {"g-2vcpu-8gb", "General Purpose", "not offered in this region", 8192, 2, "vCPU", 63},
     }},
    {"aws",
     {
         {"eu-west-1", "Europe (Ireland)", ""},
         {"us-east-1", "US East (N. Virginia)", ""},
         {"us-west-2", "US West (Oregon)", ""},
     },
     {
         {"t3.small", "General Purpose", "", 2048, 2, "vCPU", 15.18},
         {"t3.medium", "General Purpose", "", 4096, 2, "vCPU", 30.37},
         {"m5.large", "General Purpose", "", 8192, 2, "vCPU", 70.08},
     }},
};

}  // namespace

const VendorCatalogue* CatalogueOf(std::string_view vendor) {
  for (const auto& c : kCatalogues) {
    if (c.vendor == vendor) return &c;
  }
  return nullptr;
}

const Size* FindSize(std::string_view vendor, std::string_view name) {
  const auto* c = CatalogueOf(vendor);
  if (!c) return nullptr;
  for (const auto& s : c->sizes) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

const Region* FindRegion(std::string_view vendor, std::string_view name) {
  const auto* c = CatalogueOf(vendor);
  if (!c) return nullptr;
  for (const auto& r : c->regions) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

Time Store::Now() const {
  return options.clock ? options.clock() : std::chrono::system_clock::now();
}

User Store::Owner() const {
  return {"00000000-0000-4000-8000-00000000d001", options.user_email, options.user_first_name,
          options.user_last_name};
}

bool Store::Step(size_t& stage, size_t last, Time& since) {
  if (stage >= last) return false;
  Time now = Now();
  if (now - since < options.status_delay) return false;
  ++stage;
  since = now;
  return true;
}

template <class T>
static T* ByID(std::vector<T>& v, std::string_view id) {
  for (auto& x : v) {
    if (x.id == id) return &x;
  }
  return nullptr;
}

template <class T>
static T* ByName(std::vector<T>& v, std::string_view name) {
  for (auto& x : v) {
    if (x.name == name) return &x;
  }
  return nullptr;
}

Provider* Store::FindProvider(std::string_view id) { return ByID(providers, id); }
Rack* Store::FindRack(std::string_view id) { return ByID(racks, id); }
Rack* Store::FindRackByName(std::string_view name) { return ByName(racks, name); }
Environment* Store::FindEnvironment(std::string_view id) { return ByID(environments, id); }
Environment* Store::FindEnvironmentByName(std::string_view name) {
  return ByName(environments, name);
}
Stack* Store::FindStack(std::string_view id) { return ByID(stacks, id); }

std::pair<Stack*, Service*> Store::FindService(std::string_view stack_id, std::string_view id) {
  Stack* s = FindStack(stack_id);
  return {s, s ? ByID(s->services, id) : nullptr};
}

std::pair<Stack*, Service*> Store::FindServiceAnywhere(std::string_view id) {
  for (auto& s : stacks) {
    if (auto* v = ByID(s.services, id)) return {&s, v};
  }
  return {nullptr, nullptr};
}

std::pair<Environment*, Endpoint*> Store::FindEndpoint(std::string_view id) {
  for (auto& e : environments) {
    if (auto* p = ByID(e.endpoints, id)) return {&e, p};
  }
  return {nullptr, nullptr};
}

void Store::AdvanceRack(Rack& r) {
  Step(r.stage, std::size(kRackStatuses) - 1, r.since);
  if (r.switching && Now() - r.switch_since >= options.status_delay) {
    r.switching.reset();
    r.switched = true;
  }
}

void Store::AdvanceCertificate(Certificate& c) {
  if (c.issued || Now() - c.since < options.status_delay) return;
  c.issued = true;
  c.since = Now();
  c.expires = c.since + std::chrono::hours(24 * 90);
}

void Store::AdvanceDeployment(Stack& /*s*/, Deployment& d) {
  if (!d.uploaded || d.complete_at) return;
  if (Step(d.stage, std::size(kBuildStatuses) - 1, d.since) &&
      d.stage == std::size(kBuildStatuses) - 1) {
    d.complete_at = d.since;
  }
}

void Store::AdvanceStack(Stack& s) {
  for (auto& d : s.deployments) AdvanceDeployment(s, d);
}

const Deployment* Store::Live(const Stack& s) const {
  for (auto it = s.deployments.rbegin(); it != s.deployments.rend(); ++it) {
    if (it->complete_at) return &*it;
  }
  return nullptr;
}

// ---- records ----

json::Value Store::RackJSON(const Rack& r, bool metrics) const {
  const auto& st = kRackStatuses[r.stage];
  bool ready = r.stage == std::size(kRackStatuses) - 1;
  Obj o;
  o.Str("id", r.id);
  if (metrics && ready) {
    const Size* size = FindSize(r.vendor, r.size);
    int64_t cpus = size ? static_cast<int64_t>(size->cpus * 1000) : 1000;
    int64_t mem = size ? size->memory_mib : 1024;
    o.Set("lastMetric", Obj()
                            .Int("cpuTotal", cpus)
                            .Int("cpuUsage", cpus / 4)
                            .Int("memoryTotal", mem)
                            .Int("memoryUsage", mem / 3)
                            .Done());
  }
  o.Str("name", r.name)
      .Str("providerAccountId", r.provider_id)
      .Str("providerRegion", r.region)
      .Str("providerVendor", r.vendor)
      .Bool("publicMarket", r.public_market);
  if (r.runtime != kLatestRuntime) o.Str("recommendedRuntimeVersion", std::string(kLatestRuntime));
  o.Str("runtimeVersion", r.runtime)
      .Str("sizeName", r.size)
      .Str("status", std::string(st.status))
      .Str("statusDetail", std::string(st.detail));
  if (r.switching) {
    o.Str("switchingStatus", "SWITCHING").Str("switchingStatusDetail", *r.switching);
  } else if (r.switched) {
    o.Str("switchingStatus", "READY").Str("switchingStatusDetail", "");
  }
  return o.Done();
}

json::Value Store::EnvironmentJSON(const Environment& e) const {
  return Obj().Str("datacenterName", e.rack_name).Str("id", e.id).Str("name", e.name).Done();
}

json::Value Store::MemberJSON(const Member& m) const {
  Obj o;
  if (m.accepted) o.At("acceptedAt", *m.accepted);
  o.At("createdAt", m.created);
  Obj u;
  u.Str("email", m.user.email);
  if (!m.user.first_name.empty()) u.Str("firstName", m.user.first_name);
  u.Str("id", m.user.id);
  if (!m.user.last_name.empty()) u.Str("lastName", m.user.last_name);
  o.Set("user", u.Done());
  return o.Done();
}

json::Value Store::CertificateJSON(const Certificate& c) const {
  std::vector<json::Value> chain;
  for (size_t i = 0; i < c.chain_length; ++i) {
    bool ca = i > 0;
    std::string cn = ca ? "Local Platform CA" : (c.dns_names.empty() ? "" : c.dns_names[0]);
    Obj issuer;
    issuer.Str("common_name", "Local Platform CA")
        .Str("organization", "Local Platform")
        .Str("summary", "Local Platform CA")
        .Str("unit_name", "");
    Obj meta;
    meta.Str("common_name", cn)
        .Set("dns_names", TextList(ca ? std::vector<std::string>{} : c.dns_names))
        .At("expiration_date", c.issued ? c.expires : c.since)
        .Bool("is_ca", ca)
        .Set("issuer", issuer.Done());
    if (c.issued) chain.push_back(meta.Done());
  }
  Obj o;
  o.Bool("autorenew", c.autorenew)
      .Bool("autorenewFailed", false)
      .Set("chain", json::Value::Array(std::move(chain)))
      .Set("dns_names", TextList(c.dns_names));
  if (c.issued) {
    o.At("expiration_date", c.expires);
  } else {
    o.Str("expiration_date", "0001-01-01T00:00:00Z");
  }
  o.Str("id", c.id).Bool("issued", c.issued).Str("status", c.issued ? "READY" : "PENDING");
  return o.Done();
}

std::string Store::EndpointURL(const Environment& e, const Endpoint& p) const {
  if (!p.custom_domain.empty()) return "https://" + p.custom_domain;
  return "https://" + p.name + "-" + e.name + "." + options.alias_domain;
}

json::Value Store::EndpointJSON(Environment& e, const Endpoint& p, bool certificate,
                                bool services) {
  Obj o;
  if (certificate && !p.custom_domain.empty()) {
    for (auto& c : e.certificates) {
      bool covers = false;
      for (const auto& n : c.dns_names) covers = covers || n == p.custom_domain;
      if (!covers) continue;
      AdvanceCertificate(c);
      o.Set("certificate", CertificateJSON(c));
      break;
    }
  }
  std::string alias = p.name + "-" + e.name;
  std::string alias_host = alias + "." + options.alias_domain;
  if (!p.custom_domain.empty()) {
    std::string root = p.custom_domain;
    if (auto dot = root.rfind('.'); dot != std::string::npos && dot > 0) {
      if (auto prev = root.rfind('.', dot - 1); prev != std::string::npos) {
        root = root.substr(prev + 1);
      }
    }
    o.Set("customDomain", Obj()
                              .Str("rootDomain", root)
                              .Str("targetDNS", alias_host + ".")
                              .Str("targetHost", alias_host)
                              .Str("url", "https://" + p.custom_domain)
                              .Bool("verified", false)
                              .Done());
  }
  o.Str("id", p.id).Str("name", p.name);
  o.Set("platformAlias", Obj().Str("name", alias).Str("url", "https://" + alias_host).Done());
  std::vector<json::Value> stacks_json;
  if (services) {
    for (auto& s : stacks) {
      if (s.environment_id != e.id) continue;
      std::vector<json::Value> bound;
      for (const auto& b : bindings) {
        if (b.endpoint_id != p.id) continue;
        for (const auto& v : s.services) {
          if (v.id == b.service_id) {
            bound.push_back(Obj().Str("path", b.path).Set("service", ServiceJSON(s, v)).Done());
          }
        }
      }
      if (bound.empty()) continue;
      stacks_json.push_back(Obj()
                                .Set("services", json::Value::Array(std::move(bound)))
                                .Set("stack", StackJSON(s))
                                .Done());
    }
  }
  o.Set("stacks", json::Value::Array(std::move(stacks_json)));
  o.Str("status", "READY");
  return o.Done();
}

json::Value Store::StackJSON(const Stack& s) const {
  Obj o;
  o.Str("environmentId", s.environment_id);
  if (!s.formula.is_null()) o.Set("formula", s.formula);
  o.Str("id", s.id).Str("name", s.name).Texts("releaseCommand", s.release_command);
  o.Str("status", Live(s) ? "RUNNING" : "READY");
  return o.Done();
}

json::Value Store::DeploymentJSON(const Stack& s, const Deployment& d) const {
  Obj o;
  o.Bool("complete", d.complete_at.has_value());
  if (d.complete_at) o.At("completeAt", *d.complete_at);
  o.At("createdAt", d.created).Str("id", d.id).Bool("last", Live(s) == &d);
  o.Str("stackId", s.id);
  if (d.uploaded) {
    o.Str("status", std::string(kBuildStatuses[d.stage].status))
        .Str("statusDetail", std::string(kBuildStatuses[d.stage].detail));
  } else {
    o.Str("status", "PENDING").Str("statusDetail", "waiting for the source upload");
  }
  o.Bool("uploaded", d.uploaded).Int("version", d.version);
  return o.Done();
}

json::Value Store::ServiceJSON(const Stack& s, const Service& v) const {
  Obj o;
  o.Texts("command", v.command);
  if (v.cron) {
    o.Set("cron",
          Obj().At("nextAt", Now() + std::chrono::hours(1)).Str("schedule", *v.cron).Done());
  }
  if (const auto* live = Live(s)) {
    o.Set("deployment", DeploymentJSON(s, *live));
    o.Str("deploymentID", live->id);
  }
  bool published = false;
  for (const auto& b : bindings) published = published || b.service_id == v.id;
  o.Str("id", v.id)
      .Num("instances", v.instances)
      .Str("name", v.name)
      .Int("port", v.port)
      .Bool("published", published)
      .Str("stackId", s.id)
      .Bool("worker_as_job", false);
  return o.Done();
}

json::Value Store::BindingJSON(const Binding& b) {
  auto [env, endpoint] = FindEndpoint(b.endpoint_id);
  std::string url = env ? EndpointURL(*env, *endpoint) : "";
  return Obj()
      .Str("endpointID", b.endpoint_id)
      .Str("path", b.path)
      .Str("serviceID", b.service_id)
      .Str("url", url + (b.path == "/" ? "" : b.path))
      .Done();
}

void Seed(Store& s) {
  Time t = s.Now();
  s.providers.push_back({Seeded::kProviderID, Seeded::kProviderName, "do"});
  Rack r;
  r.id = Seeded::kRackID;
  r.name = Seeded::kRackName;
  r.provider_id = Seeded::kProviderID;
  r.vendor = "do";
  r.region = "nyc3";
  r.size = "s-2vcpu-4gb";
  r.runtime = std::string(kLatestRuntime);
  r.stage = std::size(kRackStatuses) - 1;
  r.since = t;
  s.racks.push_back(r);
  Environment e;
  e.id = Seeded::kEnvironmentID;
  e.name = Seeded::kEnvironmentName;
  e.rack_name = Seeded::kRackName;
  e.created = t;
  e.members.push_back({s.Owner(), t, t});
  s.environments.push_back(std::move(e));
}

}  // namespace fake::state
