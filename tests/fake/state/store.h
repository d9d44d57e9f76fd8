// Inside the local platform: the resources it keeps, the request as the
// operations see it, and the small JSON helpers the replies are built with.
// Records are kept in creation order, which is the order lists come back in.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.h"
#include "platform/urls/urls.h"
#include "tests/fake/state/state.h"

namespace fake::state {

using Time = std::chrono::system_clock::time_point;

// ---- replies ----

// Builds a JSON object member by member, in the order given.
class Obj {
 public:
  Obj& Set(std::string key, json::Value v);
  Obj& Str(std::string key, std::string v) {
    return Set(std::move(key), json::Value::String(std::move(v)));
  }
  Obj& Bool(std::string key, bool v) { return Set(std::move(key), json::Value::Bool(v)); }
  Obj& Int(std::string key, int64_t v) { return Set(std::move(key), json::Value::Integer(v)); }
  Obj& Num(std::string key, double v);
  Obj& At(std::string key, Time t);
  // null when absent.
  Obj& Texts(std::string key, const std::optional<std::vector<std::string>>& v);
  json::Value Done() { return json::Value::Object(std::move(members_)); }

 private:
  std::vector<json::Value::Member> members_;
};

json::Value TextList(const std::vector<std::string>& v);
std::string FormatTime(Time t);

Reply Send(int status, const json::Value& v);
// The platform's error record: {"code":..,"message":..}.
Reply Fail(int status, std::string_view message);
// The error record naming the refused parameter.
Reply FailParam(int status, std::string_view message, std::string_view param);
// A reply whose payload is one text.
Reply SendText(int status, std::string_view text);
// 200 without payload (deletions, home).
Reply Done();

// ---- requests ----

struct Request {
  const APICall& call;
  json::Value body;  // null without body
  urls::Values query;
  // Where handed-out addresses point: the state's public URL, else the
  // API's own address as the request reached it.
  std::string base_url;

  const std::string& Path(const std::string& name) const;
  // Absent, or "true"/"false"; anything else reads as absent.
  std::optional<bool> QueryBool(const std::string& key) const;
};

// Reads the members of a request body, which must outlive the reader; a
// member of the wrong type is remembered, and Error() then gives the 400
// reply naming it.
class Fields {
 public:
  explicit Fields(const json::Value& body);
  // Present and not null.
  bool Has(std::string_view key) const;
  std::optional<std::string> Text(std::string_view key);
  std::optional<bool> Bool(std::string_view key);
  std::optional<double> Number(std::string_view key);
  std::optional<std::vector<std::string>> Texts(std::string_view key);
  // Present objects only.
  std::optional<json::Value> Object(std::string_view key);
  std::optional<json::Value> Array(std::string_view key);
  std::optional<Reply> Error() const;

 private:
  const json::Value* Get(std::string_view key) const;
  void Wrong(std::string_view key, std::string_view want);

