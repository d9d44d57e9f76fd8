// Operations of services and their bindings to endpoints.
#pragma once

#include "ostrel/client/operations/params.h"
#include "ostrel/client/operations/replies.h"
#include "ostrel/models/services.h"

namespace ostrel::client::operations {

// createService: PUT /stacks/{stackId}/services/{id}; 200 and 201 succeed.
#define TOLV_FIELDS(F)                          \
  F(std::string, ID)                            \
  F(Opt<models::NewServiceDefinition>, Service) \
  F(std::string, StackID)
// TOLV_FIELDS is handed over by name, so it has to stay defined until this line has expanded; the
// #undef then frees the name for the next operation's list. Below, the status picks the base: 201
// / 100 is 2, so CreateServiceCreated is a plain Reply, while 409 / 100 is 4 and
// CreateServiceConflict is an ErrorReply. The OK and Created records share a payload type but stay
// distinct types, which lets EitherSuccess tell a 200 from a 201.
TOLV_PARAMS(CreateServiceParams, CreateService, TOLV_FIELDS)
#undef TOLV_FIELDS
using CreateServiceOK = Response<OperationID::kCreateService, status::kOK, models::ServiceHeader>;
using CreateServiceCreated =
    Response<OperationID::kCreateService, status::kCreated, models::ServiceHeader>;
using CreateServiceUnauthorized =
    Response<OperationID::kCreateService, status::kUnauthorized, models::Error>;
using CreateServiceConflict =
    Response<OperationID::kCreateService, status::kConflict, models::Error>;
using CreateServiceUnprocessableEntity =
    Response<OperationID::kCreateService, status::kUnprocessableEntity, models::Error>;
using CreateServiceDefault = DefaultReply<OperationID::kCreateService>;
using CreateServiceResult = EitherSuccess<CreateServiceOK, CreateServiceCreated>;

// createServiceBinding: PUT /services/{serviceId}/bindings/{endpointId};
// 200 and 201 succeed.
#define TOLV_FIELDS(F)                                 \
  F(Opt<models::NewServiceBindingDefinition>, Binding) \
  F(std::string, EndpointID)                           \
  F(std::string, ServiceID)
// Both ids are plain strings, so swapping EndpointID and ServiceID compiles without complaint; set
// them by name. A 404 has no record here, so it arrives as CreateServiceBindingDefault with Code()
// returning 404.
TOLV_PARAMS(CreateServiceBindingParams, CreateServiceBinding, TOLV_FIELDS)
#undef TOLV_FIELDS
using CreateServiceBindingOK =
    Response<OperationID::kCreateServiceBinding, status::kOK, models::ServiceBindingHeader>;
using CreateServiceBindingCreated =
    Response<OperationID::kCreateServiceBinding, status::kCreated, models::ServiceBindingHeader>;
using CreateServiceBindingUnauthorized =
    Response<OperationID::kCreateServiceBinding, status::kUnauthorized, models::Error>;
using CreateServiceBindingConflict =
    Response<OperationID::kCreateServiceBinding, status::kConflict, models::Error>;
using CreateServiceBindingUnprocessableEntity =
    Response<OperationID::kCreateServiceBinding, status::kUnprocessableEntity, models::Error>;
using CreateServiceBindingDefault = DefaultReply<OperationID::kCreateServiceBinding>;
using CreateServiceBindingResult =
    EitherSuccess<CreateServiceBindingOK, CreateServiceBindingCreated>;

// deleteService: DELETE /stacks/{stackId}/services/{id}
#define TOLV_FIELDS(F)                 \
  F(models::ServiceDeletion, Deletion) \
  F(std::string, ID)                   \
  F(std::string, StackID)
// Deletion is a plain record rather than an Opt, so it has no unset state of its own at this
// level. DeleteServiceOK is built on NoPayload: it has no Payload member or GetPayload(), and
// ReadReply returns it without looking at the body.
TOLV_PARAMS(DeleteServiceParams, DeleteService, TOLV_FIELDS)
#undef TOLV_FIELDS
using DeleteServiceOK = Response<OperationID::kDeleteService, status::kOK, NoPayload>;
using DeleteServiceUnauthorized =
    Response<OperationID::kDeleteService, status::kUnauthorized, models::Error>;
using DeleteServiceNotFound =
    Response<OperationID::kDeleteService, status::kNotFound, models::Error>;
using DeleteServiceConflict =
    Response<OperationID::kDeleteService, status::kConflict, models::Error>;
using DeleteServiceDefault = DefaultReply<OperationID::kDeleteService>;

// deleteServiceBinding: DELETE /services/{serviceId}/bindings/{endpointId}
#define TOLV_FIELDS(F)                             \
  F(Opt<models::ServiceBindingDeletion>, Deletion) \
  F(std::string, EndpointID)                       \
  F(std::string, ServiceID)
// Here Deletion is an Opt, unlike in DeleteServiceParams, so code shared between the two deletions
// has to handle the unset case. No conflict record is declared either: a 409 that gives
// DeleteServiceConflict for a service gives the Default record for a binding.
TOLV_PARAMS(DeleteServiceBindingParams, DeleteServiceBinding, TOLV_FIELDS)
#undef TOLV_FIELDS
using DeleteServiceBindingOK = Response<OperationID::kDeleteServiceBinding, status::kOK, NoPayload>;
using DeleteServiceBindingUnauthorized =
    Response<OperationID::kDeleteServiceBinding, status::kUnauthorized, models::Error>;
using DeleteServiceBindingNotFound =
    Response<OperationID::kDeleteServiceBinding, status::kNotFound, models::Error>;
using DeleteServiceBindingDefault = DefaultReply<OperationID::kDeleteServiceBinding>;

// retrieveServiceBindings: GET /services/{serviceId}/bindings
#define TOLV_FIELDS(F) F(std::string, ServiceID)
// The payload is a vector of optionals, so an entry can be empty and has to be checked before use;
// Error() prints such an entry as <nil>. With one filled and one empty entry the text reads [&...
// <nil>].
TOLV_PARAMS(RetrieveServiceBindingsParams, RetrieveServiceBindings, TOLV_FIELDS)
#undef TOLV_FIELDS
using RetrieveServiceBindingsOK = Response<OperationID::kRetrieveServiceBindings, status::kOK,
                                           ListOf<models::ServiceBindingHeader>>;
using RetrieveServiceBindingsNotFound =
    Response<OperationID::kRetrieveServiceBindings, status::kNotFound, models::Error>;
using RetrieveServiceBindingsDefault = DefaultReply<OperationID::kRetrieveServiceBindings>;

// retrieveServiceState: GET /stacks/{stackId}/services/{serviceId}/state
#define TOLV_FIELDS(F)                 \
  F(Opt<bool>, IncludeMetrics)         \
  F(Opt<std::string>, IncludeSettings) \
  F(std::string, ServiceID)            \
  F(std::string, StackID)
// An unset query option differs from one set to false or to empty text. For IncludeMetrics,
// ValueOf marks an unset option as absent, but false as present with the text "false".
// IncludeSettings set to "" likewise counts as present with empty text. Leave the Opt unset when
// the option should not count as given.
TOLV_PARAMS(RetrieveServiceStateParams, RetrieveServiceState, TOLV_FIELDS)
#undef TOLV_FIELDS
using RetrieveServiceStateOK =
    Response<OperationID::kRetrieveServiceState, status::kOK, models::ServiceState>;
using RetrieveServiceStateUnauthorized =
    Response<OperationID::kRetrieveServiceState, status::kUnauthorized, models::Error>;
using RetrieveServiceStateForbidden =
    Response<OperationID::kRetrieveServiceState, status::kForbidden, models::Error>;
using RetrieveServiceStateNotFound =
    Response<OperationID::kRetrieveServiceState, status::kNotFound, models::Error>;
using RetrieveServiceStateDefault = DefaultReply<OperationID::kRetrieveServiceState>;

// retrieveServices: GET /stacks/{stackId}/services
#define TOLV_FIELDS(F) F(std::string, StackID)
// No error status is declared, so a 401 and a 404 both come back as RetrieveServicesDefault and
// are told apart by Code(), not by type. An empty list is a normal success and prints as [].
TOLV_PARAMS(RetrieveServicesParams, RetrieveServices, TOLV_FIELDS)
#undef TOLV_FIELDS
using RetrieveServicesOK =
    Response<OperationID::kRetrieveServices, status::kOK, ListOf<models::ServiceHeader>>;
using RetrieveServicesDefault = DefaultReply<OperationID::kRetrieveServices>;

// runServiceCommand: GET /stacks/{stackId}/services/{id}/run
#define TOLV_FIELDS(F) \
  F(std::string, ID)   \
  F(std::string, StackID)
// The 404 and 409 records carry Text as well, so their Payload is a std::string and not a
// models::Error as in the other operations. RunServiceCommandDefault still reads a models::Error.
// Code that handles every failure of this call therefore meets two payload types.
TOLV_PARAMS(RunServiceCommandParams, RunServiceCommand, TOLV_FIELDS)
#undef TOLV_FIELDS
using RunServiceCommandOK = Response<OperationID::kRunServiceCommand, status::kOK, Text>;
using RunServiceCommandNotFound =
    Response<OperationID::kRunServiceCommand, status::kNotFound, Text>;
using RunServiceCommandConflict =
    Response<OperationID::kRunServiceCommand, status::kConflict, Text>;
using RunServiceCommandDefault = DefaultReply<OperationID::kRunServiceCommand>;

// updateService: PATCH /stacks/{stackId}/services/{id}
#define TOLV_FIELDS(F)                    \
  F(std::string, ID)                      \
  F(Opt<models::ServiceChanges>, Service) \
  F(std::string, StackID)
// Only 200 counts as a declared success. An undeclared 201 goes through the Default reader, where
// 201 / 100 is 2, and ends up wrapped in runtime::UnexpectedSuccess instead of becoming an
// UpdateServiceOK. A 422 is undeclared too, although createService has a record for it, and gives
// UpdateServiceDefault.
TOLV_PARAMS(UpdateServiceParams, UpdateService, TOLV_FIELDS)
#undef TOLV_FIELDS
using UpdateServiceOK = Response<OperationID::kUpdateService, status::kOK, models::ServiceHeader>;
using UpdateServiceUnauthorized =
    Response<OperationID::kUpdateService, status::kUnauthorized, models::Error>;
using UpdateServiceNotFound =
    Response<OperationID::kUpdateService, status::kNotFound, models::Error>;
using UpdateServiceConflict =
    Response<OperationID::kUpdateService, status::kConflict, models::Error>;
using UpdateServiceDefault = DefaultReply<OperationID::kUpdateService>;

}  // namespace ostrel::client::operations
