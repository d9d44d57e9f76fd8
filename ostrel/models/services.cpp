/*
 * Supplies the definitions for the records of services, settings, bindings and remote command runs
 * that the header declares from their field lists, with one macro line per record.
 */
#include "ostrel/models/services.h"

#include "ostrel/models/codec.h"

namespace ostrel::models {

// A record added to the header with TOLV_MODEL needs its line here too; the lines keep the
// header's order.
TOLV_MODEL_DEFINE(Cron)
TOLV_MODEL_DEFINE(ServiceHeader)
TOLV_MODEL_DEFINE(NewServiceDefinition)
TOLV_MODEL_DEFINE(CommandArgs)
TOLV_MODEL_DEFINE(SettingValue)
TOLV_MODEL_DEFINE(SettingChange)
TOLV_MODEL_DEFINE(ServiceChanges)
TOLV_MODEL_DEFINE(ServiceInstanceMetric)
TOLV_MODEL_DEFINE(InstanceProcessExit)
TOLV_MODEL_DEFINE(InstanceProcess)
TOLV_MODEL_DEFINE(ServiceInstance)
TOLV_MODEL_DEFINE(ResourceReference)
TOLV_MODEL_DEFINE(SettingEntry)
TOLV_MODEL_DEFINE(Settings)
TOLV_MODEL_DEFINE(ServiceState)
TOLV_MODEL_DEFINE(NewServiceBindingDefinition)
TOLV_MODEL_DEFINE(ServiceBindingHeader)
TOLV_MODEL_DEFINE(ServiceBindingDeletion)
TOLV_MODEL_DEFINE(CommandControlOptions)
TOLV_MODEL_DEFINE(CommandControlResize)
TOLV_MODEL_DEFINE(CommandControl)
TOLV_MODEL_DEFINE(CommandExit)
TOLV_MODEL_DEFINE(CommandStatus)

}  // namespace ostrel::models
