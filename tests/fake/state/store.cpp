/*
 * Keeps the in-memory records of the local platform and the rules that name, find and age them.
 * Lookups scan the store's vectors and hand back pointers into them, with null for no match. Time
 * moves nothing by itself: a read calls an Advance method, which compares the state's clock with
 * the moment the current status began. Nothing here takes a lock, so callers must already hold the
 * state's one lock.
 */
#include "tests/fake/state/store.h"

namespace fake::state {

// A rack's `stage` indexes this table, and the last entry is where it comes to rest, so order
// matters.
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
    // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, and they would
    // be refused as control characters.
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

// The result passes ValidLabel whatever the input. "My  App!" becomes "my-app": the two spaces
// give one "-", and the one left by "!" is trimmed. Text with no ASCII letter or digit gives
// "env".
std::string ToLabel(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (ok) {
      out += c;
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  // The cut can leave a "-" as the 63rd character, hence the second trim after it.
  if (out.size() > 63) out.resize(63);
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "env" : out;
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

// Pads the counter to twelve digits: 42 gets ten zeros in front. The min keeps the unsigned
// subtraction from wrapping once the counter is longer than that.
std::string Store::NewID() {
  std::string n = std::to_string(next_id++);
  return "00000000-0000-4000-9000-" + std::string(12 - std::min<size_t>(12, n.size()), '0') + n;
}

// The returned reference holds only until `environments` next grows. Neither the id nor the name
// is checked for duplicates here.
Environment& Store::AddEnvironment(std::string id, std::string name, std::string rack) {
  Environment e;
  e.id = std::move(id);
  e.name = std::move(name);
  e.rack_name = std::move(rack);
  e.created = Now();
  // The owner's acceptance time equals the creation time, so the owner doesn't read as a pending
  // invitation.
  e.members.push_back({Owner(), e.created, e.created});
  std::string label = ToLabel(e.name);
  e.endpoints.push_back({NewID(), label, "", label});
  environments.push_back(std::move(e));
  return environments.back();
}

// `since` restarts at the time of the read, so lateness isn't carried over: with a delay of 1000
// ms, a read after 5000 ms moves one status, and the next move needs another 1000 ms.
bool Store::Step(size_t& stage, size_t last, Time& since) {
  if (stage >= last) return false;
  Time now = Now();
  if (now - since < options.status_delay) return false;
  ++stage;
  since = now;
  return true;
}

// The pointer goes stale when the vector grows or an element is erased, so don't keep it across an
// insertion.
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

// A found stack comes back even when the service is missing, which lets a caller tell the two
// cases apart.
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
  // A change runs on its own start time, independent of the provisioning stage.
  if (r.switching && Now() - r.switch_since >= options.status_delay) {
    r.switching.reset();
    r.switched = true;
  }
}

void Store::AdvanceCertificate(Certificate& c) {
  if (c.issued || Now() - c.since < options.status_delay) return;
  c.issued = true;
  // From here `since` means the moment of issue, and expiry is counted from it, 90 days on.
  c.since = Now();
  c.expires = c.since + std::chrono::hours(24 * 90);
}

void Store::AdvanceStack(Stack& s) {
  for (auto& d : s.deployments) AdvanceDeployment(s, d);
}

bool Building(const Stack& st) {
  for (const auto& d : st.deployments) {
    // A deployment still awaiting its upload doesn't count as building.
    if (d.uploaded && !d.complete_at) return true;
  }
  return false;
}

// Failed and unfinished deployments are passed over: with version 1 complete, 2 failed and 3
// building, version 1 stays live.
const Deployment* Store::Live(const Stack& s) const {
  for (auto it = s.deployments.rbegin(); it != s.deployments.rend(); ++it) {
    if (it->complete_at && !it->failure) return &*it;
  }
  return nullptr;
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
  // Index 3, READY: Step refuses to go past the last stage, so reads leave the seeded rack as it
  // is.
  r.stage = std::size(kRackStatuses) - 1;
  r.since = t;
  s.racks.push_back(r);
  s.AddEnvironment(Seeded::kEnvironmentID, Seeded::kEnvironmentName, Seeded::kRackName);
}

}  // namespace fake::state
