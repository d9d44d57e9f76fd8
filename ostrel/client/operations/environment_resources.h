// Operations of an environment's certificates, endpoints and watchers.
#pragma once

#include "ostrel/client/operations/params.h"
#include "ostrel/client/operations/replies.h"
#include "ostrel/models/environments.h"

namespace ostrel::client::operations {

// createEnvironmentCertificate: PUT /environments/{environmentId}/certificates/{id}
#define TOLV_FIELDS(F)                                   \
  F(Opt<models::NewEnvironmentCertificate>, Certificate) \
  F(std::string, EnvironmentID)                          \
  F(std::string, ID)
// The field list is itself a macro: it applies whatever macro it is given as F to each pair of
// type and name, and TOLV_PARAMS receives the list by name as its last argument. TOLV_FIELDS must
// therefore be defined before this line and undefined after it, because the next operation defines
// the same name with other fields. To add a parameter, extend the list and not the record.
TOLV_PARAMS(CreateEnvironmentCertificateParams, CreateEnvironmentCertificate, TOLV_FIELDS)
#undef TOLV_FIELDS
using CreateEnvironmentCertificateOK =
    Response<OperationID::kCreateEnvironmentCertificate, status::kOK, models::CertificateHeader>;
using CreateEnvironmentCertificateConflict =
    Response<OperationID::kCreateEnvironmentCertificate, status::kConflict, models::Error>;
using CreateEnvironmentCertificateUnprocessableEntity =
    Response<OperationID::kCreateEnvironmentCertificate, status::kUnprocessableEntity,
             models::Error>;
using CreateEnvironmentCertificateDefault =
    DefaultReply<OperationID::kCreateEnvironmentCertificate>;

// createEnvironmentEndpoint: PUT /environments/{environmentId}/endpoints/{id}
#define TOLV_FIELDS(F)                             \
  F(Opt<models::NewEnvironmentEndpoint>, Endpoint) \
  F(std::string, EnvironmentID)                    \
  F(std::string, ID)
// The 409 and 422 replies below share models::Error as payload but remain separate types, because
// the status is a template argument of Response. A caller can thus tell a conflict from a rejected
// record by type alone, without looking at the code inside the payload.
TOLV_PARAMS(CreateEnvironmentEndpointParams, CreateEnvironmentEndpoint, TOLV_FIELDS)
#undef TOLV_FIELDS
using CreateEnvironmentEndpointOK =
    Response<OperationID::kCreateEnvironmentEndpoint, status::kOK, models::EndpointHeader>;
using CreateEnvironmentEndpointConflict =
    Response<OperationID::kCreateEnvironmentEndpoint, status::kConflict, models::Error>;
using CreateEnvironmentEndpointUnprocessableEntity =
    Response<OperationID::kCreateEnvironmentEndpoint, status::kUnprocessableEntity, models::Error>;
using CreateEnvironmentEndpointDefault = DefaultReply<OperationID::kCreateEnvironmentEndpoint>;

// createEnvironmentWatcher: PUT /environments/{environmentId}/watchers/{id}
#define TOLV_FIELDS(F)          \
  F(std::string, EnvironmentID) \
  F(std::string, ID)            \
  F(Opt<models::NewEnvironmentWatcher>, Watcher)
// The fields of each list in this header are in alphabetical order, so the body comes last here,
// whereas Certificate and Endpoint come first in their records. Set fields by name: a position
// that fits one record does not carry over to the next.
TOLV_PARAMS(CreateEnvironmentWatcherParams, CreateEnvironmentWatcher, TOLV_FIELDS)
#undef TOLV_FIELDS
using CreateEnvironmentWatcherOK =
    Response<OperationID::kCreateEnvironmentWatcher, status::kOK, models::WatcherHeader>;
using CreateEnvironmentWatcherConflict =
    Response<OperationID::kCreateEnvironmentWatcher, status::kConflict, models::Error>;
using CreateEnvironmentWatcherUnprocessableEntity =
    Response<OperationID::kCreateEnvironmentWatcher, status::kUnprocessableEntity, models::Error>;
using CreateEnvironmentWatcherDefault = DefaultReply<OperationID::kCreateEnvironmentWatcher>;

// deleteEnvironmentCertificate: DELETE /environments/{environmentId}/certificates/{id}
#define TOLV_FIELDS(F)                     \
  F(models::CertificateDeletion, Deletion) \
  F(std::string, EnvironmentID)            \
  F(std::string, ID)
// Unlike the bodies of the create operations, Deletion is not wrapped in Opt, so the record holds
// a Deletion value from the start and has no separate unset state. The 200 reply is declared with
// NoPayload, so a successful deletion hands back no record.
TOLV_PARAMS(DeleteEnvironmentCertificateParams, DeleteEnvironmentCertificate, TOLV_FIELDS)
#undef TOLV_FIELDS
using DeleteEnvironmentCertificateOK =
    Response<OperationID::kDeleteEnvironmentCertificate, status::kOK, NoPayload>;
using DeleteEnvironmentCertificateConflict =
    Response<OperationID::kDeleteEnvironmentCertificate, status::kConflict, models::Error>;
using DeleteEnvironmentCertificateUnprocessableEntity =
    Response<OperationID::kDeleteEnvironmentCertificate, status::kUnprocessableEntity,
             models::Error>;
using DeleteEnvironmentCertificateDefault =
    DefaultReply<OperationID::kDeleteEnvironmentCertificate>;

// deleteEnvironmentEndpoint: DELETE /environments/{environmentId}/endpoints/{id}
#define TOLV_FIELDS(F)                  \
  F(models::EndpointDeletion, Deletion) \
  F(std::string, EnvironmentID)         \
  F(std::string, ID)
// This deletion declares 404 and 409 but no 422, where the certificate deletion declares 409 and
// 422. Error handling copied from one to the other does not fit: a 422 has no type of its own here
// and is left to the default reply.
TOLV_PARAMS(DeleteEnvironmentEndpointParams, DeleteEnvironmentEndpoint, TOLV_FIELDS)
#undef TOLV_FIELDS
using DeleteEnvironmentEndpointOK =
    Response<OperationID::kDeleteEnvironmentEndpoint, status::kOK, NoPayload>;
using DeleteEnvironmentEndpointNotFound =
    Response<OperationID::kDeleteEnvironmentEndpoint, status::kNotFound, models::Error>;
using DeleteEnvironmentEndpointConflict =
    Response<OperationID::kDeleteEnvironmentEndpoint, status::kConflict, models::Error>;
using DeleteEnvironmentEndpointDefault = DefaultReply<OperationID::kDeleteEnvironmentEndpoint>;

// deleteEnvironmentWatcher: DELETE /environments/{environmentId}/watchers/{id}
#define TOLV_FIELDS(F)          \
  F(std::string, EnvironmentID) \
  F(std::string, ID)
// Nothing but the two ids goes into this request, as the list has no body field. Only 403 has its
// own error type, so a missing watcher or a conflict can be told apart only by the status that the
// default reply carries.
TOLV_PARAMS(DeleteEnvironmentWatcherParams, DeleteEnvironmentWatcher, TOLV_FIELDS)
#undef TOLV_FIELDS
using DeleteEnvironmentWatcherOK =
    Response<OperationID::kDeleteEnvironmentWatcher, status::kOK, NoPayload>;
using DeleteEnvironmentWatcherForbidden =
    Response<OperationID::kDeleteEnvironmentWatcher, status::kForbidden, models::Error>;
using DeleteEnvironmentWatcherDefault = DefaultReply<OperationID::kDeleteEnvironmentWatcher>;

// retrieveEnvironmentCertificates: GET /environments/{environmentId}/certificates
#define TOLV_FIELDS(F) F(std::string, EnvironmentID)
// The list operations declare one success and the default reply, so their failures share a single
// type and callers have to look at its status. A successful reply carries a list of the same
// CertificateHeader that creating one certificate returns, so a change to that record affects
// both.
TOLV_PARAMS(RetrieveEnvironmentCertificatesParams, RetrieveEnvironmentCertificates, TOLV_FIELDS)
#undef TOLV_FIELDS
using RetrieveEnvironmentCertificatesOK = Response<OperationID::kRetrieveEnvironmentCertificates,
                                                   status::kOK, ListOf<models::CertificateHeader>>;
using RetrieveEnvironmentCertificatesDefault =
    DefaultReply<OperationID::kRetrieveEnvironmentCertificates>;

// retrieveEnvironmentEndpoints: GET /environments/{environmentId}/endpoints
#define TOLV_FIELDS(F)              \
  F(std::string, EnvironmentID)     \
  F(Opt<bool>, IncludeCertificates) \
  F(Opt<bool>, IncludeServices)
// Opt<bool> keeps three states: unset, false and true. With a plain bool, a caller who said
// nothing could not be told from one who asked for false, and the choice of a default could no
// longer be left to the server.
TOLV_PARAMS(RetrieveEnvironmentEndpointsParams, RetrieveEnvironmentEndpoints, TOLV_FIELDS)
#undef TOLV_FIELDS
using RetrieveEnvironmentEndpointsOK = Response<OperationID::kRetrieveEnvironmentEndpoints,
                                                status::kOK, ListOf<models::EndpointHeader>>;
using RetrieveEnvironmentEndpointsDefault =
    DefaultReply<OperationID::kRetrieveEnvironmentEndpoints>;

// retrieveEnvironmentWatchers: GET /environments/{environmentId}/watchers
#define TOLV_FIELDS(F) F(std::string, EnvironmentID)
// EnvironmentID is a plain string and not an Opt, so a forgotten id is just an empty one: the
// record still compiles and nothing in its type marks the value as missing. Set it before the
// call.
TOLV_PARAMS(RetrieveEnvironmentWatchersParams, RetrieveEnvironmentWatchers, TOLV_FIELDS)
#undef TOLV_FIELDS
using RetrieveEnvironmentWatchersOK =
    Response<OperationID::kRetrieveEnvironmentWatchers, status::kOK, ListOf<models::WatcherHeader>>;
using RetrieveEnvironmentWatchersDefault = DefaultReply<OperationID::kRetrieveEnvironmentWatchers>;

}  // namespace ostrel::client::operations