  const json::Value* body_;
  std::string wrong_;
};

// ---- resources ----

struct Provider {
  std::string id, name, vendor;
};

struct Rack {
  std::string id, name, provider_id, vendor, region, size, runtime;
  bool public_market = false;
  size_t stage = 0;  // index into the provisioning statuses
  Time since;
  // A change in progress (resize or upgrade).
  std::optional<std::string> switching;
  bool switched = false;  // a change has run: switchingStatus reads READY
  Time switch_since;
};

struct User {
  std::string id, email, first_name, last_name;
};

struct Member {
  User user;
  Time created;
  std::optional<Time> accepted;
};

struct Certificate {
  std::string id;
  std::vector<std::string> dns_names;
  bool autorenew = false;
  bool uploaded = false;
  size_t chain_length = 1;
  bool issued = false;
  Time since, expires;
};

struct Endpoint {
  std::string id, name, custom_domain;
  std::string alias;  // the host's first label under the alias domain
};

struct Watcher {
  std::string id, name, transport, destination;
  Time created;
};

struct Environment {
  std::string id, name, rack_name;
  Time created;
  std::vector<Member> members;  // the owner first, then invitations
  std::vector<Certificate> certificates;
  std::vector<Endpoint> endpoints;
  std::vector<Watcher> watchers;
};

struct ConfigVar {
  std::string key;
  std::map<std::string, std::string> tags;
  std::string value;
};

struct Deployment {
  std::string id, md5;
  int64_t version = 0;
  bool uploaded = false;
  size_t stage = 0;  // index into the build statuses once uploaded
  Time created, since;
  std::optional<Time> complete_at;
  std::string storage_key;            // the signature of its storage addresses
  std::optional<std::string> source;  // the bundle as stored
  // The build: the lines each status writes as it is reached, the lines
  // written so far (the stored build log), and why it fails, if it does.
  std::vector<std::vector<std::string>> stage_lines;
  std::vector<std::string> build_log;
  std::optional<std::string> failure;
};

struct Setting {
  std::string name;
  json::Value value;  // the SettingValue as sent
};

struct Service {
  std::string id, name;
  std::vector<std::string> command;
  std::optional<std::string> cron;
  double instances = 1;
  int64_t port = 0;
  std::vector<Setting> settings;
  Time created;
  // The live state a test set, reported in place of the derived one.
  std::optional<ServiceFixture> fixture;
};

struct Stack {
  std::string id, environment_id, name;
  json::Value formula;  // null when none
  std::optional<std::vector<std::string>> release_command;
  std::vector<ConfigVar> vars;
  std::vector<Deployment> deployments;  // oldest first
  std::vector<Service> services;
  Time started;  // of the running instances: a restart moves it
};

struct Binding {
  std::string service_id, endpoint_id, path;
};

// The log lines of every environment, in the order they came. It has its
// own lock: the streams read it after their reply has left the state's.
class LogBook {
 public:
  void Append(LogLine line);
  void End();
  // The frames of the lines from `cursor` on that `wanted` takes (moving
  // the cursor past what it looked at); waits up to `wait` for one and
  // then gives a keep-alive frame; nullopt once ended and drained.
  std::optional<std::string> Next(size_t& cursor, const std::function<bool(const LogLine&)>& wanted,
                                  std::chrono::milliseconds wait);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<LogLine> lines_;
  bool ended_ = false;
};

// Everything the platform keeps, behind the state's one lock.
struct Store {
  StateOptions options;
  std::vector<Provider> providers;
  std::vector<Rack> racks;
  std::vector<Environment> environments;
  std::vector<Stack> stacks;
  std::vector<Binding> bindings;
  int64_t next_id = 1;
  std::shared_ptr<LogBook> logs = std::make_shared<LogBook>();

  Time Now() const;
  // The signed-in user.
  User Owner() const;
  // A fresh identifier for what the platform names itself.
  std::string NewID();
  // A new environment with its owner and its default endpoint, whose
  // address is the environment's own.
  Environment& AddEnvironment(std::string id, std::string name, std::string rack);
  // One status further when the current one has lasted the delay. Called
  // on every read, one step a read, so a poller sees every status.
  bool Step(size_t& stage, size_t last, Time& since);

  Provider* FindProvider(std::string_view id);
  Rack* FindRack(std::string_view id);
  Rack* FindRackByName(std::string_view name);
  Environment* FindEnvironment(std::string_view id);
  Environment* FindEnvironmentByName(std::string_view name);
  Stack* FindStack(std::string_view id);
  // The stack and the service with these ids, or nulls.
  std::pair<Stack*, Service*> FindService(std::string_view stack_id, std::string_view id);
  // The service with this id in any stack.
  std::pair<Stack*, Service*> FindServiceAnywhere(std::string_view id);
  // The endpoint with this id in any environment.
  std::pair<Environment*, Endpoint*> FindEndpoint(std::string_view id);

