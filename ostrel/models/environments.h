// Records of environments and what belongs to one: members and
// invitations, certificates, endpoints and watchers.
#pragma once

#include "ostrel/models/common.h"
#include "ostrel/models/services.h"
#include "ostrel/models/stacks.h"

namespace ostrel::models {

// An environment as the server reports it.
#define TOLV_FIELDS_EnvironmentHeader(F)           \
  F(std::string, DatacenterName, "datacenterName") \
  F(std::string, ID, "id")                         \
  F(std::string, Name, "name")
TOLV_MODEL(EnvironmentHeader);

// Body of an environment's creation; the identifier travels in the path.
#define TOLV_FIELDS_NewEnvironment(F)              \
  F(std::string, DatacenterName, "datacenterName") \
  F(std::string, Name, "name")
TOLV_MODEL(NewEnvironment);

// Body of an environment's update; each field present only when it changes.
#define TOLV_FIELDS_EnvironmentChanges(F)               \
  F(Opt<std::string>, DatacenterName, "datacenterName") \
  F(Opt<std::string>, Name, "name")
TOLV_MODEL(EnvironmentChanges);

// Body of an invitation to an environment.
#define TOLV_FIELDS_EnvironmentInvite(F) F(std::string, Email, "email")
TOLV_MODEL(EnvironmentInvite);

// Body of the answer to an invitation; declining is sent as {}.
#define TOLV_FIELDS_EnvironmentInviteReply(F) F(bool, Accepted, "accepted")
TOLV_MODEL(EnvironmentInviteReply);

// A user as other records show it.
#define TOLV_FIELDS_BasicUser(F)         \
  F(std::string, Email, "email")         \
  F(std::string, FirstName, "firstName") \
  F(std::string, ID, "id")               \
  F(std::string, LastName, "lastName")
TOLV_MODEL(BasicUser);

// A member of an environment; without `acceptedAt` the invitation is pending.
#define TOLV_FIELDS_EnvironmentMember(F)     \
  F(Opt<DateTime>, AcceptedAt, "acceptedAt") \
  F(DateTime, CreatedAt, "createdAt")        \
  F(Opt<BasicUser>, User, "user")
TOLV_MODEL(EnvironmentMember);

// The issuer of a certificate.
#define TOLV_FIELDS_CertificateIssuer(F)       \
  F(std::string, CommonName, "common_name")    \
  F(std::string, Organization, "organization") \
  F(std::string, Summary, "summary")           \
  F(std::string, UnitName, "unit_name")
TOLV_MODEL(CertificateIssuer);

// One certificate of a chain.
#define TOLV_FIELDS_CertificateMeta(F)           \
  F(std::string, CommonName, "common_name")      \
  F(TextList, DNSNames, "dns_names")             \
  F(DateTime, ExpirationDate, "expiration_date") \
  F(bool, IsCa, "is_ca")                         \
  F(Opt<CertificateIssuer>, Issuer, "issuer")
TOLV_MODEL(CertificateMeta);

// A TLS certificate of an environment; status READY means usable.
#define TOLV_FIELDS_CertificateHeader(F)         \
  F(bool, Autorenew, "autorenew")                \
  F(bool, AutorenewFailed, "autorenewFailed")    \
  F(List<CertificateMeta>, Chain, "chain")       \
  F(TextList, DNSNames, "dns_names")             \
  F(DateTime, ExpirationDate, "expiration_date") \
  F(std::string, ID, "id")                       \
  F(bool, Issued, "issued")                      \
  F(std::string, Status, "status")
TOLV_MODEL(CertificateHeader);

// Body of a certificate's creation: the files' contents, one text per file
// (a private key among them).
#define TOLV_FIELDS_NewEnvironmentCertificate(F) \
  F(bool, Autorenew, "autorenew")                \
  F(TextList, DNSNames, "dns_names")             \
  F(TextList, Files, "files", Secret)
TOLV_MODEL(NewEnvironmentCertificate);

// The custom domain of an endpoint.
#define TOLV_FIELDS_CustomDomain(F)        \
  F(std::string, RootDomain, "rootDomain") \
  F(std::string, TargetDNS, "targetDNS")   \
  F(std::string, TargetHost, "targetHost") \
  F(std::string, URL, "url")               \
  F(bool, Verified, "verified")
TOLV_MODEL(CustomDomain);

// The address the platform gives an endpoint.
#define TOLV_FIELDS_PlatformAlias(F) \
  F(std::string, Name, "name")       \
  F(std::string, URL, "url")
TOLV_MODEL(PlatformAlias);

// A service bound to an endpoint under a path.
#define TOLV_FIELDS_EndpointService(F) \
  F(std::string, Path, "path")         \
  F(Opt<ServiceHeader>, Service, "service")
TOLV_MODEL(EndpointService);

// A stack with its services bound to an endpoint.
#define TOLV_FIELDS_EndpointStack(F)             \
  F(List<EndpointService>, Services, "services") \
  F(Opt<StackHeader>, Stack, "stack")
TOLV_MODEL(EndpointStack);

// An endpoint of an environment.
#define TOLV_FIELDS_EndpointHeader(F)                           \
  F(Opt<CertificateHeader>, Certificate, "certificate")         \
  F(Opt<models::CustomDomain>, CustomDomain, "customDomain")    \
  F(std::string, ID, "id")                                      \
  F(std::string, Name, "name")                                  \
  F(Opt<models::PlatformAlias>, PlatformAlias, "platformAlias") \
  F(List<EndpointStack>, Stacks, "stacks")                      \
  F(std::string, Status, "status")
TOLV_MODEL(EndpointHeader);

// Body of an endpoint's creation.
#define TOLV_FIELDS_NewEnvironmentEndpoint(F)  \
  F(std::string, CustomDomain, "customDomain") \
  F(std::string, Name, "name")
TOLV_MODEL(NewEnvironmentEndpoint);

// A watcher: notifications of the environment's events sent by a transport
// to a destination.
#define TOLV_FIELDS_WatcherHeader(F)         \
  F(DateTime, CreatedAt, "createdAt")        \
  F(std::string, Destination, "destination") \
  F(std::string, ID, "id")                   \
  F(std::string, Name, "name")               \
  F(std::string, Transport, "transport")
TOLV_MODEL(WatcherHeader);

// Body of a watcher's creation.
#define TOLV_FIELDS_NewEnvironmentWatcher(F) \
  F(std::string, Destination, "destination") \
  F(std::string, Name, "name")               \
  F(std::string, Transport, "transport")
TOLV_MODEL(NewEnvironmentWatcher);

}  // namespace ostrel::models
