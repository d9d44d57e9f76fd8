/*
 * Applies TOLV_MODEL_DEFINE once to each record that environments.h declares with TOLV_MODEL, in
 * the same order.
 */
#include "ostrel/models/environments.h"

#include "ostrel/models/codec.h"

namespace ostrel::models {

// A record added to or removed from the header needs the same change here, so that the two lists
// stay matched.
TOLV_MODEL_DEFINE(EnvironmentHeader)
TOLV_MODEL_DEFINE(NewEnvironment)
TOLV_MODEL_DEFINE(EnvironmentChanges)
TOLV_MODEL_DEFINE(EnvironmentInvite)
TOLV_MODEL_DEFINE(EnvironmentInviteReply)
TOLV_MODEL_DEFINE(BasicUser)
TOLV_MODEL_DEFINE(EnvironmentMember)
TOLV_MODEL_DEFINE(CertificateIssuer)
TOLV_MODEL_DEFINE(CertificateMeta)
TOLV_MODEL_DEFINE(CertificateHeader)
TOLV_MODEL_DEFINE(NewEnvironmentCertificate)
TOLV_MODEL_DEFINE(CustomDomain)
TOLV_MODEL_DEFINE(PlatformAlias)
TOLV_MODEL_DEFINE(EndpointService)
TOLV_MODEL_DEFINE(EndpointStack)
TOLV_MODEL_DEFINE(EndpointHeader)
TOLV_MODEL_DEFINE(NewEnvironmentEndpoint)
TOLV_MODEL_DEFINE(WatcherHeader)
TOLV_MODEL_DEFINE(NewEnvironmentWatcher)

}  // namespace ostrel::models
