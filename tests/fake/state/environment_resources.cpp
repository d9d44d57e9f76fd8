// What belongs to one environment: certificates, endpoints and watchers.
#include <algorithm>

#include "tests/fake/state/store.h"

namespace fake::state {

namespace {

Environment* Env(Store& s, const Request& r) { return s.FindEnvironment(r.Path("environmentId")); }

Reply NoEnvironment(const Request& r) {
  return Fail(404, "environment " + r.Path("environmentId") + " not found");
}

size_t Count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

bool Covers(const Certificate& c, std::string_view host) {
  for (const auto& n : c.dns_names) {
    if (n == host) return true;
  }
  return false;
}

// A host name of at least two labels, each of letters, digits and "-"
// (the first may be "*").
bool ValidDomain(std::string_view d) {
  if (d.size() > 253 || d.find('.') == std::string_view::npos) return false;
  size_t start = 0;
  for (;;) {
    size_t dot = d.find('.', start);
    auto label = d.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || label.size() > 63) return false;
    bool wildcard = start == 0 && label == "*";
    for (char c : label) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || wildcard;
      if (!ok) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// ---- certificates ----

Reply RetrieveEnvironmentCertificates(Store& s, const Request& r) {
  Environment* e = Env(s, r);
  if (!e) return NoEnvironment(r);
  std::vector<json::Value> out;
  for (auto& c : e->certificates) {
    s.AdvanceCertificate(c);
    out.push_back(s.CertificateJSON(c));
  }
  return Send(200, json::Value::Array(std::move(out)));
}

Reply CreateEnvironmentCertificate(Store& s, const Request& r) {
  Environment* e = Env(s, r);
  if (!e) return NoEnvironment(r);
  const std::string& id = r.Path("id");
  Fields f(r.body);
  bool autorenew = f.Bool("autorenew").value_or(false);
  auto names = f.Texts("dns_names").value_or(std::vector<std::string>{});
  auto files = f.Texts("files").value_or(std::vector<std::string>{});
  if (auto err = f.Error()) return *err;
  if (id.empty()) return Fail(422, "a certificate needs an id");
  for (const auto& c : e->certificates) {
    if (c.id == id) return Fail(409, "certificate " + id + " already exists");
  }
  for (const auto& n : names) {
    if (!ValidDomain(n)) return Fail(422, "\"" + n + "\" is not a domain name");
  }
  Certificate c;
  c.id = id;
  c.since = s.Now();
  if (!files.empty()) {
    // The files are not read as X.509: counting the PEM blocks is all the
    // checking a local platform does.
    size_t certs = 0, keys = 0;
    for (const auto& file : files) {
      certs += Count(file, "-----BEGIN CERTIFICATE-----");
      keys += Count(file, "PRIVATE KEY-----") / 2;
    }
    if (certs == 0) return Fail(422, "the files hold no PEM certificate");
    if (keys != 1) return Fail(422, "the files must hold exactly one PEM private key");
    c.uploaded = true;
    c.issued = true;
    c.chain_length = certs;
    c.dns_names = names.empty() ? std::vector<std::string>{"uploaded.local.test"} : names;
    c.expires = c.since + std::chrono::hours(24 * 365);
  } else if (autorenew) {
    if (names.empty()) return Fail(422, "a certificate request needs domain names");
    for (const auto& other : e->certificates) {
      for (const auto& n : names) {
        if (other.autorenew && Covers(other, n)) {
          return Fail(409, "a certificate for " + n + " is already requested");
        }
      }
    }
    c.autorenew = true;
    c.dns_names = names;
  } else {
    return Fail(422, "upload certificate files or request a certificate for domain names");
  }
  e->certificates.push_back(c);
  return Send(200, s.CertificateJSON(c));
}

Reply DeleteEnvironmentCertificate(Store& s, const Request& r) {
  Environment* e = Env(s, r);
  if (!e) return NoEnvironment(r);
  const std::string& id = r.Path("id");
  auto it = std::find_if(e->certificates.begin(), e->certificates.end(),
                         [&](const Certificate& c) { return c.id == id; });
  if (it == e->certificates.end()) return Fail(404, "certificate " + id + " not found");
  for (const auto& p : e->endpoints) {
    if (!p.custom_domain.empty() && Covers(*it, p.custom_domain)) {
      return Fail(409, "certificate " + id + " serves endpoint " + p.custom_domain);
    }
  }
  e->certificates.erase(it);
  return Done();
}

// ---- endpoints ----

Reply RetrieveEnvironmentEndpoints(Store& s, const Request& r) {
  Environment* e = Env(s, r);
  if (!e) return NoEnvironment(r);
  bool certificates = r.QueryBool("includeCertificates").value_or(false);
  bool services = r.QueryBool("includeServices").value_or(false);
  std::vector<json::Value> out;
  for (const auto& p : e->endpoints) out.push_back(s.EndpointJSON(*e, p, certificates, services));
  return Send(200, json::Value::Array(std::move(out)));
}

Reply CreateEnvironmentEndpoint(Store& s, const Request& r) {
  Environment* e = Env(s, r);
  if (!e) return NoEnvironment(r);
  const std::string& id = r.Path("id");
  Fields f(r.body);
  auto name = f.Text("name").value_or("");
  auto domain = f.Text("customDomain").value_or("");
  if (auto err = f.Error()) return *err;
  if (id.empty()) return Fail(422, "an endpoint needs an id");
  if (s.FindEndpoint(id).second) return Fail(409, "endpoint " + id + " already exists");
  if (name.empty()) {
    // Named after the domain's first label, or the id.
    name = domain.empty() ? id.substr(0, 8) : domain.substr(0, domain.find('.'));
    for (char& c : name) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (!ValidLabel(name)) {
    return Fail(422, "an endpoint name is 1 to 63 lower-case letters, digits and dashes");
  }
  if (!domain.empty() && (!ValidDomain(domain) || domain.front() == '*')) {
    return Fail(422, "\"" + domain + "\" is not a domain name");
  }
  for (const auto& env : s.environments) {
    for (const auto& p : env.endpoints) {
      if (!domain.empty() && p.custom_domain == domain) {
        return Fail(409, "domain " + domain + " is already served by an endpoint");
      }
      if (&env == e && p.name == name) {
        return Fail(409, "an endpoint named " + name + " already exists");
      }
    }
  }
  e->endpoints.push_back({id, name, domain, name + "-" + ToLabel(e->name)});
  return Send(200, s.EndpointJSON(*e, e->endpoints.back(), true, true));
}

Reply DeleteEnvironmentEndpoint(Store& s, const Request& r) {
  Environment* e = Env(s, r);
  if (!e) return NoEnvironment(r);
  const std::string& id = r.Path("id");
  auto it = std::find_if(e->endpoints.begin(), e->endpoints.end(),
                         [&](const Endpoint& p) { return p.id == id; });
  if (it == e->endpoints.end()) return Fail(404, "endpoint " + id + " not found");
  for (const auto& b : s.bindings) {
    if (b.endpoint_id == id) {
      return Fail(409, "endpoint " + it->name + " still serves services; unpublish them first");
    }
  }
  e->endpoints.erase(it);
  return Done();
}

// ---- watchers ----

json::Value WatcherJSON(const Watcher& w) {
  return Obj()
      .At("createdAt", w.created)
      .Str("destination", w.destination)
      .Str("id", w.id)
      .Str("name", w.name)
      .Str("transport", w.transport)
      .Done();
}

Reply RetrieveEnvironmentWatchers(Store& s, const Request& r) {
  Environment* e = Env(s, r);
  if (!e) return NoEnvironment(r);
  std::vector<json::Value> out;
  for (const auto& w : e->watchers) out.push_back(WatcherJSON(w));
  return Send(200, json::Value::Array(std::move(out)));
}

Reply CreateEnvironmentWatcher(Store& s, const Request& r) {
  Environment* e = Env(s, r);
  if (!e) return NoEnvironment(r);
  const std::string& id = r.Path("id");
  Fields f(r.body);
  Watcher w;
  w.id = id;
  w.name = f.Text("name").value_or("");
  w.transport = f.Text("transport").value_or("");
  w.destination = f.Text("destination").value_or("");
  if (auto err = f.Error()) return *err;
  if (id.empty()) return Fail(422, "a watcher needs an id");
  for (const auto& other : e->watchers) {
    if (other.id == id) return Fail(409, "watcher " + id + " already exists");
    if (other.name == w.name) return Fail(409, "a watcher named " + w.name + " already exists");
  }
  if (!ValidName(w.name)) return Fail(422, "a watcher needs a name");
  static constexpr std::string_view kTransports[] = {"mailto", "https", "http", "slack"};
  bool known = false;
  for (auto t : kTransports) known = known || t == w.transport;
  if (!known)
    return Fail(422, "transport \"" + w.transport + "\" is not one of mailto, https, http, slack");
  if (w.destination.empty()) return Fail(422, "a watcher needs a destination");
  if (w.transport == "mailto" && w.destination.find('@') == std::string::npos) {
    return Fail(422, "\"" + w.destination + "\" is not an e-mail address");
  }
  w.created = s.Now();
  e->watchers.push_back(w);
  return Send(200, WatcherJSON(w));
}

Reply DeleteEnvironmentWatcher(Store& s, const Request& r) {
  Environment* e = Env(s, r);
  if (!e) return NoEnvironment(r);
  const std::string& id = r.Path("id");
  if (!std::erase_if(e->watchers, [&](const Watcher& w) { return w.id == id; })) {
    return Fail(404, "watcher " + id + " not found");
  }
  return Done();
}

}  // namespace

void AddEnvironmentResourceOperations(Operations& ops) {
  ops["retrieveEnvironmentCertificates"] = RetrieveEnvironmentCertificates;
  ops["createEnvironmentCertificate"] = CreateEnvironmentCertificate;
  ops["deleteEnvironmentCertificate"] = DeleteEnvironmentCertificate;
  ops["retrieveEnvironmentEndpoints"] = RetrieveEnvironmentEndpoints;
  ops["createEnvironmentEndpoint"] = CreateEnvironmentEndpoint;
  ops["deleteEnvironmentEndpoint"] = DeleteEnvironmentEndpoint;
  ops["retrieveEnvironmentWatchers"] = RetrieveEnvironmentWatchers;
  ops["createEnvironmentWatcher"] = CreateEnvironmentWatcher;
  ops["deleteEnvironmentWatcher"] = DeleteEnvironmentWatcher;
}

}  // namespace fake::state
