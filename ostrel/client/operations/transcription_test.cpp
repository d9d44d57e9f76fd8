// The operations checked against a table written from the API's
// description, apart from the client's descriptor table: each is called
// through the client against the fake API server (which routes by its own
// table), answered with its success and with every error status, and the
// request and the outcome are compared with the expectation.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ostrel/client/operations/client.h"
#include "tests/fake/api_server.h"

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;
namespace runtime = ostrel::client::runtime;

namespace {

// What a success carries.
enum class Kind { kRecord, kList, kText, kNone, kSink };
// What a declared error carries.
enum class Err { kError, kParamError, kText };

// The one shape to which the many typed results are reduced, so that Check can compare them
// without knowing their types. On failure just the text is filled, with the error's message.
struct Outcome {
  bool ok = false;
  std::string text;  // the success record's text, or the error's
  Kind kind = Kind::kNone;
  std::string detail;  // list length, text payload
};

// Sorts a payload marker into a Kind at compile time. The three special markers are tested first;
// what is left is a list if its payload type has a value_type, and otherwise a record.
template <class P>
constexpr Kind KindOf() {
  // The order matters for text: std::string has a value_type too, so a string payload reaching the
  // list test would be counted as a list.
  if constexpr (std::is_same_v<P, ops::NoPayload>)
    return Kind::kNone;
  else if constexpr (std::is_same_v<P, ops::Text>)
    return Kind::kText;
  else if constexpr (std::is_same_v<P, ops::Sink>)
    return Kind::kSink;
  else if constexpr (requires { typename ops::PayloadOf<P>::Type::value_type; })
    return Kind::kList;
  else
    return Kind::kRecord;
}

// Reads a typed success reply. The kind comes from the reply's static type, so it shows which type
// the client returned and not what the server sent.
template <class R>
Outcome Success(const R& r) {
  using P = typename R::PayloadMarker;
  // Success replies have an Error() text as well, with method, path, status and name; Check
  // compares its beginning.
  Outcome o{true, r.Error(), KindOf<P>(), ""};
  // Payload is touched just for text and lists. With if constexpr the line is dropped for the
  // other types, for which the assignment need not compile.
  if constexpr (std::is_same_v<P, ops::Text>) o.detail = r.Payload;
  // The length is kept as text so that Check can compare it through the same helper as the other
  // strings.
  if constexpr (KindOf<P>() == Kind::kList) o.detail = std::to_string(r.Payload.size());
  return o;
}

// Turns a call's result into an Outcome, whether it failed, has one success type or has two.
template <class R>
Outcome Out(const errors::Result<R>& r) {
  // Returns before the result is dereferenced, which is allowed just when it holds a value.
  if (!r.ok()) return {false, r.error().message(), Kind::kNone, ""};
  // Results of operations with two successes, such as createService, are recognised by their
  // created member. Exactly one slot is expected to be set: ok for a 200, otherwise created for a
  // 201.
  if constexpr (requires { r->created; }) {
    return r->ok ? Success(*r->ok) : Success(*r->created);
  } else {
    return Success(*r);
  }
}

using CallFn = std::function<Outcome(ops::ClientService&, const runtime::AuthInfo&, io::Writer*)>;

// One operation as the API describes it. Rows are filled by position, so the members must keep
// this order. Nothing here is taken from the client's descriptors, since a mistake there would
// then confirm itself.
struct Expectation {
  // The id also keys the answers on the fake server and appears in each reply's text. The template
  // is kept apart from the target because the texts print it with its braces unfilled.
  std::string_view id, method, path_template;
  std::string_view target;  // the path and query the call below sends
  // More than one entry for operations that answer 200 or 201; Check runs the call once for each.
  std::vector<int> success;
  Kind payload;
  // Statuses the operation declares as errors, with the form of the payload. A status in neither
  // list is expected to end in the Default reader, or for home in the general error.
  std::vector<std::pair<int, Err>> errors;
  bool body;  // the call below sets a body
  CallFn call;
};

// The body for deletes of free form: an empty JSON object, which is still a body of two bytes and
// so passes the check that something was sent.
models::AnyValue AnObject() { return {json::Value::Object()}; }

// Makes a CallFn that fills the operation's parameter record, calls it and reduces the result. The
// settings are statements parted by semicolons, pasted in as they stand; an empty argument, as for
// AgentFeed, leaves a lone semicolon. The writer is unused, so an operation that needs it must be
// written out by hand.
#define CALL(Op, ...)                                                  \
  [](ops::ClientService& c, const runtime::AuthInfo& a, io::Writer*) { \
    ops::Op##Params p;                                                 \
    p.Context = context::Background();                                 \
    __VA_ARGS__;                                                       \
    return Out(c.Op(&p, a));                                           \
  }

// Built on the first call and shared afterwards. Returning the same vector each time matters:
// iterators taken from separate calls of this function are compared with each other further down.
const std::vector<Expectation>& Expectations() {
  // The targets use a different id nearly everywhere, so a value put in the wrong brace shows up
  // in the comparison.
  static const std::vector<Expectation> table = {
      // racks, provider accounts, feeds, home
      {"agentFeed",
       "GET",
       "/feeds/agent",
       "/feeds/agent",
       {200},
       Kind::kText,
       {{403, Err::kText}},
       false,
       CALL(AgentFeed, )},
      {"createDatacenter",
       "PUT",
       "/datacenters/{id}",
       "/datacenters/r1",
       {200},
       Kind::kRecord,
       {{409, Err::kError}, {422, Err::kError}},
       true,
       CALL(CreateDatacenter, p.ID = "r1"; p.Datacenter = models::NewDatacenter{})},
      {"createProviderAccount",
       "PUT",
       "/providers/{id}",
       "/providers/p1",
       {200},
       Kind::kRecord,
       {{409, Err::kError}, {422, Err::kParamError}},
       true,
       CALL(CreateProviderAccount, p.ID = "p1"; p.Provider = models::NewProviderAccount{})},
      {"deleteDatacenter",
       "DELETE",
       "/datacenters/{id}",
       "/datacenters/r2",
       {200},
       Kind::kNone,
       {{401, Err::kError}, {404, Err::kError}, {409, Err::kError}},
       true,
       CALL(DeleteDatacenter, p.ID = "r2"; p.Deletion = AnObject())},
      {"home",
       "GET",
       "/",
       "/",
       {200},
       Kind::kNone,
       {},
       false,
       [](ops::ClientService& c, const runtime::AuthInfo&, io::Writer*) {
         // Home takes neither credentials nor a sink, so CALL does not fit. It is also called with
         // null in place of a parameter record.
         return Out(c.Home(nullptr));
       }},
      {"retrieveDatacenters",
       "GET",
       "/datacenters",
       "/datacenters?includeMetrics=true",
       {200},
       Kind::kList,
       {},
       false,
       CALL(RetrieveDatacenters, p.IncludeMetrics = true)},
      {"retrieveProviderAccountRegionSizes",
       "GET",
       "/providers/{id}/regions/{region}/sizes",
       "/providers/p2/regions/nyc1/sizes",
       {200},
       Kind::kList,
       {},
       false,
       CALL(RetrieveProviderAccountRegionSizes, p.ID = "p2"; p.Region = "nyc1")},
      {"retrieveProviderAccountRegions",
       "GET",
       "/providers/{id}/regions",
       "/providers/p3/regions",
       {200},
       Kind::kList,
       {},
       false,
       CALL(RetrieveProviderAccountRegions, p.ID = "p3")},
      {"retrieveProviderAccounts",
       "GET",
       "/providers",
       "/providers",
       {200},
       Kind::kList,
       {},
       false,
       CALL(RetrieveProviderAccounts, )},
      {"retrieveRackDebuggingKit",
       "GET",
       "/datacenters/{id}/debugging-kit",
       "/datacenters/r3/debugging-kit",
       {200},
       Kind::kRecord,
       {{403, Err::kError}, {409, Err::kError}},
       false,
       CALL(RetrieveRackDebuggingKit, p.ID = "r3")},
      {"updateDatacenter",
       "PATCH",
       "/datacenters/{id}",
       "/datacenters/r4",
       {200},
       Kind::kRecord,
       {{403, Err::kError}, {404, Err::kError}, {409, Err::kError}, {422, Err::kError}},
       true,
       CALL(UpdateDatacenter, p.ID = "r4"; p.Datacenter = models::DatacenterChanges{})},

      // environments, members, invitations, logs
      {"createEnvironment",
       "PUT",
       "/environments/{id}",
       "/environments/e1",
       {201},
       Kind::kRecord,
       {{409, Err::kError}},
       true,
       CALL(CreateEnvironment, p.ID = "e1"; p.Environment = models::NewEnvironment{})},
      {"deleteEnvironment",
       "DELETE",
       "/environments/{id}",
       "/environments/e2",
       {200},
       Kind::kNone,
       {{403, Err::kError}, {404, Err::kError}, {409, Err::kError}},
       false,
       CALL(DeleteEnvironment, p.ID = "e2")},
      {"inviteEnvironmentMember",
       "POST",
       "/environments/{environmentId}/members",
       "/environments/e3/members",
       {201},
       Kind::kRecord,
       {{403, Err::kError}, {422, Err::kError}},
       true,
       CALL(InviteEnvironmentMember, p.EnvironmentID = "e3";
            p.Invite = models::EnvironmentInvite{})},
      {"replyEnvironmentInvitation",
       "PUT",
       "/invitations/environments/{environmentName}",
       "/invitations/environments/my%20env",
       {200},
       Kind::kRecord,
       {{403, Err::kError}, {422, Err::kError}},
       true,
       CALL(ReplyEnvironmentInvitation, p.EnvironmentName = "my env";
            p.Reply = models::EnvironmentInviteReply{})},
      {"retrieveEnvironmentLogs",
       "GET",
       "/environments/{environmentId}/logs",
       "/environments/e4/logs?deploymentID=d1&startAt=2021-01-02T09%3A15%3A00.000Z",
       {200},
       Kind::kSink,
       {},
       false,
       [](ops::ClientService& c, const runtime::AuthInfo& a, io::Writer* sink) {
         // Written out because this is the operation that needs the writer: the log bytes go there
         // and not into the reply.
         ops::RetrieveEnvironmentLogsParams p;
         p.Context = context::Background();
         p.EnvironmentID = "e4";
         p.DeploymentID = "d1";
         // Expected on the wire as 2021-01-02T09%3A15%3A00.000Z: milliseconds are written even
         // when zero, and the colons are escaped in the query.
         p.StartAt = models::FromCivil(2021, 1, 2, 9, 15, 0);
         return Out(c.RetrieveEnvironmentLogs(&p, a, sink));
       }},
      {"retrieveEnvironmentMembers",
       "GET",
       "/environments/{environmentId}/members",
       "/environments/e5/members",
       {200},
       Kind::kList,
       {{403, Err::kError}},
       false,
       CALL(RetrieveEnvironmentMembers, p.EnvironmentID = "e5")},
      {"retrieveEnvironments",
       "GET",
       "/environments",
       "/environments",
       {200},
       Kind::kList,
       {},
       false,
       CALL(RetrieveEnvironments, )},
      {"updateEnvironment",
       "PATCH",
       "/environments/{id}",
       "/environments/e6",
       {200},
       Kind::kRecord,
       {{403, Err::kError}, {404, Err::kError}, {409, Err::kError}, {422, Err::kError}},
       true,
       CALL(UpdateEnvironment, p.ID = "e6"; p.Environment = models::EnvironmentChanges{})},

      // certificates, endpoints, watchers
      {"createEnvironmentCertificate",
       "PUT",
       "/environments/{environmentId}/certificates/{id}",
       "/environments/e7/certificates/c1",
       {200},
       Kind::kRecord,
       {{409, Err::kError}, {422, Err::kError}},
       true,
       CALL(CreateEnvironmentCertificate, p.EnvironmentID = "e7"; p.ID = "c1";
            p.Certificate = models::NewEnvironmentCertificate{})},
      {"createEnvironmentEndpoint",
       "PUT",
       "/environments/{environmentId}/endpoints/{id}",
       "/environments/e8/endpoints/n1",
       {200},
       Kind::kRecord,
       {{409, Err::kError}, {422, Err::kError}},
       true,
       CALL(CreateEnvironmentEndpoint, p.EnvironmentID = "e8"; p.ID = "n1";
            p.Endpoint = models::NewEnvironmentEndpoint{})},
      {"createEnvironmentWatcher",
       "PUT",
       "/environments/{environmentId}/watchers/{id}",
       "/environments/e9/watchers/w1",
       {200},
       Kind::kRecord,
       {{409, Err::kError}, {422, Err::kError}},
       true,
       CALL(CreateEnvironmentWatcher, p.EnvironmentID = "e9"; p.ID = "w1";
            p.Watcher = models::NewEnvironmentWatcher{})},
      {"deleteEnvironmentCertificate",
       "DELETE",
       "/environments/{environmentId}/certificates/{id}",
       "/environments/e10/certificates/c2",
       {200},
       Kind::kNone,
       {{409, Err::kError}, {422, Err::kError}},
       true,
       CALL(DeleteEnvironmentCertificate, p.EnvironmentID = "e10"; p.ID = "c2";
            p.Deletion = AnObject())},
      {"deleteEnvironmentEndpoint",
       "DELETE",
       "/environments/{environmentId}/endpoints/{id}",
       "/environments/e11/endpoints/n2",
       {200},
       Kind::kNone,
       {{404, Err::kError}, {409, Err::kError}},
       false,
       CALL(DeleteEnvironmentEndpoint, p.EnvironmentID = "e11"; p.ID = "n2")},
      {"deleteEnvironmentWatcher",
       "DELETE",
       "/environments/{environmentId}/watchers/{id}",
       "/environments/e12/watchers/w2",
       {200},
       Kind::kNone,
       {{403, Err::kError}},
       false,
       CALL(DeleteEnvironmentWatcher, p.EnvironmentID = "e12"; p.ID = "w2")},
      {"retrieveEnvironmentCertificates",
       "GET",
       "/environments/{environmentId}/certificates",
       "/environments/e13/certificates",
       {200},
       Kind::kList,
       {},
       false,
       CALL(RetrieveEnvironmentCertificates, p.EnvironmentID = "e13")},
      {"retrieveEnvironmentEndpoints",
       "GET",
       "/environments/{environmentId}/endpoints",
       "/environments/e14/endpoints?includeCertificates=false&includeServices=true",
       {200},
       Kind::kList,
       {},
       false,
       CALL(RetrieveEnvironmentEndpoints, p.EnvironmentID = "e14"; p.IncludeServices = true;
            p.IncludeCertificates = false)},
      {"retrieveEnvironmentWatchers",
       "GET",
       "/environments/{environmentId}/watchers",
       "/environments/e15/watchers",
       {200},
       Kind::kList,
       {},
       false,
       CALL(RetrieveEnvironmentWatchers, p.EnvironmentID = "e15")},

      // stacks, configuration variables, deployments
      {"retrieveStacks",
       "GET",
       "/environments/{environmentId}/stacks",
       "/environments/e16/stacks",
       {200},
       Kind::kList,
       {},
       false,
       CALL(RetrieveStacks, p.EnvironmentID = "e16")},
      {"createStack",
       "PUT",
       "/environments/{environmentId}/stacks/{id}",
       "/environments/e17/stacks/s1",
       {201},
       Kind::kRecord,
       {{409, Err::kError}, {422, Err::kError}},
       true,
       CALL(CreateStack, p.EnvironmentID = "e17"; p.ID = "s1"; p.Stack = models::NewStack{})},
      {"updateStack",
       "PATCH",
       "/environments/{environmentId}/stacks/{id}",
       "/environments/e18/stacks/s2",
       {200},
       Kind::kRecord,
       {{403, Err::kError}, {409, Err::kError}, {422, Err::kError}},
       true,
       CALL(UpdateStack, p.EnvironmentID = "e18"; p.ID = "s2"; p.Stack = models::StackChanges{})},
      {"restartStack",
       "PUT",
       "/environments/{environmentId}/stacks/{id}/restarts",
       "/environments/e19/stacks/s3/restarts",
       {201},
       Kind::kRecord,
       {{422, Err::kError}},
       true,
       CALL(RestartStack, p.EnvironmentID = "e19"; p.ID = "s3";
            p.Restart = models::NewStackRestart{})},
      {"deleteStack",
       "DELETE",
       "/environments/{environmentId}/stacks/{id}",
       "/environments/e20/stacks/s4",
       {200},
       Kind::kNone,
       {{401, Err::kError}, {404, Err::kError}},
       true,
       CALL(DeleteStack, p.EnvironmentID = "e20"; p.ID = "s4"; p.Deletion = AnObject())},
      {"retrieveStackTaggedConfigVars",
       "GET",
       "/stacks/{stackId}/tagged-config-vars",
       "/stacks/s5/tagged-config-vars",
       {200},
       Kind::kRecord,
       {},
       false,
       CALL(RetrieveStackTaggedConfigVars, p.StackID = "s5")},
      {"updateStackTaggedConfigVars",
       "PATCH",
       "/stacks/{stackId}/tagged-config-vars",
       "/stacks/s6/tagged-config-vars",
       {200},
       Kind::kRecord,
       {},
       true,
       CALL(UpdateStackTaggedConfigVars, p.StackID = "s6";
            p.Vars = models::TaggedConfigVarChanges{})},
      {"createDeployment",
       "POST",
       "/deployments",
       "/deployments",
       {201},
       Kind::kRecord,
       {{401, Err::kError}},
       true,
       CALL(CreateDeployment, p.Deployment = models::NewDeployment{})},
      {"updateDeployment",
       "PATCH",
       "/stacks/{stackId}/deployments/{id}",
       "/stacks/s7/deployments/d2",
       {200},
       Kind::kRecord,
       {{401, Err::kError}},
       true,
       CALL(UpdateDeployment, p.StackID = "s7"; p.ID = "d2";
            p.Deployment = models::DeploymentChanges{})},
      {"retrieveDeployment",
       "GET",
       "/stacks/{stackId}/deployments/{id}",
       "/stacks/s8/deployments/3",
       {200},
       Kind::kRecord,
       {{401, Err::kError}, {404, Err::kError}},
       false,
       CALL(RetrieveDeployment, p.StackID = "s8"; p.ID = "3")},
      {"retrieveStackDeployments",
       "GET",
       "/stacks/{stackId}/deployments",
       "/stacks/s9/deployments",
       {200},
       Kind::kList,
       {{401, Err::kError}},
       false,
       CALL(RetrieveStackDeployments, p.StackID = "s9")},
      {"createDeploymentBuildLogTicket",
       "POST",
       "/stacks/{stackId}/deployments/{deploymentId}/build/logs/reads",
       "/stacks/s10/deployments/d3/build/logs/reads",
       {200},
       Kind::kRecord,
       {{401, Err::kError}},
       true,
       CALL(CreateDeploymentBuildLogTicket, p.StackID = "s10"; p.DeploymentID = "d3";
            p.Ticket = models::NewLogsReadTicket{})},

      // services and bindings
      {"createService",
       "PUT",
       "/stacks/{stackId}/services/{id}",
       "/stacks/s11/services/v1",
       {200, 201},
       Kind::kRecord,
       {{401, Err::kError}, {409, Err::kError}, {422, Err::kError}},
       true,
       CALL(CreateService, p.StackID = "s11"; p.ID = "v1";
            p.Service = models::NewServiceDefinition{})},
      {"createServiceBinding",
       "PUT",
       "/services/{serviceId}/bindings/{endpointId}",
       "/services/v2/bindings/n3",
       {200, 201},
       Kind::kRecord,
       {{401, Err::kError}, {409, Err::kError}, {422, Err::kError}},
       true,
       CALL(CreateServiceBinding, p.ServiceID = "v2"; p.EndpointID = "n3";
            p.Binding = models::NewServiceBindingDefinition{})},
      {"deleteService",
       "DELETE",
       "/stacks/{stackId}/services/{id}",
       "/stacks/s12/services/v3",
       {200},
       Kind::kNone,
       {{401, Err::kError}, {404, Err::kError}, {409, Err::kError}},
       false,
       CALL(DeleteService, p.StackID = "s12"; p.ID = "v3")},
      {"deleteServiceBinding",
       "DELETE",
       "/services/{serviceId}/bindings/{endpointId}",
       "/services/v4/bindings/n4",
       {200},
       Kind::kNone,
       {{401, Err::kError}, {404, Err::kError}},
       true,
       CALL(DeleteServiceBinding, p.ServiceID = "v4"; p.EndpointID = "n4";
            p.Deletion = models::ServiceBindingDeletion{})},
      {"retrieveServiceBindings",
       "GET",
       "/services/{serviceId}/bindings",
       "/services/v5/bindings",
       {200},
       Kind::kList,
       {{404, Err::kError}},
       false,
       CALL(RetrieveServiceBindings, p.ServiceID = "v5")},
      {"retrieveServiceState",
       "GET",
       "/stacks/{stackId}/services/{serviceId}/state",
       "/stacks/s13/services/v6/state?includeMetrics=true&includeSettings=all",
       {200},
       Kind::kRecord,
       {{401, Err::kError}, {403, Err::kError}, {404, Err::kError}},
       false,
       CALL(RetrieveServiceState, p.StackID = "s13"; p.ServiceID = "v6"; p.IncludeSettings = "all";
            p.IncludeMetrics = true)},
      {"retrieveServices",
       "GET",
       "/stacks/{stackId}/services",
       "/stacks/s14/services",
       {200},
       Kind::kList,
       {},
       false,
       CALL(RetrieveServices, p.StackID = "s14")},
      {"runServiceCommand",
       "GET",
       "/stacks/{stackId}/services/{id}/run",
       "/stacks/s15/services/v7/run",
       {200},
       Kind::kText,
       {{404, Err::kText}, {409, Err::kText}},
       false,
       CALL(RunServiceCommand, p.StackID = "s15"; p.ID = "v7")},
      {"updateService",
       "PATCH",
       "/stacks/{stackId}/services/{id}",
       "/stacks/s16/services/v8",
       {200},
       Kind::kRecord,
       {{401, Err::kError}, {404, Err::kError}, {409, Err::kError}},
       true,
       CALL(UpdateService, p.StackID = "s16"; p.ID = "v8"; p.Service = models::ServiceChanges{})},
  };
  return table;
}

#undef CALL

// The ending of a reply type's name, which the reply prints behind the operation's id: 201 on
// createStack gives "createStackCreated".
std::string_view Name(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "NotFound";
    case 409:
      return "Conflict";
    case 422:
      return "UnprocessableEntity";
  }
  // Reached by a status outside the list above. Check asks just for success and declared statuses,
  // so 202 and 500 do not get here.
  return "?";
}

