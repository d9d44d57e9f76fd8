// Operations of racks (datacenters), provider accounts, the agent feed and
// the API's root.
#pragma once

#include "ostrel/client/operations/params.h"
#include "ostrel/client/operations/replies.h"
#include "ostrel/models/datacenters.h"

namespace ostrel::client::operations {

// agentFeed: GET /feeds/agent
#define TOLV_FIELDS(F)
// Declares the parameters and typed replies for racks, provider accounts, the agent feed and the
// root. Each field list becomes both the record's members and the ordered Values() that
// WriteToRequest passes on with the operation's ID and timeout. Replies are told apart by
// operation and status, and their payload type says how the body is read: a record, a list, text
// or nothing. The agent feed uses Text even for its forbidden reply, where the other refusals
// named here carry an error record.
TOLV_PARAMS(AgentFeedParams, AgentFeed, TOLV_FIELDS)
#undef TOLV_FIELDS
using AgentFeedOK = Response<OperationID::kAgentFeed, status::kOK, Text>;
using AgentFeedForbidden = Response<OperationID::kAgentFeed, status::kForbidden, Text>;
using AgentFeedDefault = DefaultReply<OperationID::kAgentFeed>;

// createDatacenter: PUT /datacenters/{id}
#define TOLV_FIELDS(F)                      \
  F(Opt<models::NewDatacenter>, Datacenter) \
  F(std::string, ID)
// The caller chooses the ID, which lets a create be repeated after a lost answer. If the repeat
// meets 409, the client looks for that ID in retrieveDatacenters and, on finding it, reports
// success with the record read back. Success here is 200, where createEnvironment has 201.
TOLV_PARAMS(CreateDatacenterParams, CreateDatacenter, TOLV_FIELDS)
#undef TOLV_FIELDS
using CreateDatacenterOK =
    Response<OperationID::kCreateDatacenter, status::kOK, models::DatacenterHeader>;
using CreateDatacenterConflict =
    Response<OperationID::kCreateDatacenter, status::kConflict, models::Error>;
using CreateDatacenterUnprocessableEntity =
    Response<OperationID::kCreateDatacenter, status::kUnprocessableEntity, models::Error>;
using CreateDatacenterDefault = DefaultReply<OperationID::kCreateDatacenter>;

// createProviderAccount: PUT /providers/{id}
#define TOLV_FIELDS(F) \
  F(std::string, ID)   \
  F(Opt<models::NewProviderAccount>, Provider)
// ID comes before the body here, the reverse of createDatacenter, and Values() follows that order.
// The 422 reply holds a ParamError while the 409 holds a models::Error, so code handling both
// cannot share one payload type.
TOLV_PARAMS(CreateProviderAccountParams, CreateProviderAccount, TOLV_FIELDS)
#undef TOLV_FIELDS
using CreateProviderAccountOK =
    Response<OperationID::kCreateProviderAccount, status::kOK, models::ProviderAccountHeader>;
using CreateProviderAccountConflict =
    Response<OperationID::kCreateProviderAccount, status::kConflict, models::Error>;
using CreateProviderAccountUnprocessableEntity =
    Response<OperationID::kCreateProviderAccount, status::kUnprocessableEntity, models::ParamError>;
using CreateProviderAccountDefault = DefaultReply<OperationID::kCreateProviderAccount>;

// deleteDatacenter: DELETE /datacenters/{id}
#define TOLV_FIELDS(F)                    \
  F(models::DatacenterDeletion, Deletion) \
  F(std::string, ID)
// The refusal declared for missing rights is 401 here, where deleteEnvironment declares 403. If
// the first answer is lost after the server removed the record, the repeat's 404 is taken as
// success; a 409 on the repeat is still returned as an error.
TOLV_PARAMS(DeleteDatacenterParams, DeleteDatacenter, TOLV_FIELDS)
#undef TOLV_FIELDS
using DeleteDatacenterOK = Response<OperationID::kDeleteDatacenter, status::kOK, NoPayload>;
using DeleteDatacenterUnauthorized =
    Response<OperationID::kDeleteDatacenter, status::kUnauthorized, models::Error>;
using DeleteDatacenterNotFound =
    Response<OperationID::kDeleteDatacenter, status::kNotFound, models::Error>;
using DeleteDatacenterConflict =
    Response<OperationID::kDeleteDatacenter, status::kConflict, models::Error>;
using DeleteDatacenterDefault = DefaultReply<OperationID::kDeleteDatacenter>;

// home: GET / (no credentials, no Default record)
#define TOLV_FIELDS(F)
// Home can be called with a null parameters pointer, as it has no values of its own to supply.
TOLV_PARAMS(HomeParams, Home, TOLV_FIELDS)
#undef TOLV_FIELDS
using HomeOK = Response<OperationID::kHome, status::kOK, NoPayload>;

// retrieveDatacenters: GET /datacenters
#define TOLV_FIELDS(F) F(Opt<bool>, IncludeMetrics)
// IncludeMetrics has three states: nullopt leaves the query out, while false and true are both
// written. Setting false is therefore not the same request as leaving it unset.
TOLV_PARAMS(RetrieveDatacentersParams, RetrieveDatacenters, TOLV_FIELDS)
#undef TOLV_FIELDS
using RetrieveDatacentersOK =
    Response<OperationID::kRetrieveDatacenters, status::kOK, ListOf<models::DatacenterHeader>>;
using RetrieveDatacentersDefault = DefaultReply<OperationID::kRetrieveDatacenters>;

// retrieveProviderAccountRegionSizes: GET /providers/{id}/regions/{region}/sizes
#define TOLV_FIELDS(F) \
  F(std::string, ID)   \
  F(std::string, Region)
// Both fields are strings, so the compiler cannot notice if they are swapped; ID must stay first
// to fill {id}, and Region second to fill {region}.
TOLV_PARAMS(RetrieveProviderAccountRegionSizesParams, RetrieveProviderAccountRegionSizes,
            TOLV_FIELDS)
#undef TOLV_FIELDS
using RetrieveProviderAccountRegionSizesOK =
    Response<OperationID::kRetrieveProviderAccountRegionSizes, status::kOK,
             ListOf<models::ProviderAccountSize>>;
using RetrieveProviderAccountRegionSizesDefault =
    DefaultReply<OperationID::kRetrieveProviderAccountRegionSizes>;

// retrieveProviderAccountRegions: GET /providers/{id}/regions
#define TOLV_FIELDS(F) F(std::string, ID)
// ID is the provider account's and has no default beyond the empty string, which would still be
// written into the path.
TOLV_PARAMS(RetrieveProviderAccountRegionsParams, RetrieveProviderAccountRegions, TOLV_FIELDS)
#undef TOLV_FIELDS
using RetrieveProviderAccountRegionsOK =
    Response<OperationID::kRetrieveProviderAccountRegions, status::kOK,
             ListOf<models::ProviderAccountRegion>>;
using RetrieveProviderAccountRegionsDefault =
    DefaultReply<OperationID::kRetrieveProviderAccountRegions>;

// retrieveProviderAccounts: GET /providers
#define TOLV_FIELDS(F)
// This list is where the client looks for the drawn ID when a repeated createProviderAccount meets
// 409, so its entries need to keep an ID that can be compared.
TOLV_PARAMS(RetrieveProviderAccountsParams, RetrieveProviderAccounts, TOLV_FIELDS)
#undef TOLV_FIELDS
using RetrieveProviderAccountsOK = Response<OperationID::kRetrieveProviderAccounts, status::kOK,
                                            ListOf<models::ProviderAccountHeader>>;
using RetrieveProviderAccountsDefault = DefaultReply<OperationID::kRetrieveProviderAccounts>;

// retrieveRackDebuggingKit: GET /datacenters/{id}/debugging-kit
#define TOLV_FIELDS(F) F(std::string, ID)
// Although this is a read, it declares a 409 record besides the 403, so callers should expect a
// conflict as a possible outcome. A 404 has no record of its own here.
TOLV_PARAMS(RetrieveRackDebuggingKitParams, RetrieveRackDebuggingKit, TOLV_FIELDS)
#undef TOLV_FIELDS
using RetrieveRackDebuggingKitOK =
    Response<OperationID::kRetrieveRackDebuggingKit, status::kOK, models::RackDebuggingKit>;
using RetrieveRackDebuggingKitForbidden =
    Response<OperationID::kRetrieveRackDebuggingKit, status::kForbidden, models::Error>;
using RetrieveRackDebuggingKitConflict =
    Response<OperationID::kRetrieveRackDebuggingKit, status::kConflict, models::Error>;
using RetrieveRackDebuggingKitDefault = DefaultReply<OperationID::kRetrieveRackDebuggingKit>;

// updateDatacenter: PATCH /datacenters/{id}
#define TOLV_FIELDS(F)                          \
  F(Opt<models::DatacenterChanges>, Datacenter) \
  F(std::string, ID)
// Datacenter is sent only when set; leaving it at nullopt makes a PATCH with no body and no error
// from the record itself. Its type is DatacenterChanges, so a NewDatacenter built for the create
// does not fit.
TOLV_PARAMS(UpdateDatacenterParams, UpdateDatacenter, TOLV_FIELDS)
#undef TOLV_FIELDS
using UpdateDatacenterOK =
    Response<OperationID::kUpdateDatacenter, status::kOK, models::DatacenterHeader>;
using UpdateDatacenterForbidden =
    Response<OperationID::kUpdateDatacenter, status::kForbidden, models::Error>;
using UpdateDatacenterNotFound =
    Response<OperationID::kUpdateDatacenter, status::kNotFound, models::Error>;
using UpdateDatacenterConflict =
    Response<OperationID::kUpdateDatacenter, status::kConflict, models::Error>;
using UpdateDatacenterUnprocessableEntity =
    Response<OperationID::kUpdateDatacenter, status::kUnprocessableEntity, models::Error>;
using UpdateDatacenterDefault = DefaultReply<OperationID::kUpdateDatacenter>;

}  // namespace ostrel::client::operations
