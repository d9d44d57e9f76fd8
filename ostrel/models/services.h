// Records of services, their live state, schedules and bindings, and the
// control messages of a remote command run.
#pragma once

#include "ostrel/models/common.h"
#include "ostrel/models/datacenters.h"
#include "ostrel/models/stacks.h"

namespace ostrel::models {

// The schedule of a scheduled service.
#define TOLV_FIELDS_Cron(F)     \
  F(DateTime, NextAt, "nextAt") \
  F(std::string, Schedule, "schedule")
TOLV_MODEL(Cron);

// A service as the server reports it. `port` is a 64-bit integer here and
// a number in ServiceChanges; the key is `deploymentID` (ServiceInstance has
// `deploymentId`).
#define TOLV_FIELDS_ServiceHeader(F)                 \
  F(TextList, Command, "command")                    \
  F(Opt<models::Cron>, Cron, "cron")                 \
  F(Opt<DeploymentHeader>, Deployment, "deployment") \
  F(Opt<std::string>, DeploymentID, "deploymentID")  \
  F(std::string, ID, "id")                           \
  F(double, Instances, "instances")                  \
  F(std::string, Name, "name")                       \
  F(int64_t, Port, "port")                           \
  F(bool, Published, "published")                    \
  F(std::string, StackID, "stackId")                 \
  F(bool, WorkerAsJob, "worker_as_job")
TOLV_MODEL(ServiceHeader);

// Body of a service's creation; command and name are required.
#define TOLV_FIELDS_NewServiceDefinition(F)         \
  F(TextList, Command, "command", Required)         \
  F(Opt<std::string>, CronSchedule, "cronSchedule") \
  F(Opt<double>, Instances, "instances")            \
  F(Opt<std::string>, Name, "name", Required)
TOLV_MODEL(NewServiceDefinition);

// A command line, the program first.
#define TOLV_FIELDS_CommandArgs(F) F(TextList, Command, "command")
TOLV_MODEL(CommandArgs);

// The value of a setting.
#define TOLV_FIELDS_SettingValue(F) F(Opt<models::Duration>, Duration, "duration")
TOLV_MODEL(SettingValue);

// A change of one setting.
#define TOLV_FIELDS_SettingChange(F) \
  F(std::string, Name, "name")       \
  F(Opt<SettingValue>, Value, "value")
TOLV_MODEL(SettingChange);

// Body of a service's update; `settings` is always written.
#define TOLV_FIELDS_ServiceChanges(F)               \
  F(Opt<CommandArgs>, Command, "command")           \
  F(Opt<std::string>, CronSchedule, "cronSchedule") \
  F(Opt<double>, Instances, "instances")            \
  F(Opt<double>, Port, "port")                      \
  F(List<SettingChange>, Settings, "settings")
TOLV_MODEL(ServiceChanges);

// Usage figures of an instance.
#define TOLV_FIELDS_ServiceInstanceMetric(F) \
  F(int64_t, CPUUsage, "cpuUsage")           \
  F(int64_t, MemoryUsage, "memoryUsage")
TOLV_MODEL(ServiceInstanceMetric);

// How a process run ended.
#define TOLV_FIELDS_InstanceProcessExit(F) \
  F(int32_t, Code, "code")                 \
  F(std::string, Message, "message")       \
  F(std::string, Reason, "reason")         \
  F(int32_t, Signal, "signal")
TOLV_MODEL(InstanceProcessExit);

// One run of an instance's process.
#define TOLV_FIELDS_InstanceProcess(F)       \
  F(Opt<InstanceProcessExit>, Exit, "exit")  \
  F(Opt<DateTime>, FinishedAt, "finishedAt") \
  F(bool, Restarted, "restarted")            \
  F(Opt<DateTime>, StartedAt, "startedAt")   \
  F(std::string, Status, "status", OneOf{kInstanceProcessStatusValues})
TOLV_MODEL(InstanceProcess);

// One running instance of a service.
#define TOLV_FIELDS_ServiceInstance(F)                    \
  F(Opt<DeploymentHeader>, Deployment, "deployment")      \
  F(std::string, DeploymentID, "deploymentId")            \
  F(std::string, FormationID, "formationId")              \
  F(Opt<ServiceInstanceMetric>, LastMetric, "lastMetric") \
  F(std::string, Name, "name")                            \
  F(List<InstanceProcess>, Processes, "processes")        \
  F(Opt<RackBasicInfo>, Rack, "rack")                     \
  F(DateTime, UpdatedAt, "updatedAt")
TOLV_MODEL(ServiceInstance);

// The resource a setting belongs to.
#define TOLV_FIELDS_ResourceReference(F)   \
  F(std::string, Identifier, "identifier") \
  F(std::string, Type, "type", OneOf{kResourceReferenceTypeValues})
TOLV_MODEL(ResourceReference);

// One setting of a service.
#define TOLV_FIELDS_SettingEntry(F)               \
  F(std::string, Name, "name")                    \
  F(Opt<ResourceReference>, Resource, "resource") \
  F(Opt<SettingValue>, Value, "value")
TOLV_MODEL(SettingEntry);

// The settings of a service.
#define TOLV_FIELDS_Settings(F) F(List<SettingEntry>, Entries, "entries")
TOLV_MODEL(Settings);

// The state of one service: its header, instances and settings.
#define TOLV_FIELDS_ServiceState(F)                \
  F(Opt<ServiceHeader>, Header, "header")          \
  F(List<ServiceInstance>, Instances, "instances") \
  F(Opt<models::Settings>, Settings, "settings")
TOLV_MODEL(ServiceState);

// Body of a binding's creation; service and endpoint travel in the path.
#define TOLV_FIELDS_NewServiceBindingDefinition(F) F(std::string, Path, "path")
TOLV_MODEL(NewServiceBindingDefinition);

// A binding of a service to an endpoint.
#define TOLV_FIELDS_ServiceBindingHeader(F) \
  F(std::string, EndpointID, "endpointID")  \
  F(std::string, Path, "path")              \
  F(std::string, ServiceID, "serviceID")    \
  F(std::string, URL, "url")
TOLV_MODEL(ServiceBindingHeader);

// Body of a binding's deletion: which path to remove.
#define TOLV_FIELDS_ServiceBindingDeletion(F) F(std::string, Path, "path")
TOLV_MODEL(ServiceBindingDeletion);

// The options of a remote command run.
#define TOLV_FIELDS_CommandControlOptions(F) \
  F(TextList, Args, "args")                  \
  F(bool, Raw, "raw")                        \
  F(bool, StdErr, "stdErr")                  \
  F(bool, StdIn, "stdIn")                    \
  F(bool, StdOut, "stdOut")
TOLV_MODEL(CommandControlOptions);

// The terminal size of a remote command run.
#define TOLV_FIELDS_CommandControlResize(F) \
  F(int64_t, Height, "height")              \
  F(int64_t, Width, "width")
TOLV_MODEL(CommandControlResize);

// A control message written on the control stream of a run: first one of
// type OPTIONS, then one of type RESIZE per terminal size.
#define TOLV_FIELDS_CommandControl(F)               \
  F(Opt<CommandControlOptions>, Options, "options") \
  F(Opt<CommandControlResize>, Resize, "resize")    \
  F(CommandControlType, Type, "type")
TOLV_MODEL(CommandControl);

// How a remote command run ended.
#define TOLV_FIELDS_CommandExit(F) \
  F(bool, Attached, "attached")    \
  F(int64_t, Code, "code")
TOLV_MODEL(CommandExit);

// A status message read from the control stream of a run.
#define TOLV_FIELDS_CommandStatus(F) \
  F(Opt<CommandExit>, Exit, "exit")  \
  F(bool, Started, "started")
TOLV_MODEL(CommandStatus);

}  // namespace ostrel::models