// The smallest answer that still tells one payload kind from another when the client reads it.
fake::Reply SuccessReply(int status, Kind kind) {
  switch (kind) {
    case Kind::kRecord:
      // An empty object is enough: Check compares the kind of the reply and the start of its text,
      // not the record's fields.
      return fake::Reply::Json(status, "{}");
    case Kind::kList:
      // One element and not none, so that the expected length of 1 tells a list that was read from
      // one left empty.
      return fake::Reply::Json(status, "[{}]");
    case Kind::kText:
      // A JSON string with its quotes. The client has to take them off, since Check expects a bare
      // t.
      return fake::Reply::Json(status, "\"t\"");
    case Kind::kNone:
      // Not valid JSON on purpose: a client that tried to parse the body of a reply without
      // payload would fail here.
      return fake::Reply::Json(status, "not JSON, never read");
    case Kind::kSink:
      // Plain bytes under a binary content type, which must arrive in the writer unchanged.
      return fake::Reply::Text(status, "abc", "application/octet-stream");
  }
  // The switch covers each Kind; this return is for a value outside the enumerators.
  return {};
}

// Runs the expectation through the client and returns what differed.
std::vector<std::string> Check(const Expectation& e, ops::ClientService& client,
                               fake::APIServer& server) {
  // Differences are gathered and not asserted, because this function serves two tests: one wants
  // the list empty, the other wants it filled.
  std::vector<std::string> diffs;
  // Takes views, so callers may pass temporaries; they live until the call ends, and the formatted
  // message is a copy.
  auto differ = [&](std::string what, std::string_view got, std::string_view want) {
    if (got != want) diffs.push_back(fmt::format("{}: got \"{}\", want \"{}\"", what, got, want));
  };
  // Handed to each call; whether it shows up in the request depends on the operation's credentials
  // flag.
  const auto auth = runtime::BearerToken("tok");
  // The opening shared by the reply texts, for example "[PUT /datacenters/{id}]", with the
  // template and not the target.
  const std::string head = fmt::format("[{} {}]", e.method, e.path_template);

  // The success statuses.
  for (int s : e.success) {
    // The answer is set and old calls are cleared before the call is made, so LastCall below
    // returns this request and not one from an earlier status.
    server.Answer(std::string(e.id), SuccessReply(s, e.payload));
    server.ClearCalls();
    // A fresh writer for each status, so bytes from one round cannot pass for those of the next.
    io::StringWriter sink;
    Outcome o = e.call(client, auth, &sink);
    auto call = server.LastCall();
    // The server finds the operation by its own routing table, so a wrong method or path shows
    // here as another operation or as none.
    differ("routed operation", call.operation, e.id);
    differ("method", call.request.method, e.method);
    differ("target", call.request.target, e.target);
    // The same for all operations, also for the logs, whose reply is not JSON.
    differ("Accept", call.request.headers.Get("Accept"), "application/json");
    differ("Authorization", call.request.headers.Get("Authorization"),
           e.id == "home" ? "" : "Bearer tok");
    // Expected on each request other than a GET, even without a body: deleteEnvironment sends none
    // and still names the type.
    differ("Content-Type", call.request.headers.Get("Content-Type"),
           e.method == "GET" ? "" : "application/json");
    // When no body is expected this demands an empty one. When one is expected the value is
    // compared with itself, and the next line tests that it is there.
    differ("body", call.request.body, e.body ? call.request.body : "");
    if (e.body && call.request.body.empty()) diffs.push_back("no body sent");
    if (!o.ok) {
      // A failed call carries neither kind nor detail, so the comparisons below would only add
      // noise to its message.
      diffs.push_back(fmt::format("status {}: {}", s, o.text));
      continue;
    }
    // For createStack and 201 this gives "[PUT /environments/{environmentId}/stacks/{id}][201]
    // createStackCreated ". The closing space keeps a longer name from matching.
    std::string prefix = fmt::format("{}[{}] {}{} ", head, s, e.id, Name(s));
    // Just the beginning is compared, since the rest prints the payload. A shorter text is taken
    // whole by substr and reported as different.
    differ("success text", o.text.substr(0, prefix.size()), prefix);
    // Catches a reply type that reads, say, a record where the API declares a list, even if the
    // text is right.
    if (o.kind != e.payload) diffs.push_back(fmt::format("payload kind of {}", s));
    if (e.payload == Kind::kList) differ("list length", o.detail, "1");
    if (e.payload == Kind::kText) differ("text payload", o.detail, "t");
    // The bytes are checked in the writer, because the reply does not hold them.
    if (e.payload == Kind::kSink) differ("sink", sink.str(), "abc");
  }

  // Every other status of interest.
  for (int s : {200, 201, 202, 401, 403, 404, 409, 422, 500}) {
    // Successes were covered above. For createStack this skips 201 but keeps 200, which is then an
    // undeclared success.
    if (std::find(e.success.begin(), e.success.end(), s) != e.success.end()) continue;
    // Points at the end of the list when the status is not declared, which the branches below rely
    // on.
    auto declared =
        std::find_if(e.errors.begin(), e.errors.end(), [&](const auto& d) { return d.first == s; });
    // The doubled braces are the formatter's escape: for 404 the body is
    // {"code":404,"message":"m"}.
    std::string body = fmt::format(R"({{"code":{},"message":"m"}})", s);
    std::string want;
    // Home comes first because it has no Default reader: none of the forms below applies to it,
    // and the text is the same for 2xx and error statuses.
    if (e.id == "home") {
      want = fmt::format(
          "response status code does not match any response statuses defined for this endpoint "
          "in the swagger spec (status {}): {{}}",
          s);
    } else if (declared != e.errors.end()) {
      // How an error record prints inside the message: &{Code:404 Message:m} for a 404.
      std::string payload = fmt::format("&{{Code:{} Message:m}}", s);
      // Body and expected text have to change together: the record has a further field, and
      // printing shows the plain error nested inside it.
      if (declared->second == Err::kParamError) {
        body = fmt::format(R"({{"code":{},"message":"m","param":"p"}})", s);
        payload = fmt::format("&{{Error:{{Code:{} Message:m}} Param:p}}", s);
      } else if (declared->second == Err::kText) {
        // A quoted JSON string goes out and the bare word is expected back, as with text
        // successes.
        body = "\"m\"";
        payload = "m";
      }
      // Two spaces stand between the name and the payload. For agentFeed and 403 the whole text is
      // "[GET /feeds/agent][403] agentFeedForbidden  m".
      want = fmt::format("{}[{}] {}{}  {}", head, s, e.id, Name(s), payload);
    } else if (s / 100 == 2) {
      want = fmt::format(
          "unexpected success response: content available as default response in error "
          "(status {}): {{\"Payload\":{}}}",
          s, body);
    } else {
      // For retrieveDatacenters and 500 this gives "[GET /datacenters][500] retrieveDatacenters
      // default  &{Code:500 Message:m}": the word default stands where a declared status has its
      // name.
      want = fmt::format("{}[{}] {} default  &{{Code:{} Message:m}}", head, s, e.id, s);
    }
    // Sent as JSON for each operation, also for the logs, whose errors are read as records and not
    // copied to the writer.
    server.Answer(std::string(e.id), fake::Reply::Json(s, body));
    io::StringWriter sink;
    Outcome o = e.call(client, auth, &sink);
    // A success is a difference in itself here, since no status in this loop is a declared
    // success. The request is not compared again.
    if (o.ok) {
      diffs.push_back(fmt::format("status {} succeeded: {}", s, o.text));
    } else {
      // The whole text is compared, payload included, unlike the prefix used for successes.
      differ(fmt::format("status {}", s), o.text, want);
    }
  }
  // Empty when the client did what the row says.
  return diffs;
}

