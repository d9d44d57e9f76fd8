// Operations of stacks, their configuration variables and deployments.
#pragma once

#include "ostrel/client/operations/params.h"
#include "ostrel/client/operations/replies.h"
#include "ostrel/models/stacks.h"

namespace ostrel::client::operations {

// retrieveStacks: GET /environments/{environmentId}/stacks
#define TOLV_FIELDS(F) F(std::string, EnvironmentID)
// Entries of the list payload are optionals and may be empty, so check each before reading it.
// With no error status declared, failures differ only by Code() on RetrieveStacksDefault.
TOLV_PARAMS(RetrieveStacksParams, RetrieveStacks, TOLV_FIELDS)
#undef TOLV_FIELDS
using RetrieveStacksOK =
    Response<OperationID::kRetrieveStacks, status::kOK, ListOf<models::StackHeader>>;
using RetrieveStacksDefault = DefaultReply<OperationID::kRetrieveStacks>;

// createStack: PUT /environments/{environmentId}/stacks/{id}
#define TOLV_FIELDS(F)          \
  F(std::string, EnvironmentID) \
  F(std::string, ID)            \
  F(Opt<models::NewStack>, Stack)
// Success is 201 alone, so there is no EitherSuccess as for createService. A 200 would be read as
// a Default record and wrapped in runtime::UnexpectedSuccess, never as CreateStackCreated.
TOLV_PARAMS(CreateStackParams, CreateStack, TOLV_FIELDS)
#undef TOLV_FIELDS
using CreateStackCreated =
    Response<OperationID::kCreateStack, status::kCreated, models::StackHeader>;
using CreateStackConflict = Response<OperationID::kCreateStack, status::kConflict, models::Error>;
using CreateStackUnprocessableEntity =
    Response<OperationID::kCreateStack, status::kUnprocessableEntity, models::Error>;
using CreateStackDefault = DefaultReply<OperationID::kCreateStack>;

// updateStack: PATCH /environments/{environmentId}/stacks/{id}
#define TOLV_FIELDS(F)          \
  F(std::string, EnvironmentID) \
  F(std::string, ID)            \
  F(Opt<models::StackChanges>, Stack)
// The 403, 409 and 422 records all hold a models::Error but are separate types, because the status
// is a template argument. A 404 has no record and gives UpdateStackDefault with Code() 404.
TOLV_PARAMS(UpdateStackParams, UpdateStack, TOLV_FIELDS)
#undef TOLV_FIELDS
using UpdateStackOK = Response<OperationID::kUpdateStack, status::kOK, models::StackHeader>;
using UpdateStackForbidden = Response<OperationID::kUpdateStack, status::kForbidden, models::Error>;
using UpdateStackConflict = Response<OperationID::kUpdateStack, status::kConflict, models::Error>;
using UpdateStackUnprocessableEntity =
    Response<OperationID::kUpdateStack, status::kUnprocessableEntity, models::Error>;
using UpdateStackDefault = DefaultReply<OperationID::kUpdateStack>;

// restartStack: PUT /environments/{environmentId}/stacks/{id}/restarts
#define TOLV_FIELDS(F)          \
  F(std::string, EnvironmentID) \
  F(std::string, ID)            \
  F(Opt<models::NewStackRestart>, Restart)
// A restart answers with 201 and not 200, and its payload is the header of the stack, the same
// type that createStack and updateStack return. Changing the declared status also changes which
// replies count as unexpected successes.
TOLV_PARAMS(RestartStackParams, RestartStack, TOLV_FIELDS)
#undef TOLV_FIELDS
using RestartStackCreated =
    Response<OperationID::kRestartStack, status::kCreated, models::StackHeader>;
using RestartStackUnprocessableEntity =
    Response<OperationID::kRestartStack, status::kUnprocessableEntity, models::Error>;
using RestartStackDefault = DefaultReply<OperationID::kRestartStack>;

// deleteStack: DELETE /environments/{environmentId}/stacks/{id}
#define TOLV_FIELDS(F)               \
  F(models::StackDeletion, Deletion) \
  F(std::string, EnvironmentID)      \
  F(std::string, ID)
// Deletion is not an Opt, as in DeleteServiceParams. A 409 has no record here, so a caller that
// catches DeleteServiceConflict for services has to look at DeleteStackDefault and its Code() for
// stacks.
TOLV_PARAMS(DeleteStackParams, DeleteStack, TOLV_FIELDS)
#undef TOLV_FIELDS
using DeleteStackOK = Response<OperationID::kDeleteStack, status::kOK, NoPayload>;
using DeleteStackUnauthorized =
    Response<OperationID::kDeleteStack, status::kUnauthorized, models::Error>;
using DeleteStackNotFound = Response<OperationID::kDeleteStack, status::kNotFound, models::Error>;
using DeleteStackDefault = DefaultReply<OperationID::kDeleteStack>;

// retrieveStackTaggedConfigVars: GET /stacks/{stackId}/tagged-config-vars
#define TOLV_FIELDS(F) F(std::string, StackID)
// The payload is a single record, not a list. An empty body is accepted by DecodeFailure, so a
// success may hold a Payload that was never filled; success alone does not prove that variables
// were sent.
TOLV_PARAMS(RetrieveStackTaggedConfigVarsParams, RetrieveStackTaggedConfigVars, TOLV_FIELDS)
#undef TOLV_FIELDS
using RetrieveStackTaggedConfigVarsOK =
    Response<OperationID::kRetrieveStackTaggedConfigVars, status::kOK, models::TaggedConfigVars>;
using RetrieveStackTaggedConfigVarsDefault =
    DefaultReply<OperationID::kRetrieveStackTaggedConfigVars>;

// updateStackTaggedConfigVars: PATCH /stacks/{stackId}/tagged-config-vars
#define TOLV_FIELDS(F)    \
  F(std::string, StackID) \
  F(Opt<models::TaggedConfigVarChanges>, Vars)
// The request carries TaggedConfigVarChanges but the reply carries TaggedConfigVars, the same
// payload type as the retrieval. The two OK records are still different types, since the operation
// id is part of each.
TOLV_PARAMS(UpdateStackTaggedConfigVarsParams, UpdateStackTaggedConfigVars, TOLV_FIELDS)
#undef TOLV_FIELDS
using UpdateStackTaggedConfigVarsOK =
    Response<OperationID::kUpdateStackTaggedConfigVars, status::kOK, models::TaggedConfigVars>;
using UpdateStackTaggedConfigVarsDefault = DefaultReply<OperationID::kUpdateStackTaggedConfigVars>;

// createDeployment: POST /deployments
#define TOLV_FIELDS(F) F(Opt<models::NewDeployment>, Deployment)
// The body is the only parameter, as the path has no placeholders. The success payload is
// models::EmptyDeployment, not the DeploymentHeader that updating or retrieving a deployment
// returns, so the results are not interchangeable.
TOLV_PARAMS(CreateDeploymentParams, CreateDeployment, TOLV_FIELDS)
#undef TOLV_FIELDS
using CreateDeploymentCreated =
    Response<OperationID::kCreateDeployment, status::kCreated, models::EmptyDeployment>;
using CreateDeploymentUnauthorized =
    Response<OperationID::kCreateDeployment, status::kUnauthorized, models::Error>;
using CreateDeploymentDefault = DefaultReply<OperationID::kCreateDeployment>;

// updateDeployment: PATCH /stacks/{stackId}/deployments/{id}
#define TOLV_FIELDS(F)                          \
  F(Opt<models::DeploymentChanges>, Deployment) \
  F(std::string, ID)                            \
  F(std::string, StackID)
// Only 401 has an error record. A 404 therefore gives UpdateDeploymentDefault, whereas
// retrieveDeployment on the same path declares RetrieveDeploymentNotFound for it.
TOLV_PARAMS(UpdateDeploymentParams, UpdateDeployment, TOLV_FIELDS)
#undef TOLV_FIELDS
using UpdateDeploymentOK =
    Response<OperationID::kUpdateDeployment, status::kOK, models::DeploymentHeader>;
using UpdateDeploymentUnauthorized =
    Response<OperationID::kUpdateDeployment, status::kUnauthorized, models::Error>;
using UpdateDeploymentDefault = DefaultReply<OperationID::kUpdateDeployment>;

// retrieveDeployment: GET /stacks/{stackId}/deployments/{id}
#define TOLV_FIELDS(F) \
  F(std::string, ID)   \
  F(std::string, StackID)
// ID names the deployment and StackID the stack that holds it. Both are plain strings, so a mix-up
// is not caught by the compiler.
TOLV_PARAMS(RetrieveDeploymentParams, RetrieveDeployment, TOLV_FIELDS)
#undef TOLV_FIELDS
using RetrieveDeploymentOK =
    Response<OperationID::kRetrieveDeployment, status::kOK, models::DeploymentHeader>;
using RetrieveDeploymentUnauthorized =
    Response<OperationID::kRetrieveDeployment, status::kUnauthorized, models::Error>;
using RetrieveDeploymentNotFound =
    Response<OperationID::kRetrieveDeployment, status::kNotFound, models::Error>;
using RetrieveDeploymentDefault = DefaultReply<OperationID::kRetrieveDeployment>;

// retrieveStackDeployments: GET /stacks/{stackId}/deployments
#define TOLV_FIELDS(F) F(std::string, StackID)
// ListTarget replaces the payload only once the whole list has parsed, so a malformed entry list
// yields a decoding error and no partly filled record.
TOLV_PARAMS(RetrieveStackDeploymentsParams, RetrieveStackDeployments, TOLV_FIELDS)
#undef TOLV_FIELDS
using RetrieveStackDeploymentsOK =
    Response<OperationID::kRetrieveStackDeployments, status::kOK, ListOf<models::DeploymentHeader>>;
using RetrieveStackDeploymentsUnauthorized =
    Response<OperationID::kRetrieveStackDeployments, status::kUnauthorized, models::Error>;
using RetrieveStackDeploymentsDefault = DefaultReply<OperationID::kRetrieveStackDeployments>;

// createDeploymentBuildLogTicket:
// POST /stacks/{stackId}/deployments/{deploymentId}/build/logs/reads
#define TOLV_FIELDS(F)         \
  F(std::string, DeploymentID) \
  F(std::string, StackID)      \
  F(Opt<models::NewLogsReadTicket>, Ticket)
// This POST declares 200 as its success, where createDeployment declares 201. A 201 here would be
// taken for an unexpected success and not for CreateDeploymentBuildLogTicketOK. DeploymentID is
// spelled out here, while the other deployment operations call the same id ID.
TOLV_PARAMS(CreateDeploymentBuildLogTicketParams, CreateDeploymentBuildLogTicket, TOLV_FIELDS)
#undef TOLV_FIELDS
using CreateDeploymentBuildLogTicketOK =
    Response<OperationID::kCreateDeploymentBuildLogTicket, status::kOK, models::LogsReadTicket>;
using CreateDeploymentBuildLogTicketUnauthorized =
    Response<OperationID::kCreateDeploymentBuildLogTicket, status::kUnauthorized, models::Error>;
using CreateDeploymentBuildLogTicketDefault =
    DefaultReply<OperationID::kCreateDeploymentBuildLogTicket>;

}  // namespace ostrel::client::operations
