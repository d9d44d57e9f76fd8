// The constant table of the 49 operations: method, path template,
// parameters in writing order, declared statuses with their readers, the
// Default reader, credentials and what the debug dump may show.
#include "ostrel/client/operations/environment_resources.h"
#include "ostrel/client/operations/environments.h"
#include "ostrel/client/operations/racks.h"
#include "ostrel/client/operations/reading.h"
#include "ostrel/client/operations/services.h"
#include "ostrel/client/operations/stacks.h"

namespace ostrel::client::operations {

namespace {

using detail::ReadDefault;
using detail::Spec;
using runtime::DumpRule;
using runtime::ParamSpec;
using runtime::ReplySpec;
using ID = OperationID;

// These short names say where a parameter's value goes. A path parameter fills the braces of the
// same name in the row's path template, so its spelling must match exactly: "id" turns
// "/datacenters/{id}" into "/datacenters/r1" when the caller sets r1.
constexpr auto kPath = runtime::ParamKind::kPath;
// Bools go out as the words true and false. A false that was set is still written: the
// transcription test expects includeCertificates=false in the target.
constexpr auto kQueryBool = runtime::ParamKind::kQueryBool;
constexpr auto kQueryText = runtime::ParamKind::kQueryText;
// Date-times are written in UTC with milliseconds and then escaped, so 09:15:00 on 2 January 2021
// becomes 2021-01-02T09%3A15%3A00.000Z.
constexpr auto kQueryDateTime = runtime::ParamKind::kQueryDateTime;
// A body with a record type of its own. The parameter's name never reaches the wire as part of the
// target, but it still takes its place in the name order checked below.
constexpr auto kBody = runtime::ParamKind::kBodyRecord;
// A body of free form, used for the "deletion" parameter of most deletes. It may be left unset:
// the test calls deleteEnvironment without one and expects an empty request body.
constexpr auto kAnyBody = runtime::ParamKind::kBodyAny;

// Named so that the bare bool in each row can be read. Every row but "home" asks for credentials,
// and the test expects its bearer token on exactly those.
constexpr bool kBearer = true;
constexpr bool kNoCredentials = false;

// Leaves each member at its default; the rules below change just the members they name, so a new
// default in DumpRule reaches them all.
constexpr DumpRule kDump{};
// Cloud credentials, certificate files and keys, configuration values.
constexpr DumpRule kSecretRequest{.request_body = false};
// For replies that hold secrets while the request has none: the debugging kit and the read of
// tagged configuration variables.
constexpr DumpRule kSecretReply{.reply_body = false};
// The update of tagged configuration variables sends values and gets a record of them back, so
// hiding just one direction would still show them in the dump.
constexpr DumpRule kSecretBoth{.request_body = false, .reply_body = false};
// For the environment logs, whose reply is copied to the caller's writer and is not read into a
// record.
constexpr DumpRule kStreamed{.reply_streamed = true};
// Handed-out storage addresses carry their signature in the query.
constexpr std::string_view kUploadURL[] = {"sourceUploadURL"};
// The two keys end differently, "URL" above and "Url" here, so neither spelling can be derived
// from the other.
constexpr std::string_view kFetchURL[] = {"fetchUrl"};
// Used by createDeployment, whose 201 reply hands out the upload address. The rule names the key
// alone, so the bodies are not switched off as the secret rules do.
constexpr DumpRule kUploadURLCut{.url_keys = kUploadURL};
// Used by the build-log ticket, whose reply hands out the address to fetch the log from.
constexpr DumpRule kFetchURLCut{.url_keys = kFetchURL};

// ---- racks, provider accounts, feeds, home

constexpr ReplySpec kAgentFeedR[] = {Spec<AgentFeedOK>(), Spec<AgentFeedForbidden>()};

// The order is by name and not by kind or by place in the path: "datacenter" sorts before "id", so
// the body comes first. ParamsInNameOrder stops the build if the two are swapped.
constexpr ParamSpec kCreateDatacenterP[] = {{"datacenter", kBody}, {"id", kPath}};
// Reply lists put the success first and the errors after it by rising status, here 200, 409, 422.
// The transcription test cuts some lists by position to plant its mistakes, so a reordered list
// would change what those cuts remove.
constexpr ReplySpec kCreateDatacenterR[] = {Spec<CreateDatacenterOK>(),
                                            Spec<CreateDatacenterConflict>(),
                                            Spec<CreateDatacenterUnprocessableEntity>()};

// Here the path parameter comes first, because "id" sorts before "provider".
constexpr ParamSpec kCreateProviderAccountP[] = {{"id", kPath}, {"provider", kBody}};
// The 422 of this operation has a richer payload than the others: the test expects an error record
// with the name of the offending parameter beside it, printed as &{Error:{Code:422 Message:m}
// Param:p}.
constexpr ReplySpec kCreateProviderAccountR[] = {Spec<CreateProviderAccountOK>(),
                                                 Spec<CreateProviderAccountConflict>(),
                                                 Spec<CreateProviderAccountUnprocessableEntity>()};

// The deletion body is free-form, so its type puts no demand on what the caller sends along.
constexpr ParamSpec kDeleteDatacenterP[] = {{"deletion", kAnyBody}, {"id", kPath}};
// The 200 must stay a reply without payload, since the row is marked kDelete and
// DeletesSucceedWithNothing checks that. The 404 is what a repeated delete meets once the first
// send was applied.
constexpr ReplySpec kDeleteDatacenterR[] = {
    Spec<DeleteDatacenterOK>(), Spec<DeleteDatacenterUnauthorized>(),
    Spec<DeleteDatacenterNotFound>(), Spec<DeleteDatacenterConflict>()};

// Home has no Default reader, its row holds nullptr instead. A status other than this 200
// therefore ends in the general error that the status matches nothing defined for the endpoint.
constexpr ReplySpec kHomeR[] = {Spec<HomeOK>()};

// Sent as "/datacenters?includeMetrics=true" when the caller sets it.
constexpr ParamSpec kRetrieveDatacentersP[] = {{"includeMetrics", kQueryBool}};
// With just the success declared, an error such as 403 or 500 is read by the row's Default reader
// and its text says "default" in place of a status name.
constexpr ReplySpec kRetrieveDatacentersR[] = {Spec<RetrieveDatacentersOK>()};

// Both values go into the path "/providers/{id}/regions/{region}/sizes"; p2 and nyc1 give
// "/providers/p2/regions/nyc1/sizes".
constexpr ParamSpec kRetrieveProviderAccountRegionSizesP[] = {{"id", kPath}, {"region", kPath}};
constexpr ReplySpec kRetrieveProviderAccountRegionSizesR[] = {
    Spec<RetrieveProviderAccountRegionSizesOK>()};

constexpr ParamSpec kRetrieveProviderAccountRegionsP[] = {{"id", kPath}};
constexpr ReplySpec kRetrieveProviderAccountRegionsR[] = {Spec<RetrieveProviderAccountRegionsOK>()};

constexpr ReplySpec kRetrieveProviderAccountsR[] = {Spec<RetrieveProviderAccountsOK>()};

constexpr ParamSpec kRetrieveRackDebuggingKitP[] = {{"id", kPath}};
// The 200 carries the kit itself, which is why the row pairs this list with kSecretReply.
constexpr ReplySpec kRetrieveRackDebuggingKitR[] = {Spec<RetrieveRackDebuggingKitOK>(),
                                                    Spec<RetrieveRackDebuggingKitForbidden>(),
                                                    Spec<RetrieveRackDebuggingKitConflict>()};

constexpr ParamSpec kUpdateDatacenterP[] = {{"datacenter", kBody}, {"id", kPath}};
// An update can meet a datacenter that is gone or barred to the caller, so 403 and 404 stand here
// in addition to the 409 and 422 that the create declares.
constexpr ReplySpec kUpdateDatacenterR[] = {
    Spec<UpdateDatacenterOK>(), Spec<UpdateDatacenterForbidden>(), Spec<UpdateDatacenterNotFound>(),
    Spec<UpdateDatacenterConflict>(), Spec<UpdateDatacenterUnprocessableEntity>()};

// ---- environments, members, invitations, logs

constexpr ParamSpec kCreateEnvironmentP[] = {{"environment", kBody}, {"id", kPath}};
// The success is 201 and not the 200 that createDatacenter declares. A 200 here is undeclared,
// falls to the Default reader and comes back as an "unexpected success response" error.
constexpr ReplySpec kCreateEnvironmentR[] = {Spec<CreateEnvironmentCreated>(),
                                             Spec<CreateEnvironmentConflict>()};

// The body may be absent; the id in the path is enough to send the request.
constexpr ParamSpec kDeleteEnvironmentP[] = {{"deletion", kAnyBody}, {"id", kPath}};
// As for the other deletes, the 200 has no payload, so a repeat that meets 404 can be turned into
// this success without inventing data.
constexpr ReplySpec kDeleteEnvironmentR[] = {
    Spec<DeleteEnvironmentOK>(), Spec<DeleteEnvironmentForbidden>(),
    Spec<DeleteEnvironmentNotFound>(), Spec<DeleteEnvironmentConflict>()};

// "environmentId" ends in a small d, as it does in the path template. The Go-like spelling
// EnvironmentID belongs to the parameter record's field and not to the wire.
constexpr ParamSpec kInviteEnvironmentMemberP[] = {{"environmentId", kPath}, {"invite", kBody}};
constexpr ReplySpec kInviteEnvironmentMemberR[] = {
    Spec<InviteEnvironmentMemberCreated>(), Spec<InviteEnvironmentMemberForbidden>(),
    Spec<InviteEnvironmentMemberUnprocessableEntity>()};

// The path holds a name here and not an id, so it can contain characters that need escaping: "my
// env" is sent as "/invitations/environments/my%20env".
constexpr ParamSpec kReplyEnvironmentInvitationP[] = {{"environmentName", kPath}, {"reply", kBody}};
constexpr ReplySpec kReplyEnvironmentInvitationR[] = {
    Spec<ReplyEnvironmentInvitationOK>(), Spec<ReplyEnvironmentInvitationForbidden>(),
    Spec<ReplyEnvironmentInvitationUnprocessableEntity>()};

// The query is written in this order, whatever order the caller sets the fields in: deploymentID
// before startAt. The spelling differs within one list, "deploymentID" against "environmentId",
// and both must stay as they are.
constexpr ParamSpec kRetrieveEnvironmentLogsP[] = {
    {"deploymentID", kQueryText}, {"environmentId", kPath}, {"startAt", kQueryDateTime}};
// The success body goes to the writer the caller passes with the call; the reply record holds no
// parsed logs.
constexpr ReplySpec kRetrieveEnvironmentLogsR[] = {Spec<RetrieveEnvironmentLogsOK>()};

// One path value fills "/environments/{environmentId}/members", the same template the invitation
// posts to; the method tells the two apart.
constexpr ParamSpec kRetrieveEnvironmentMembersP[] = {{"environmentId", kPath}};
constexpr ReplySpec kRetrieveEnvironmentMembersR[] = {Spec<RetrieveEnvironmentMembersOK>(),
                                                      Spec<RetrieveEnvironmentMembersForbidden>()};

// There is no parameter array to go with this list; the row passes an empty one, which the
// name-order check accepts.
constexpr ReplySpec kRetrieveEnvironmentsR[] = {Spec<RetrieveEnvironmentsOK>()};

constexpr ParamSpec kUpdateEnvironmentP[] = {{"environment", kBody}, {"id", kPath}};
// Same statuses as the datacenter update, each with its own reply type, because the type supplies
// the operation's name in the error text.
constexpr ReplySpec kUpdateEnvironmentR[] = {
    Spec<UpdateEnvironmentOK>(), Spec<UpdateEnvironmentForbidden>(),
    Spec<UpdateEnvironmentNotFound>(), Spec<UpdateEnvironmentConflict>(),
    Spec<UpdateEnvironmentUnprocessableEntity>()};

// ---- certificates, endpoints, watchers

constexpr ParamSpec kCreateEnvironmentCertificateP[] = {
    {"certificate", kBody}, {"environmentId", kPath}, {"id", kPath}};
// The row pairs this with kSecretRequest: the certificate and its key travel in the request, so it
// is the request body that stays out of the dump.
constexpr ReplySpec kCreateEnvironmentCertificateR[] = {
    Spec<CreateEnvironmentCertificateOK>(), Spec<CreateEnvironmentCertificateConflict>(),
    Spec<CreateEnvironmentCertificateUnprocessableEntity>()};

// "endpoint" sorts before "environmentId": both begin with "en", and then d comes before v.
constexpr ParamSpec kCreateEnvironmentEndpointP[] = {
    {"endpoint", kBody}, {"environmentId", kPath}, {"id", kPath}};
constexpr ReplySpec kCreateEnvironmentEndpointR[] = {
    Spec<CreateEnvironmentEndpointOK>(), Spec<CreateEnvironmentEndpointConflict>(),
    Spec<CreateEnvironmentEndpointUnprocessableEntity>()};

// "watcher" sorts after both path names, so the body is last here while the certificate and
// endpoint creates have it first.
constexpr ParamSpec kCreateEnvironmentWatcherP[] = {
    {"environmentId", kPath}, {"id", kPath}, {"watcher", kBody}};
constexpr ReplySpec kCreateEnvironmentWatcherR[] = {
    Spec<CreateEnvironmentWatcherOK>(), Spec<CreateEnvironmentWatcherConflict>(),
    Spec<CreateEnvironmentWatcherUnprocessableEntity>()};

// Two ids are needed, since the certificate is addressed within its environment: e10 and c2 give
// "/environments/e10/certificates/c2".
constexpr ParamSpec kDeleteEnvironmentCertificateP[] = {
    {"deletion", kAnyBody}, {"environmentId", kPath}, {"id", kPath}};
constexpr ReplySpec kDeleteEnvironmentCertificateR[] = {
    Spec<DeleteEnvironmentCertificateOK>(), Spec<DeleteEnvironmentCertificateConflict>(),
    Spec<DeleteEnvironmentCertificateUnprocessableEntity>()};

// The test leaves the deletion unset for this operation and sets it for the certificate delete, so
// both uses of the free-form body are covered.
constexpr ParamSpec kDeleteEnvironmentEndpointP[] = {
    {"deletion", kAnyBody}, {"environmentId", kPath}, {"id", kPath}};
constexpr ReplySpec kDeleteEnvironmentEndpointR[] = {Spec<DeleteEnvironmentEndpointOK>(),
                                                     Spec<DeleteEnvironmentEndpointNotFound>(),
                                                     Spec<DeleteEnvironmentEndpointConflict>()};

// This delete takes no body at all, unlike its neighbours with a "deletion" parameter.
constexpr ParamSpec kDeleteEnvironmentWatcherP[] = {{"environmentId", kPath}, {"id", kPath}};
constexpr ReplySpec kDeleteEnvironmentWatcherR[] = {Spec<DeleteEnvironmentWatcherOK>(),
                                                    Spec<DeleteEnvironmentWatcherForbidden>()};

constexpr ParamSpec kRetrieveEnvironmentCertificatesP[] = {{"environmentId", kPath}};
constexpr ReplySpec kRetrieveEnvironmentCertificatesR[] = {
    Spec<RetrieveEnvironmentCertificatesOK>()};

// The two flags share "include" and are ordered by C before S, so includeCertificates is written
// first even when the caller sets includeServices first.
constexpr ParamSpec kRetrieveEnvironmentEndpointsP[] = {
    {"environmentId", kPath}, {"includeCertificates", kQueryBool}, {"includeServices", kQueryBool}};
constexpr ReplySpec kRetrieveEnvironmentEndpointsR[] = {Spec<RetrieveEnvironmentEndpointsOK>()};

constexpr ParamSpec kRetrieveEnvironmentWatchersP[] = {{"environmentId", kPath}};
constexpr ReplySpec kRetrieveEnvironmentWatchersR[] = {Spec<RetrieveEnvironmentWatchersOK>()};

// ---- stacks, configuration variables, deployments

constexpr ParamSpec kRetrieveStacksP[] = {{"environmentId", kPath}};
constexpr ReplySpec kRetrieveStacksR[] = {Spec<RetrieveStacksOK>()};

constexpr ParamSpec kCreateStackP[] = {{"environmentId", kPath}, {"id", kPath}, {"stack", kBody}};
// The success is 201. The transcription test keeps the first two entries of this list to drop the
// 422, so the 422 must stay last.
constexpr ReplySpec kCreateStackR[] = {Spec<CreateStackCreated>(), Spec<CreateStackConflict>(),
                                       Spec<CreateStackUnprocessableEntity>()};

constexpr ParamSpec kUpdateStackP[] = {{"environmentId", kPath}, {"id", kPath}, {"stack", kBody}};
// This update declares no 404; such a reply is read by the Default reader and reported as
// "default".
constexpr ReplySpec kUpdateStackR[] = {Spec<UpdateStackOK>(), Spec<UpdateStackForbidden>(),
                                       Spec<UpdateStackConflict>(),
                                       Spec<UpdateStackUnprocessableEntity>()};

constexpr ParamSpec kRestartStackP[] = {
    {"environmentId", kPath}, {"id", kPath}, {"restart", kBody}};
// A restart is created as a record of its own, hence 201 under a PUT. The row is marked kOnce,
// since a second send would ask for a second restart.
constexpr ReplySpec kRestartStackR[] = {Spec<RestartStackCreated>(),
                                        Spec<RestartStackUnprocessableEntity>()};

constexpr ParamSpec kDeleteStackP[] = {
    {"deletion", kAnyBody}, {"environmentId", kPath}, {"id", kPath}};
// The 200 again has no payload, as the kDelete row demands.
constexpr ReplySpec kDeleteStackR[] = {Spec<DeleteStackOK>(), Spec<DeleteStackUnauthorized>(),
                                       Spec<DeleteStackNotFound>()};

constexpr ParamSpec kRetrieveStackTaggedConfigVarsP[] = {{"stackId", kPath}};
// The variables come back as one record and not as a list, and the row hides that reply from the
// dump.
constexpr ReplySpec kRetrieveStackTaggedConfigVarsR[] = {Spec<RetrieveStackTaggedConfigVarsOK>()};

// "stackId" sorts before "vars", so the path value comes before the body.
constexpr ParamSpec kUpdateStackTaggedConfigVarsP[] = {{"stackId", kPath}, {"vars", kBody}};
constexpr ReplySpec kUpdateStackTaggedConfigVarsR[] = {Spec<UpdateStackTaggedConfigVarsOK>()};

constexpr ParamSpec kCreateDeploymentP[] = {{"deployment", kBody}};
// No id goes out with the request; what the server creates comes back in the 201. That is the
// reason the row cannot be kCreate, which relies on an identifier drawn beforehand.
constexpr ReplySpec kCreateDeploymentR[] = {Spec<CreateDeploymentCreated>(),
                                            Spec<CreateDeploymentUnauthorized>()};

// Three names in byte order, d, i, s, although the path has the stack before the deployment. The
// template alone decides where the path values land.
constexpr ParamSpec kUpdateDeploymentP[] = {
    {"deployment", kBody}, {"id", kPath}, {"stackId", kPath}};
constexpr ReplySpec kUpdateDeploymentR[] = {Spec<UpdateDeploymentOK>(),
                                            Spec<UpdateDeploymentUnauthorized>()};

constexpr ParamSpec kRetrieveDeploymentP[] = {{"id", kPath}, {"stackId", kPath}};
// The 404 has its own reply type, so a caller can tell a deployment that is not there from a
// failure read by the Default reader.
constexpr ReplySpec kRetrieveDeploymentR[] = {Spec<RetrieveDeploymentOK>(),
                                              Spec<RetrieveDeploymentUnauthorized>(),
                                              Spec<RetrieveDeploymentNotFound>()};

constexpr ParamSpec kRetrieveStackDeploymentsP[] = {{"stackId", kPath}};
constexpr ReplySpec kRetrieveStackDeploymentsR[] = {Spec<RetrieveStackDeploymentsOK>(),
                                                    Spec<RetrieveStackDeploymentsUnauthorized>()};

// The ticket is a POST with a body, yet its row is kSafe: asking twice merely yields another
// ticket to read with.
constexpr ParamSpec kCreateDeploymentBuildLogTicketP[] = {
    {"deploymentId", kPath}, {"stackId", kPath}, {"ticket", kBody}};
constexpr ReplySpec kCreateDeploymentBuildLogTicketR[] = {
    Spec<CreateDeploymentBuildLogTicketOK>(), Spec<CreateDeploymentBuildLogTicketUnauthorized>()};

// ---- services and bindings

constexpr ParamSpec kCreateServiceP[] = {{"id", kPath}, {"service", kBody}, {"stackId", kPath}};
// Two successes are declared, 200 and 201. The result the caller gets then has a slot for each, ok
// and created, of which the one matching the status is set.
constexpr ReplySpec kCreateServiceR[] = {
    Spec<CreateServiceOK>(), Spec<CreateServiceCreated>(), Spec<CreateServiceUnauthorized>(),
    Spec<CreateServiceConflict>(), Spec<CreateServiceUnprocessableEntity>()};

constexpr ParamSpec kCreateServiceBindingP[] = {
    {"binding", kBody}, {"endpointId", kPath}, {"serviceId", kPath}};
// Two successes as for createService. The row is kOnce because both ids in the path belong to
// things that exist already, so a conflict on a repeat would not show that the first send was
// applied.
constexpr ReplySpec kCreateServiceBindingR[] = {
    Spec<CreateServiceBindingOK>(), Spec<CreateServiceBindingCreated>(),
    Spec<CreateServiceBindingUnauthorized>(), Spec<CreateServiceBindingConflict>(),
    Spec<CreateServiceBindingUnprocessableEntity>()};

constexpr ParamSpec kDeleteServiceP[] = {{"deletion", kAnyBody}, {"id", kPath}, {"stackId", kPath}};
constexpr ReplySpec kDeleteServiceR[] = {Spec<DeleteServiceOK>(), Spec<DeleteServiceUnauthorized>(),
                                         Spec<DeleteServiceNotFound>(),
                                         Spec<DeleteServiceConflict>()};

// The deletion is kBody here and not kAnyBody: this delete has a record type for its body, where
// the other deletes with a body take any value.
constexpr ParamSpec kDeleteServiceBindingP[] = {
    {"deletion", kBody}, {"endpointId", kPath}, {"serviceId", kPath}};
constexpr ReplySpec kDeleteServiceBindingR[] = {Spec<DeleteServiceBindingOK>(),
                                                Spec<DeleteServiceBindingUnauthorized>(),
                                                Spec<DeleteServiceBindingNotFound>()};

constexpr ParamSpec kRetrieveServiceBindingsP[] = {{"serviceId", kPath}};
constexpr ReplySpec kRetrieveServiceBindingsR[] = {Spec<RetrieveServiceBindingsOK>(),
                                                   Spec<RetrieveServiceBindingsNotFound>()};

// includeSettings is text and not a flag, as the test's "includeSettings=all" shows. M sorts
// before S, so includeMetrics is written first.
constexpr ParamSpec kRetrieveServiceStateP[] = {{"includeMetrics", kQueryBool},
                                                {"includeSettings", kQueryText},
                                                {"serviceId", kPath},
                                                {"stackId", kPath}};
// The 200 stands first, and the transcription test takes that one entry to plant a record reader
// where a list belongs.
constexpr ReplySpec kRetrieveServiceStateR[] = {
    Spec<RetrieveServiceStateOK>(), Spec<RetrieveServiceStateUnauthorized>(),
    Spec<RetrieveServiceStateForbidden>(), Spec<RetrieveServiceStateNotFound>()};

constexpr ParamSpec kRetrieveServicesP[] = {{"stackId", kPath}};
constexpr ReplySpec kRetrieveServicesR[] = {Spec<RetrieveServicesOK>()};

constexpr ParamSpec kRunServiceCommandP[] = {{"id", kPath}, {"stackId", kPath}};
// The payloads are plain text for the 200 and for both errors, so the error message ends with the
// server's words and not with a printed record.
constexpr ReplySpec kRunServiceCommandR[] = {Spec<RunServiceCommandOK>(),
                                             Spec<RunServiceCommandNotFound>(),
                                             Spec<RunServiceCommandConflict>()};

// Same parameters as the create: "id", "service", "stackId" in byte order, with the body in the
// middle.
constexpr ParamSpec kUpdateServiceP[] = {{"id", kPath}, {"service", kBody}, {"stackId", kPath}};
constexpr ReplySpec kUpdateServiceR[] = {Spec<UpdateServiceOK>(), Spec<UpdateServiceUnauthorized>(),
                                         Spec<UpdateServiceNotFound>(),
                                         Spec<UpdateServiceConflict>()};

// Which request may go twice, decided here once for every operation: reads,
// the updates that set fields and the build-log ticket may; so may the
// deletes, whose repeat meets a 404 when the first send was applied, and
// the creates under an identifier drawn for them, whose repeat meets a
// conflict then. What hands out something once (a deployment's upload
// address, an invitation, a restart) or acts on a name or an identifier
// the program did not draw (an invitation's reply, a binding) is sent
// once, on a new connection.
constexpr auto kSafe = runtime::Repeat::kSafe;
// For PUTs whose id was drawn for this one request. If the first send got through and its reply
// was lost, the repeat meets a 409 that can be put down to that first send.
constexpr auto kCreate = runtime::Repeat::kCreate;
// For operations where a second send could do the work twice, or where a conflict would not tell
// whose request was first.
constexpr auto kOnce = runtime::Repeat::kOnce;
// Carries a condition on the reply list: DeletesSucceedWithNothing demands a 200 without payload
// from each row marked so.
constexpr auto kDelete = runtime::Repeat::kDelete;

// Pastes the name to the enumerator, so TOLV_DEFAULT(AgentFeed) becomes
// &ReadDefault<ID::kAgentFeed>. The name must be that of the row's own operation: another one
// compiles too, and none of the static_asserts below compares them.
#define TOLV_DEFAULT(Op) &ReadDefault<ID::k##Op>

// In OperationID order.
constexpr runtime::OperationDescriptor kTable[kOperationCount] = {
    {"agentFeed",
     "GET",
     "/feeds/agent",
     {},
     kAgentFeedR,
     TOLV_DEFAULT(AgentFeed),
     kBearer,
     kDump,
     kSafe},
    {"createDatacenter", "PUT", "/datacenters/{id}", kCreateDatacenterP, kCreateDatacenterR,
     TOLV_DEFAULT(CreateDatacenter), kBearer, kDump, kCreate},
    {"createDeployment", "POST", "/deployments", kCreateDeploymentP, kCreateDeploymentR,
     TOLV_DEFAULT(CreateDeployment), kBearer, kUploadURLCut, kOnce},
    {"createDeploymentBuildLogTicket", "POST",
     "/stacks/{stackId}/deployments/{deploymentId}/build/logs/reads",
     kCreateDeploymentBuildLogTicketP, kCreateDeploymentBuildLogTicketR,
     TOLV_DEFAULT(CreateDeploymentBuildLogTicket), kBearer, kFetchURLCut, kSafe},
    {"createEnvironment", "PUT", "/environments/{id}", kCreateEnvironmentP, kCreateEnvironmentR,
     TOLV_DEFAULT(CreateEnvironment), kBearer, kDump, kCreate},
    {"createEnvironmentCertificate", "PUT", "/environments/{environmentId}/certificates/{id}",
     kCreateEnvironmentCertificateP, kCreateEnvironmentCertificateR,
     TOLV_DEFAULT(CreateEnvironmentCertificate), kBearer, kSecretRequest, kCreate},
    {"createEnvironmentEndpoint", "PUT", "/environments/{environmentId}/endpoints/{id}",
     kCreateEnvironmentEndpointP, kCreateEnvironmentEndpointR,
     TOLV_DEFAULT(CreateEnvironmentEndpoint), kBearer, kDump, kCreate},
    {"createEnvironmentWatcher", "PUT", "/environments/{environmentId}/watchers/{id}",
     kCreateEnvironmentWatcherP, kCreateEnvironmentWatcherR, TOLV_DEFAULT(CreateEnvironmentWatcher),
     kBearer, kDump, kCreate},
    {"createProviderAccount", "PUT", "/providers/{id}", kCreateProviderAccountP,
     kCreateProviderAccountR, TOLV_DEFAULT(CreateProviderAccount), kBearer, kSecretRequest,
     kCreate},
    {"createService", "PUT", "/stacks/{stackId}/services/{id}", kCreateServiceP, kCreateServiceR,
     TOLV_DEFAULT(CreateService), kBearer, kDump, kCreate},
    {"createServiceBinding", "PUT", "/services/{serviceId}/bindings/{endpointId}",
     kCreateServiceBindingP, kCreateServiceBindingR, TOLV_DEFAULT(CreateServiceBinding), kBearer,
     kDump, kOnce},
    {"createStack", "PUT", "/environments/{environmentId}/stacks/{id}", kCreateStackP,
     kCreateStackR, TOLV_DEFAULT(CreateStack), kBearer, kDump, kCreate},
    {"deleteDatacenter", "DELETE", "/datacenters/{id}", kDeleteDatacenterP, kDeleteDatacenterR,
     TOLV_DEFAULT(DeleteDatacenter), kBearer, kDump, kDelete},
    {"deleteEnvironment", "DELETE", "/environments/{id}", kDeleteEnvironmentP, kDeleteEnvironmentR,
     TOLV_DEFAULT(DeleteEnvironment), kBearer, kDump, kDelete},
    {"deleteEnvironmentCertificate", "DELETE", "/environments/{environmentId}/certificates/{id}",
     kDeleteEnvironmentCertificateP, kDeleteEnvironmentCertificateR,
     TOLV_DEFAULT(DeleteEnvironmentCertificate), kBearer, kDump, kDelete},
    {"deleteEnvironmentEndpoint", "DELETE", "/environments/{environmentId}/endpoints/{id}",
     kDeleteEnvironmentEndpointP, kDeleteEnvironmentEndpointR,
     TOLV_DEFAULT(DeleteEnvironmentEndpoint), kBearer, kDump, kDelete},
    {"deleteEnvironmentWatcher", "DELETE", "/environments/{environmentId}/watchers/{id}",
     kDeleteEnvironmentWatcherP, kDeleteEnvironmentWatcherR, TOLV_DEFAULT(DeleteEnvironmentWatcher),
     kBearer, kDump, kDelete},
    {"deleteService", "DELETE", "/stacks/{stackId}/services/{id}", kDeleteServiceP, kDeleteServiceR,
     TOLV_DEFAULT(DeleteService), kBearer, kDump, kDelete},
    {"deleteServiceBinding", "DELETE", "/services/{serviceId}/bindings/{endpointId}",
     kDeleteServiceBindingP, kDeleteServiceBindingR, TOLV_DEFAULT(DeleteServiceBinding), kBearer,
     kDump, kDelete},
    {"deleteStack", "DELETE", "/environments/{environmentId}/stacks/{id}", kDeleteStackP,
     kDeleteStackR, TOLV_DEFAULT(DeleteStack), kBearer, kDump, kDelete},
    {"home", "GET", "/", {}, kHomeR, nullptr, kNoCredentials, kDump, kSafe},
    {"inviteEnvironmentMember", "POST", "/environments/{environmentId}/members",
     kInviteEnvironmentMemberP, kInviteEnvironmentMemberR, TOLV_DEFAULT(InviteEnvironmentMember),
     kBearer, kDump, kOnce},
    {"replyEnvironmentInvitation", "PUT", "/invitations/environments/{environmentName}",
     kReplyEnvironmentInvitationP, kReplyEnvironmentInvitationR,
     TOLV_DEFAULT(ReplyEnvironmentInvitation), kBearer, kDump, kOnce},
    {"restartStack", "PUT", "/environments/{environmentId}/stacks/{id}/restarts", kRestartStackP,
     kRestartStackR, TOLV_DEFAULT(RestartStack), kBearer, kDump, kOnce},
    {"retrieveDatacenters", "GET", "/datacenters", kRetrieveDatacentersP, kRetrieveDatacentersR,
     TOLV_DEFAULT(RetrieveDatacenters), kBearer, kDump, kSafe},
    {"retrieveDeployment", "GET", "/stacks/{stackId}/deployments/{id}", kRetrieveDeploymentP,
     kRetrieveDeploymentR, TOLV_DEFAULT(RetrieveDeployment), kBearer, kDump, kSafe},
    {"retrieveEnvironmentCertificates", "GET", "/environments/{environmentId}/certificates",
     kRetrieveEnvironmentCertificatesP, kRetrieveEnvironmentCertificatesR,
     TOLV_DEFAULT(RetrieveEnvironmentCertificates), kBearer, kDump, kSafe},
    {"retrieveEnvironmentEndpoints", "GET", "/environments/{environmentId}/endpoints",
     kRetrieveEnvironmentEndpointsP, kRetrieveEnvironmentEndpointsR,
     TOLV_DEFAULT(RetrieveEnvironmentEndpoints), kBearer, kDump, kSafe},
    {"retrieveEnvironmentLogs", "GET", "/environments/{environmentId}/logs",
     kRetrieveEnvironmentLogsP, kRetrieveEnvironmentLogsR, TOLV_DEFAULT(RetrieveEnvironmentLogs),
     kBearer, kStreamed, kSafe},
    {"retrieveEnvironmentMembers", "GET", "/environments/{environmentId}/members",
     kRetrieveEnvironmentMembersP, kRetrieveEnvironmentMembersR,
     TOLV_DEFAULT(RetrieveEnvironmentMembers), kBearer, kDump, kSafe},
    {"retrieveEnvironmentWatchers", "GET", "/environments/{environmentId}/watchers",
     kRetrieveEnvironmentWatchersP, kRetrieveEnvironmentWatchersR,
     TOLV_DEFAULT(RetrieveEnvironmentWatchers), kBearer, kDump, kSafe},
    {"retrieveEnvironments",
     "GET",
     "/environments",
     {},
     kRetrieveEnvironmentsR,
     TOLV_DEFAULT(RetrieveEnvironments),
     kBearer,
     kDump,
     kSafe},
    {"retrieveProviderAccountRegionSizes", "GET", "/providers/{id}/regions/{region}/sizes",
     kRetrieveProviderAccountRegionSizesP, kRetrieveProviderAccountRegionSizesR,
     TOLV_DEFAULT(RetrieveProviderAccountRegionSizes), kBearer, kDump, kSafe},
    {"retrieveProviderAccountRegions", "GET", "/providers/{id}/regions",
     kRetrieveProviderAccountRegionsP, kRetrieveProviderAccountRegionsR,
     TOLV_DEFAULT(RetrieveProviderAccountRegions), kBearer, kDump, kSafe},
    {"retrieveProviderAccounts",
     "GET",
     "/providers",
     {},
     kRetrieveProviderAccountsR,
     TOLV_DEFAULT(RetrieveProviderAccounts),
     kBearer,
     kDump,
     kSafe},
    {"retrieveRackDebuggingKit", "GET", "/datacenters/{id}/debugging-kit",
     kRetrieveRackDebuggingKitP, kRetrieveRackDebuggingKitR, TOLV_DEFAULT(RetrieveRackDebuggingKit),
     kBearer, kSecretReply, kSafe},
    {"retrieveServiceBindings", "GET", "/services/{serviceId}/bindings", kRetrieveServiceBindingsP,
     kRetrieveServiceBindingsR, TOLV_DEFAULT(RetrieveServiceBindings), kBearer, kDump, kSafe},
    {"retrieveServiceState", "GET", "/stacks/{stackId}/services/{serviceId}/state",
     kRetrieveServiceStateP, kRetrieveServiceStateR, TOLV_DEFAULT(RetrieveServiceState), kBearer,
     kDump, kSafe},
    {"retrieveServices", "GET", "/stacks/{stackId}/services", kRetrieveServicesP,
     kRetrieveServicesR, TOLV_DEFAULT(RetrieveServices), kBearer, kDump, kSafe},
    {"retrieveStackDeployments", "GET", "/stacks/{stackId}/deployments", kRetrieveStackDeploymentsP,
     kRetrieveStackDeploymentsR, TOLV_DEFAULT(RetrieveStackDeployments), kBearer, kDump, kSafe},
    {"retrieveStackTaggedConfigVars", "GET", "/stacks/{stackId}/tagged-config-vars",
     kRetrieveStackTaggedConfigVarsP, kRetrieveStackTaggedConfigVarsR,
     TOLV_DEFAULT(RetrieveStackTaggedConfigVars), kBearer, kSecretReply, kSafe},
    {"retrieveStacks", "GET", "/environments/{environmentId}/stacks", kRetrieveStacksP,
     kRetrieveStacksR, TOLV_DEFAULT(RetrieveStacks), kBearer, kDump, kSafe},
    {"runServiceCommand", "GET", "/stacks/{stackId}/services/{id}/run", kRunServiceCommandP,
     kRunServiceCommandR, TOLV_DEFAULT(RunServiceCommand), kBearer, kDump, kSafe},
    {"updateDatacenter", "PATCH", "/datacenters/{id}", kUpdateDatacenterP, kUpdateDatacenterR,
     TOLV_DEFAULT(UpdateDatacenter), kBearer, kDump, kSafe},
    {"updateDeployment", "PATCH", "/stacks/{stackId}/deployments/{id}", kUpdateDeploymentP,
     kUpdateDeploymentR, TOLV_DEFAULT(UpdateDeployment), kBearer, kDump, kSafe},
    {"updateEnvironment", "PATCH", "/environments/{id}", kUpdateEnvironmentP, kUpdateEnvironmentR,
     TOLV_DEFAULT(UpdateEnvironment), kBearer, kDump, kSafe},
    {"updateService", "PATCH", "/stacks/{stackId}/services/{id}", kUpdateServiceP, kUpdateServiceR,
     TOLV_DEFAULT(UpdateService), kBearer, kDump, kSafe},
    {"updateStack", "PATCH", "/environments/{environmentId}/stacks/{id}", kUpdateStackP,
     kUpdateStackR, TOLV_DEFAULT(UpdateStack), kBearer, kDump, kSafe},
    {"updateStackTaggedConfigVars", "PATCH", "/stacks/{stackId}/tagged-config-vars",
     kUpdateStackTaggedConfigVarsP, kUpdateStackTaggedConfigVarsR,
     TOLV_DEFAULT(UpdateStackTaggedConfigVars), kBearer, kSecretBoth, kSafe},
};

#undef TOLV_DEFAULT

// Entries stand in OperationID order, which is the ids' byte order.
constexpr bool InIDOrder() {
  // Starts at 1 because each entry is compared with the one before it.
  for (int i = 1; i < kOperationCount; ++i) {
    // Strictly less, so a duplicate id fails as well as a misplaced one. Byte order puts capitals
    // before small letters: "retrieveEnvironmentWatchers" comes before "retrieveEnvironments",
    // since W sorts below s.
    if (!(kTable[i - 1].id < kTable[i].id)) return false;
  }
  return true;
}
// Descriptor uses the id as an index, so a row out of place would hand out another operation's
// descriptor. The check runs in the compiler and costs nothing at run time.
static_assert(InIDOrder());

// Parameters stand in the byte order of their names, which is the order
// they are written in.
constexpr bool ParamsInNameOrder() {
  for (const auto& op : kTable) {
    // With no parameters or just one, the loop body does not run and the row passes, as for
    // "agentFeed" with its empty list.
    for (size_t i = 1; i < op.params.size(); ++i) {
      // Equal names fail too, so one parameter cannot be listed twice in a row.
      if (!(op.params[i - 1].name < op.params[i].name)) return false;
    }
  }
  return true;
}
// A new parameter must be put in its sorted place, or the build stops here.
static_assert(ParamsInNameOrder());

// Every operation says what a lost request of it may become.
constexpr bool EveryRepeatSaid() {
  for (const auto& op : kTable) {
    // The policy is the last value of a row and easy to leave off; a row with kUnset is refused so
    // that nobody's request is repeated, or not repeated, by accident.
    if (op.repeat == runtime::Repeat::kUnset) return false;
  }
  return true;
}
static_assert(EveryRepeatSaid());

// A delete whose repeat meets a 404 succeeds with its 200, which carries
// nothing that the record gone could have given.
constexpr bool DeletesSucceedWithNothing() {
  for (const auto& op : kTable) {
    // The other policies make no promise about what their success carries, so those rows are
    // passed over.
    if (op.repeat != runtime::Repeat::kDelete) continue;
    // Looks the status up in the row's declared replies; null means that the row declares no 200.
    const auto* done = op.Reply(200);
    // The null test comes first, so the payload is read just when there is a reply to read it
    // from.
    if (done == nullptr || done->payload != runtime::PayloadKind::kNone) return false;
  }
  return true;
}
// Giving a delete's 200 a record to return would fail here; the row then needs another policy
// first.
static_assert(DeletesSucceedWithNothing());

}  // namespace

// Plain indexing, right because the rows stand in enum order. The id must be one of the
// enumerators, 0 to 48, as it is not tested here. The reference stays valid for the whole program,
// since the table is a constant.
const runtime::OperationDescriptor& Descriptor(OperationID id) {
  return kTable[static_cast<int>(id)];
}

// A view of the table itself, with no copy. Entry i belongs to the OperationID of value i.
std::span<const runtime::OperationDescriptor> AllOperations() { return kTable; }

}  // namespace ostrel::client::operations