// Each test gets a new fixture, with a server, a transport and a client of its own. The members
// depend on one another in the order they are declared.
class TranscriptionTest : public ::testing::Test {
 protected:
  // Must be declared before transport_, whose initializer asks it for its address.
  fake::APIServer server_;
  // Takes the transport's debug output. It is declared before transport_, which is given it by
  // reference, and is destroyed after it unless the pointer is shared beyond the fixture.
  io::StringWriter dump_;
  // Talks plain HTTP to the fake server, with "/" as base path, so targets come out as the rows
  // have them.
  std::shared_ptr<runtime::Transport> transport_ = std::make_shared<runtime::Transport>(
      runtime::TransportConfig{server_.HostPort(), "/", {"http"}}, dump_);
  std::unique_ptr<ops::ClientService> client_ = ops::New(transport_);
};

TEST_F(TranscriptionTest, EveryOperationMatchesItsDescription) {
  // Debug output is not compared in this test, so the dump is switched off for the many requests
  // it makes.
  transport_->SetDebug(false);
  // Guards against a row left out: the loop would pass over a missing operation without a word.
  // ASSERT ends the test at once.
  ASSERT_EQ(Expectations().size(), 49u);
  for (const auto& e : Expectations()) {
    auto diffs = Check(e, *client_, server_);
    // EXPECT lets the loop go on, so one run reports the differences of all operations, each on
    // its own line.
    EXPECT_TRUE(diffs.empty()) << e.id << ":\n  " << fmt::format("{}", fmt::join(diffs, "\n  "));
  }
}

