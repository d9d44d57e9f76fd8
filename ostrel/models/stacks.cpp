#include "ostrel/models/stacks.h"

#include "ostrel/models/codec.h"

namespace ostrel::models {

TOLV_MODEL_DEFINE(FormulaBuildpacks)
TOLV_MODEL_DEFINE(Formula)
TOLV_MODEL_DEFINE(StackHeader)
TOLV_MODEL_DEFINE(NewStack)
TOLV_MODEL_DEFINE(StackChanges)
TOLV_MODEL_DEFINE(NewStackRestart)
TOLV_MODEL_DEFINE(TaggedConfigVar)
TOLV_MODEL_DEFINE(TaggedConfigVars)
TOLV_MODEL_DEFINE(TaggedConfigVarChange)
TOLV_MODEL_DEFINE(TaggedConfigVarChanges)
TOLV_MODEL_DEFINE(DeploymentHeader)
TOLV_MODEL_DEFINE(NewDeployment)
TOLV_MODEL_DEFINE(EmptyDeployment)
TOLV_MODEL_DEFINE(DeploymentChanges)
TOLV_MODEL_DEFINE(NewLogsReadTicket)
TOLV_MODEL_DEFINE(LogsReadTicket)
TOLV_MODEL_DEFINE(LogEntry)

}  // namespace ostrel::models
