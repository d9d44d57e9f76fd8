// Provider accounts with their regions and sizes, racks (datacenters) and
// their debugging kits, the agent feed and the API's root.
#include "platform/digest/digest.h"
#include "tests/fake/state/store.h"

namespace fake::state {

namespace {

json::Value ProviderJSON(const Provider& p) {
  // Credentials are kept nowhere, so no reply can show them.
  return Obj().Str("id", p.id).Str("name", p.name).Str("vendor", p.vendor).Done();
}

Reply RetrieveProviderAccounts(Store& s, const Request&) {
  std::vector<json::Value> out;
  for (const auto& p : s.providers) out.push_back(ProviderJSON(p));
  return Send(200, json::Value::Array(std::move(out)));
}

Reply CreateProviderAccount(Store& s, const Request& r) {
  const std::string& id = r.Path("id");
  Fields f(r.body);
  auto name = f.Text("name").value_or("");
  auto vendor = f.Text("vendor").value_or("");
  auto credentials = f.Object("credentials");
  if (auto e = f.Error()) return *e;
  if (id.empty()) return FailParam(422, "a provider account needs an id", "id");
  if (s.FindProvider(id)) return Fail(409, "provider account " + id + " already exists");
  if (!CatalogueOf(vendor)) {
    return FailParam(422, "vendor '" + vendor + "' is not supported", "vendor");
  }
  const json::Value given = credentials.value_or(json::Value::Object());
  Fields c(given);
  auto token = c.Text("token").value_or("");
  auto key_id = c.Text("accessKeyID").value_or("");
  auto secret = c.Text("secretAccessKey").value_or("");
  if (c.Error()) return FailParam(422, "credentials must be texts", "credentials");
  if (vendor == "do" && token.empty()) {
    return FailParam(422, "a DigitalOcean account needs an API token", "credentials.token");
  }
  if (vendor == "aws" && (key_id.empty() || secret.empty())) {
    return FailParam(422, "an AWS account needs an access key id and a secret access key",
                     "credentials");
  }
  if (name.empty()) name = vendor + "-" + id.substr(0, 8);
  if (!ValidName(name)) {
    return FailParam(422, "a provider account name is 1 to 63 characters without \"/\"", "name");
  }
  for (const auto& p : s.providers) {
    if (p.name == name) return Fail(409, "a provider account named " + name + " already exists");
  }
  s.providers.push_back({id, name, vendor});
  return Send(200, ProviderJSON(s.providers.back()));
}

Reply RetrieveProviderAccountRegions(Store& s, const Request& r) {
  const Provider* p = s.FindProvider(r.Path("id"));
  if (!p) return Fail(404, "provider account " + r.Path("id") + " not found");
  std::vector<json::Value> out;
  for (const auto& region : CatalogueOf(p->vendor)->regions) {
    Obj o;
    if (!region.error.empty()) {
      o.Set("error", Obj().Str("message", std::string(region.error)).Done());
    }
    out.push_back(
        o.Str("name", std::string(region.name)).Str("title", std::string(region.title)).Done());
  }
  return Send(200, json::Value::Array(std::move(out)));
}

Reply RetrieveProviderAccountRegionSizes(Store& s, const Request& r) {
  const Provider* p = s.FindProvider(r.Path("id"));
  if (!p) return Fail(404, "provider account " + r.Path("id") + " not found");
  if (!FindRegion(p->vendor, r.Path("region"))) {
    return Fail(404, "region " + r.Path("region") + " not found");
  }
  std::vector<json::Value> out;
  for (const auto& size : CatalogueOf(p->vendor)->sizes) {
    Obj o;
    o.Str("category", std::string(size.category));
    if (!size.error.empty()) o.Set("error", Obj().Str("message", std::string(size.error)).Done());
    o.Set("memory", Obj().Int("quantity", size.memory_mib).Done());
    o.Set("monthlyPrice",
          Obj()
              .Num("amount", size.monthly_usd)
              .Set("currency", Obj().Str("abbreviation", "USD").Str("symbol", "$").Done())
              .Done());
    o.Str("name", std::string(size.name));
    o.Set("processor",
          Obj().Str("class", std::string(size.cpu_class)).Num("count", size.cpus).Done());
    out.push_back(o.Done());
  }
  return Send(200, json::Value::Array(std::move(out)));
}

Reply RetrieveDatacenters(Store& s, const Request& r) {
  bool metrics = r.QueryBool("includeMetrics").value_or(false);
  std::vector<json::Value> out;
  for (auto& rack : s.racks) {
    s.AdvanceRack(rack);
    out.push_back(s.RackJSON(rack, metrics));
  }
  return Send(200, json::Value::Array(std::move(out)));
}

Reply CreateDatacenter(Store& s, const Request& r) {
  const std::string& id = r.Path("id");
  Fields f(r.body);
  auto name = f.Text("name").value_or("");
  auto provider_id = f.Text("providerAccountId").value_or("");
  auto region = f.Text("region").value_or("");
  auto size = f.Text("size").value_or("");
  if (auto e = f.Error()) return *e;
  if (id.empty()) return Fail(422, "a rack needs an id");
  if (s.FindRack(id)) return Fail(409, "rack " + id + " already exists");
  if (!ValidName(name)) {
    return Fail(422, "a rack name is 1 to 63 characters without \"/\"");
  }
  if (s.FindRackByName(name)) return Fail(409, "a rack named " + name + " already exists");
  const Provider* p = s.FindProvider(provider_id);
  if (!p) return Fail(422, "provider account " + provider_id + " not found");
  const Region* reg = FindRegion(p->vendor, region);
  if (!reg) return Fail(422, "region " + region + " is not offered by " + p->vendor);
  if (!reg->error.empty()) return Fail(422, "region " + region + ": " + std::string(reg->error));
  const Size* sz = FindSize(p->vendor, size);
  if (!sz) return Fail(422, "size " + size + " is not offered in " + region);
  if (!sz->error.empty()) return Fail(422, "size " + size + ": " + std::string(sz->error));
  Rack rack;
  rack.id = id;
  rack.name = name;
  rack.provider_id = p->id;
  rack.vendor = p->vendor;
  rack.region = region;
  rack.size = size;
  rack.runtime = std::string(kLatestRuntime);
  rack.since = s.Now();
  s.racks.push_back(rack);
  return Send(200, s.RackJSON(s.racks.back(), false));
}

bool Ready(const Rack& r) { return r.stage == std::size(kRackStatuses) - 1; }

Reply UpdateDatacenter(Store& s, const Request& r) {
  Rack* rack = s.FindRack(r.Path("id"));
  if (!rack) return Fail(404, "rack " + r.Path("id") + " not found");
  s.AdvanceRack(*rack);
  Fields f(r.body);
  auto runtime = f.Text("runtimeVersion");
  auto size = f.Text("sizeName");
  if (auto e = f.Error()) return *e;
  if (rack->public_market) return Fail(403, "rack " + rack->name + " belongs to the platform");
  if (runtime) {
    bool known = false;
    for (auto v : kRuntimeVersions) known = known || v == *runtime;
    if (!known) return Fail(422, "runtime version " + *runtime + " does not exist");
  }
  if (size) {
    const Size* sz = FindSize(rack->vendor, *size);
    if (!sz) return Fail(422, "size " + *size + " is not offered in " + rack->region);
    if (!sz->error.empty()) return Fail(422, "size " + *size + ": " + std::string(sz->error));
  }
  bool changes = (runtime && *runtime != rack->runtime) || (size && *size != rack->size);
  if (changes) {
    if (!Ready(*rack)) return Fail(409, "rack " + rack->name + " is still provisioning");
    if (rack->switching) return Fail(409, "rack " + rack->name + " is already changing");
    std::string detail;
    if (runtime && *runtime != rack->runtime) {
      detail = "moving to runtime " + *runtime;
      rack->runtime = *runtime;
    }
    if (size && *size != rack->size) {
      detail += std::string(detail.empty() ? "" : ", ") + "resizing to " + *size;
      rack->size = *size;
    }
    rack->switching = detail;
    rack->switch_since = s.Now();
  }
  return Send(200, s.RackJSON(*rack, false));
}

Reply DeleteDatacenter(Store& s, const Request& r) {
  const std::string& id = r.Path("id");
  Rack* rack = s.FindRack(id);
  if (!rack) return Fail(404, "rack " + id + " not found");
  for (const auto& e : s.environments) {
    if (e.rack_name == rack->name) {
      return Fail(409, "rack " + rack->name + " runs environment " + e.name + "; delete it first");
    }
  }
  std::erase_if(s.racks, [&](const Rack& x) { return x.id == id; });
  return Done();
}

json::Value Formation(const Rack& r, std::string_view stage, std::string_view host) {
  std::string key = "-----BEGIN OPENSSH PRIVATE KEY-----\nlocal platform key of " + r.name +
                    "\n-----END OPENSSH PRIVATE KEY-----\n";
  std::string kube = "apiVersion: v1\nkind: Config\nclusters:\n- name: " + r.name +
                     "\n  cluster:\n    server: https://" + std::string(host) + ":6443\n";
  return Obj()
      .Str("kubeConfig", digest::Base64(kube))
      .Str("mainHostname", std::string(host))
      .Str("mainSSHPrivateKey", digest::Base64(key))
      .Str("stage", std::string(stage))
      .Done();
}

Reply RetrieveRackDebuggingKit(Store& s, const Request& r) {
  Rack* rack = s.FindRack(r.Path("id"));
  if (!rack) return Fail(404, "rack " + r.Path("id") + " not found");
  s.AdvanceRack(*rack);
  if (rack->public_market) return Fail(403, "rack " + rack->name + " belongs to the platform");
  if (!Ready(*rack)) return Fail(409, "rack " + rack->name + " is still provisioning");
  std::vector<json::Value> formations;
  formations.push_back(Formation(*rack, "stable", rack->name + ".racks.local"));
  if (rack->switching) {
    formations.push_back(Formation(*rack, "switching", rack->name + "-next.racks.local"));
  }
  return Send(200, Obj()
                       .Set("formations", json::Value::Array(std::move(formations)))
                       .Set("rack", s.RackJSON(*rack, false))
                       .Done());
}

Reply AgentFeed(Store&, const Request&) { return SendText(200, ""); }

Reply Home(Store&, const Request&) { return Done(); }

}  // namespace

void AddRackOperations(Operations& ops) {
  ops["agentFeed"] = AgentFeed;
  ops["home"] = Home;
  ops["retrieveProviderAccounts"] = RetrieveProviderAccounts;
  ops["createProviderAccount"] = CreateProviderAccount;
  ops["retrieveProviderAccountRegions"] = RetrieveProviderAccountRegions;
  ops["retrieveProviderAccountRegionSizes"] = RetrieveProviderAccountRegionSizes;
  ops["retrieveDatacenters"] = RetrieveDatacenters;
  ops["createDatacenter"] = CreateDatacenter;
  ops["updateDatacenter"] = UpdateDatacenter;
  ops["deleteDatacenter"] = DeleteDatacenter;
  ops["retrieveRackDebuggingKit"] = RetrieveRackDebuggingKit;
}

}  // namespace fake::state