// A writer that outlives its users. MistypedTransport passes it to its base class, which is
// constructed before the derived members, so a member writer would not exist yet.
io::Writer& Discard() {
  static io::DiscardWriter w;
  return w;
}

// Submits through a copy of one operation's descriptor with one mistake.
class MistypedTransport : public runtime::Transport {
 public:
  // The mistake is kept and applied at each submit of the named operation; the constructor changes
  // no descriptor.
  MistypedTransport(runtime::TransportConfig cfg, std::string_view id,
                    std::function<void(runtime::OperationDescriptor&)> mistake)
      : Transport(std::move(cfg), Discard()), id_(id), mistake_(std::move(mistake)) {}
  // Sits between the client and the real transport, so the client's own code runs unchanged and
  // just the descriptor is wrong.
  errors::Result<std::any> Submit(const runtime::Call& call) override {
    // Other operations go through with the descriptor they came with.
    if (call.op.id != id_) return Transport::Submit(call);
    // A copy, since the original belongs to the constant table and must stay right for the other
    // clients.
    runtime::OperationDescriptor op = call.op;
    mistake_(op);
    // Built anew around the changed descriptor, with the other members passed on by position. Both
    // op and changed are locals that live until the submit below has returned.
    runtime::Call changed{op,           call.timeout,     call.params, call.auth,
                          call.context, call.http_client, call.sink,   call.formats};
    // Named with its class so that it reaches the base version; a plain Submit would call this
    // override again.
    return Transport::Submit(changed);
  }