  // Move the time-driven statuses on; the reads call them, the records'
  // writers below do not.
  void AdvanceRack(Rack& r);
  void AdvanceCertificate(Certificate& c);
  void AdvanceDeployment(Stack& s, Deployment& d);
  void AdvanceStack(Stack& s);

  // The build worker: the uploaded bundle unpacked and the build planned,
  // its first lines written.
  void StartBuild(Stack& s, Deployment& d);
  // One line of a build, to its stored log.
  void BuildLine(const Stack& s, Deployment& d, std::string line);
  // Signed storage addresses of a deployment's source and build log.
  std::string UploadURL(const std::string& base, Deployment& d);
  std::string BuildLogURL(const std::string& base, Deployment& d, bool download);
  // The storage's reply to a request on one of those addresses.
  Reply Storage(const RecordedRequest& req);

  // Log lines stamped with the state's clock: a service's output, and a
  // build's (the build worker's), which the deployment's follow picks out.
  void AppendServiceLog(const Stack& st, const Service& v, std::string line);
  void AppendBuildLog(const Stack& st, const Deployment& d, std::string line);
  // The line a service writes as it starts with the stack's live release.
  void ServiceStarted(const Stack& st, const Service& v);

  // The newest deployment of a stack that built and runs, or null.
  const Deployment* Live(const Stack& s) const;

  // Records as the API writes them.
  json::Value RackJSON(const Rack& r, bool metrics) const;
  json::Value EnvironmentJSON(const Environment& e) const;
  json::Value MemberJSON(const Member& m) const;
  json::Value CertificateJSON(const Certificate& c) const;
  json::Value EndpointJSON(Environment& e, const Endpoint& p, bool certificate, bool services);
  std::string EndpointURL(const Endpoint& p) const;
  json::Value StackJSON(const Stack& s) const;
  json::Value DeploymentJSON(const Stack& s, const Deployment& d) const;
  json::Value ServiceJSON(const Stack& s, const Service& v) const;
  json::Value BindingJSON(const Binding& b);
};

// True while an uploaded deployment of the stack is still building.
bool Building(const Stack& st);

// Status texts in the order a resource goes through them.
struct StatusStep {
  std::string_view status, detail;
};
extern const StatusStep kRackStatuses[4];
extern const StatusStep kBuildStatuses[3];

// A name the platform takes: 1 to 63 bytes, no control characters, no "/".
bool ValidName(std::string_view name);
// A name that becomes part of a host name: 1 to 63 of a-z, 0-9 and "-",
// not starting or ending with "-".
bool ValidLabel(std::string_view name);
// `text` made a label: lower case, "-" for what a label cannot hold.
std::string ToLabel(std::string_view text);

// The catalogue of a vendor.
struct Region {
  std::string_view name, title, error;
};
struct Size {
  std::string_view name, category, error;
  int64_t memory_mib;
  double cpus;
  std::string_view cpu_class;
  double monthly_usd;
};
struct VendorCatalogue {
  std::string_view vendor;
  std::vector<Region> regions;
  std::vector<Size> sizes;
};
const VendorCatalogue* CatalogueOf(std::string_view vendor);
const Size* FindSize(std::string_view vendor, std::string_view name);
const Region* FindRegion(std::string_view vendor, std::string_view name);
inline constexpr std::string_view kRuntimeVersions[] = {"1.4.2", "1.5.0"};
inline constexpr std::string_view kLatestRuntime = "1.5.0";

// ---- operations ----

using Operation = Reply (*)(Store&, const Request&);
using Operations = std::map<std::string, Operation, std::less<>>;
void AddRackOperations(Operations& ops);
void AddEnvironmentOperations(Operations& ops);
void AddEnvironmentResourceOperations(Operations& ops);
void AddStackOperations(Operations& ops);
void AddServiceOperations(Operations& ops);
void AddLogOperations(Operations& ops);

// Starts the platform with a provider account, a ready rack and an environment.
void Seed(Store& s);

}  // namespace fake::state
