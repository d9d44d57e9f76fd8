// Operations of environments, their members, invitations and log.
#pragma once

#include "ostrel/client/operations/params.h"
#include "ostrel/client/operations/replies.h"
#include "ostrel/models/environments.h"

namespace ostrel::client::operations {

// createEnvironment: PUT /environments/{id}
#define TOLV_FIELDS(F)                        \
  F(Opt<models::NewEnvironment>, Environment) \
  F(std::string, ID)
// Declares, for each environment operation, a parameters record and the typed replies it can end
// with. TOLV_FIELDS is expanded twice by TOLV_PARAMS, once into members with their setters and
// once into Values(), so one field list fixes both. Values() carries no names, only positions, so
// the field order has to agree with the parameter list in the operation's descriptor. Each list is
// undefined after use, because the next record defines the same macro with other fields. The reply
// aliases differ by operation and status even where the payload is the same models::Error, so a
// caller can test an error for exactly one operation's conflict.
TOLV_PARAMS(CreateEnvironmentParams, CreateEnvironment, TOLV_FIELDS)
#undef TOLV_FIELDS
using CreateEnvironmentCreated =
    Response<OperationID::kCreateEnvironment, status::kCreated, models::EnvironmentHeader>;
using CreateEnvironmentConflict =
    Response<OperationID::kCreateEnvironment, status::kConflict, models::Error>;
using CreateEnvironmentDefault = DefaultReply<OperationID::kCreateEnvironment>;

// deleteEnvironment: DELETE /environments/{id}
#define TOLV_FIELDS(F)                     \
  F(models::EnvironmentDeletion, Deletion) \
  F(std::string, ID)
// Deletion is not an Opt, unlike the bodies of create and update, so there is no nullopt to leave
// it out with. When an answer is lost and the client repeats the delete, a 404 on the repeat
// counts as success, while a 404 on a first send stays an error.
TOLV_PARAMS(DeleteEnvironmentParams, DeleteEnvironment, TOLV_FIELDS)
#undef TOLV_FIELDS
using DeleteEnvironmentOK = Response<OperationID::kDeleteEnvironment, status::kOK, NoPayload>;
using DeleteEnvironmentForbidden =
    Response<OperationID::kDeleteEnvironment, status::kForbidden, models::Error>;
using DeleteEnvironmentNotFound =
    Response<OperationID::kDeleteEnvironment, status::kNotFound, models::Error>;
using DeleteEnvironmentConflict =
    Response<OperationID::kDeleteEnvironment, status::kConflict, models::Error>;
using DeleteEnvironmentDefault = DefaultReply<OperationID::kDeleteEnvironment>;

// inviteEnvironmentMember: POST /environments/{environmentId}/members
#define TOLV_FIELDS(F)          \
  F(std::string, EnvironmentID) \
  F(Opt<models::EnvironmentInvite>, Invite)
// The invitation must not go out twice: if its answer is lost the call fails, saying the request
// may have arrived, and is not repeated. An unset Invite gives a value marked absent, with a null
// body pointer.
TOLV_PARAMS(InviteEnvironmentMemberParams, InviteEnvironmentMember, TOLV_FIELDS)
#undef TOLV_FIELDS
using InviteEnvironmentMemberCreated =
    Response<OperationID::kInviteEnvironmentMember, status::kCreated, models::EnvironmentMember>;
using InviteEnvironmentMemberForbidden =
    Response<OperationID::kInviteEnvironmentMember, status::kForbidden, models::Error>;
using InviteEnvironmentMemberUnprocessableEntity =
    Response<OperationID::kInviteEnvironmentMember, status::kUnprocessableEntity, models::Error>;
using InviteEnvironmentMemberDefault = DefaultReply<OperationID::kInviteEnvironmentMember>;

// replyEnvironmentInvitation: PUT /invitations/environments/{environmentName}
#define TOLV_FIELDS(F)            \
  F(std::string, EnvironmentName) \
  F(Opt<models::EnvironmentInviteReply>, Reply)
// The path takes the environment's name, not its ID, so "demo" gives
// /invitations/environments/demo. Although this is a PUT, the client does not send it again after
// a lost answer, unlike createEnvironment.
TOLV_PARAMS(ReplyEnvironmentInvitationParams, ReplyEnvironmentInvitation, TOLV_FIELDS)
#undef TOLV_FIELDS
using ReplyEnvironmentInvitationOK =
    Response<OperationID::kReplyEnvironmentInvitation, status::kOK, models::EnvironmentMember>;
using ReplyEnvironmentInvitationForbidden =
    Response<OperationID::kReplyEnvironmentInvitation, status::kForbidden, models::Error>;
using ReplyEnvironmentInvitationUnprocessableEntity =
    Response<OperationID::kReplyEnvironmentInvitation, status::kUnprocessableEntity, models::Error>;
using ReplyEnvironmentInvitationDefault = DefaultReply<OperationID::kReplyEnvironmentInvitation>;

// retrieveEnvironmentLogs: GET /environments/{environmentId}/logs; the 200
// body streams into the caller's byte sink.
#define TOLV_FIELDS(F)              \
  F(Opt<std::string>, DeploymentID) \
  F(std::string, EnvironmentID)     \
  F(Opt<models::DateTime>, StartAt)
// EnvironmentID is a path value placed between two query values, so it is second in Values(). An
// empty DeploymentID has the same effect as an absent one, since query text is written only when
// not empty. Without a Context the streaming call runs under the record's timeout; a Context
// replaces it.
TOLV_PARAMS(RetrieveEnvironmentLogsParams, RetrieveEnvironmentLogs, TOLV_FIELDS)
#undef TOLV_FIELDS
using RetrieveEnvironmentLogsOK =
    Response<OperationID::kRetrieveEnvironmentLogs, status::kOK, Sink>;
using RetrieveEnvironmentLogsDefault = DefaultReply<OperationID::kRetrieveEnvironmentLogs>;

// retrieveEnvironmentMembers: GET /environments/{environmentId}/members
#define TOLV_FIELDS(F) F(std::string, EnvironmentID)
// EnvironmentID starts as an empty string and a path value is written even then, so the caller has
// to set it.
TOLV_PARAMS(RetrieveEnvironmentMembersParams, RetrieveEnvironmentMembers, TOLV_FIELDS)
#undef TOLV_FIELDS
using RetrieveEnvironmentMembersOK = Response<OperationID::kRetrieveEnvironmentMembers, status::kOK,
                                              ListOf<models::EnvironmentMember>>;
using RetrieveEnvironmentMembersForbidden =
    Response<OperationID::kRetrieveEnvironmentMembers, status::kForbidden, models::Error>;
using RetrieveEnvironmentMembersDefault = DefaultReply<OperationID::kRetrieveEnvironmentMembers>;

// retrieveEnvironments: GET /environments
#define TOLV_FIELDS(F)
// With no fields Values() returns an empty vector, and only the common timeout, context and client
// remain. The client also reads this list after a repeated createEnvironment meets 409: an entry
// with the drawn ID turns the conflict into success, otherwise the conflict is returned.
TOLV_PARAMS(RetrieveEnvironmentsParams, RetrieveEnvironments, TOLV_FIELDS)
#undef TOLV_FIELDS
using RetrieveEnvironmentsOK =
    Response<OperationID::kRetrieveEnvironments, status::kOK, ListOf<models::EnvironmentHeader>>;
using RetrieveEnvironmentsDefault = DefaultReply<OperationID::kRetrieveEnvironments>;

// updateEnvironment: PATCH /environments/{id}
#define TOLV_FIELDS(F)                            \
  F(Opt<models::EnvironmentChanges>, Environment) \
  F(std::string, ID)
// Environment has the same name as in CreateEnvironmentParams but holds EnvironmentChanges instead
// of NewEnvironment, so the two records are not interchangeable.
TOLV_PARAMS(UpdateEnvironmentParams, UpdateEnvironment, TOLV_FIELDS)
#undef TOLV_FIELDS
using UpdateEnvironmentOK =
    Response<OperationID::kUpdateEnvironment, status::kOK, models::EnvironmentHeader>;
using UpdateEnvironmentForbidden =
    Response<OperationID::kUpdateEnvironment, status::kForbidden, models::Error>;
using UpdateEnvironmentNotFound =
    Response<OperationID::kUpdateEnvironment, status::kNotFound, models::Error>;
using UpdateEnvironmentConflict =
    Response<OperationID::kUpdateEnvironment, status::kConflict, models::Error>;
using UpdateEnvironmentUnprocessableEntity =
    Response<OperationID::kUpdateEnvironment, status::kUnprocessableEntity, models::Error>;
using UpdateEnvironmentDefault = DefaultReply<OperationID::kUpdateEnvironment>;

}  // namespace ostrel::client::operations