 private:
  std::string_view id_;
  std::function<void(runtime::OperationDescriptor&)> mistake_;
};

// Tests the test: each case plants one mistake in a descriptor, and Check has to notice it.
// Without this, a Check that compared nothing would look like a pass.
TEST_F(TranscriptionTest, CatchesAMistypedDescriptor) {
  // Static because the descriptor refers to the array and does not own it, and because the lambdas
  // below can then name it without a capture. The mistake is "environmentID" for "environmentId",
  // which no longer matches the brace in the path template.
  static const runtime::ParamSpec kSwappedNames[] = {
      {"deploymentID", runtime::ParamKind::kQueryText},
      {"environmentID", runtime::ParamKind::kPath},
      {"startAt", runtime::ParamKind::kQueryDateTime}};
  // The final s is missing, so the query says includeMetric where the row expects includeMetrics.
  static const runtime::ParamSpec kMetric[] = {{"includeMetric", runtime::ParamKind::kQueryBool}};
  // The id picks both the descriptor to spoil and the expectation to check it against.
  struct Case {
    std::string_view id;
    std::function<void(runtime::OperationDescriptor&)> mistake;
  } cases[] = {
      {"retrieveDatacenters", [](auto& op) { op.params = kMetric; }},
      // A record read where a list is declared.
      {"retrieveServices",
       [](auto& op) {
         // Takes the 200 of retrieveServiceState, the first of its replies, whose reader wants an
         // object. The list that the server sends for retrieveServices then does not fit.
         op.replies = ops::Descriptor(ops::OperationID::kRetrieveServiceState).replies.first(1);
       }},
      {"updateStack", [](auto& op) { op.method = "PUT"; }},
      {"retrieveStacks",
       [](auto& op) { op.path_template = "/environments/{environmentId}/stack"; }},
      {"retrieveEnvironmentLogs", [](auto& op) { op.params = kSwappedNames; }},
      // A declared error status dropped.
      {"createStack", [](auto& op) { op.replies = op.replies.first(2); }},
      // The success status left out: the reply falls to the Default record.
      {"createEnvironment", [](auto& op) { op.replies = op.replies.subspan(1); }},
  };
  for (const auto& c : cases) {
    // The two iterators come from separate calls, which is sound because Expectations returns the
    // same vector.
    auto it = std::find_if(Expectations().begin(), Expectations().end(),
                           [&](const Expectation& e) { return e.id == c.id; });
    // Stops before the iterator is dereferenced if an id above is misspelled.
    ASSERT_NE(it, Expectations().end());
    // A new transport for each case, so the mistakes do not add up; the server is shared, and
    // Check sets its answers anew.
    auto mistyped = std::make_shared<MistypedTransport>(
        runtime::TransportConfig{server_.HostPort(), "/", {"http"}}, c.id, c.mistake);
    auto client = ops::New(mistyped);
    // One difference is enough. The id is printed so that a mistake which went unnoticed can be
    // told from the others.
    EXPECT_FALSE(Check(*it, *client, server_).empty()) << c.id;
  }
}

}  // namespace
