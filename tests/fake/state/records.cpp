// The resources as the API writes them.
#include "tests/fake/state/store.h"

namespace fake::state {

// Turns the store's records into the JSON values that the handlers send. Optional parts are left
// out, not written as null, so which keys appear depends on the record's state. EndpointJSON nests
// ServiceJSON and StackJSON, and ServiceJSON nests DeploymentJSON, all reading the same stacks and
// bindings. Stage numbers index the status tables directly, so a stage must stay below its table's
// size. These functions mostly report the state they find, which is why callers advance a stack
// before asking for its JSON.
json::Value Store::RackJSON(const Rack& r, bool metrics) const {
  const auto& st = kRackStatuses[r.stage];
  bool ready = r.stage == std::size(kRackStatuses) - 1;
  Obj o;
  o.Str("id", r.id);
  // Metrics are made up from the size: 2 cpus give a total of 2000 and a usage of 500. An unknown
  // size falls back to 1000 and 1024, hence usages of 250 and 341.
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
  // A switch under way wins over an earlier finished one; a rack that has had neither carries no
  // switching keys.
  if (r.switching) {
    o.Str("switchingStatus", "SWITCHING").Str("switchingStatusDetail", *r.switching);
  } else if (r.switched) {
    o.Str("switchingStatus", "READY").Str("switchingStatusDetail", "");
  }
  return o.Done();
}

// The rack is referred to by name, not by id, under the key datacenterName.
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
    // Entry 0 is the certificate for the domains; each later entry is a CA and lists no domains of
    // its own.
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
    // Until the certificate is issued the chain stays an empty array, whatever chain_length says.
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
    // The key is kept for a pending certificate, with a date in year 1 in place of an expiry.
    o.Str("expiration_date", "0001-01-01T00:00:00Z");
  }
  o.Str("id", c.id).Bool("issued", c.issued).Str("status", c.issued ? "READY" : "PENDING");
  return o.Done();
}

std::string Store::EndpointURL(const Endpoint& p) const {
  if (!p.custom_domain.empty()) return "https://" + p.custom_domain;
  return "https://" + p.alias + "." + options.alias_domain;
}

// The environment is not const because a matching certificate is advanced before it is written.
// Each flag adds lookups the caller may not want.
json::Value Store::EndpointJSON(Environment& e, const Endpoint& p, bool certificate,
                                bool services) {
  Obj o;
  if (certificate && !p.custom_domain.empty()) {
    for (auto& c : e.certificates) {
      bool covers = false;
      // Names must match exactly, and the first certificate that covers the domain is the one
      // shown.
      for (const auto& n : c.dns_names) covers = covers || n == p.custom_domain;
      if (!covers) continue;
      AdvanceCertificate(c);
      o.Set("certificate", CertificateJSON(c));
      break;
    }
  }
  std::string alias_host = p.alias + "." + options.alias_domain;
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
  o.Set("platformAlias", Obj().Str("name", p.alias).Str("url", "https://" + alias_host).Done());
  std::vector<json::Value> stacks_json;
  // Without the flag "stacks" is still written, as an empty array.
  if (services) {
    for (auto& s : stacks) {
      if (s.environment_id != e.id) continue;
      std::vector<json::Value> bound;
      // Services come in the order of the bindings, and one bound under two paths is listed twice.
      for (const auto& b : bindings) {
        if (b.endpoint_id != p.id) continue;
        for (const auto& v : s.services) {
          if (v.id == b.service_id) {
            bound.push_back(Obj().Str("path", b.path).Set("service", ServiceJSON(s, v)).Done());
          }
        }
      }
      // Stacks with nothing bound to this endpoint are left out.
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
  // "last" compares addresses, so d must be the stack's own record; a copy would read as false.
  o.At("createdAt", d.created).Str("id", d.id).Bool("last", Live(s) == &d);
  // A finished build's log is stored.
  if (d.complete_at) o.Int("logLineCount", static_cast<int64_t>(d.build_log.size()));
  o.Str("stackId", s.id);
  // A failure shows only once the build is complete; before that the deployment reports its stage
  // like any other.
  if (d.complete_at && d.failure) {
    o.Str("status", "BUILD_FAILED").Str("statusDetail", *d.failure);
  } else if (d.uploaded) {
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
    Obj cron;
    // Without a fixture the next run is put one hour ahead whatever the schedule is. A fixture
    // that sets no next run leaves nextAt out.
    if (!v.fixture) {
      cron.At("nextAt", Now() + std::chrono::hours(1));
    } else if (v.fixture->next_run) {
      cron.At("nextAt", Now() + *v.fixture->next_run);
    }
    o.Set("cron", cron.Str("schedule", *v.cron).Done());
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
      .Bool("worker_as_job", v.fixture && v.fixture->worker_as_job);
  return o.Done();
}

// An endpoint that is not found gives an empty base, so the url is then just the path.
json::Value Store::BindingJSON(const Binding& b) {
  const Endpoint* endpoint = FindEndpoint(b.endpoint_id).second;
  std::string url = endpoint ? EndpointURL(*endpoint) : "";
  return Obj()
      .Str("endpointID", b.endpoint_id)
      .Str("path", b.path)
      .Str("serviceID", b.service_id)
      .Str("url", url + (b.path == "/" ? "" : b.path))
      .Done();
}

}  // namespace fake::state
