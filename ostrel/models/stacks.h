// Records of stacks, their formulas and configuration variables, their
// deployments and build logs, and the lines of an environment's log stream.
#pragma once

#include "ostrel/models/common.h"

namespace ostrel::models {

// The buildpack settings of a formula.
#define TOLV_FIELDS_FormulaBuildpacks(F) \
  F(std::string, Builder, "builder")     \
  F(TextList, Order, "order")
TOLV_MODEL(FormulaBuildpacks);

// How a stack is built: type 0 from its Dockerfile, 1 with buildpacks.
#define TOLV_FIELDS_Formula(F)                        \
  F(Opt<FormulaBuildpacks>, Buildpacks, "buildpacks") \
  F(int32_t, Type, "type", OneOf{kFormulaTypeValues})
TOLV_MODEL(Formula);

// A stack as the server reports it.
#define TOLV_FIELDS_StackHeader(F)               \
  F(std::string, EnvironmentID, "environmentId") \
  F(Opt<models::Formula>, Formula, "formula")    \
  F(std::string, ID, "id")                       \
  F(std::string, Name, "name")                   \
  F(TextList, ReleaseCommand, "releaseCommand")  \
  F(std::string, Status, "status")
TOLV_MODEL(StackHeader);

// Body of a stack's creation; the identifier travels in the path.
#define TOLV_FIELDS_NewStack(F)               \
  F(Opt<models::Formula>, Formula, "formula") \
  F(std::string, Name, "name")
TOLV_MODEL(NewStack);

// Body of a stack's update: the formula only when it changes; the release
// command always (null when it does not change).
#define TOLV_FIELDS_StackChanges(F)           \
  F(Opt<models::Formula>, Formula, "formula") \
  F(TextList, ReleaseCommand, "releaseCommand")
TOLV_MODEL(StackChanges);

// Body of a stack's restart.
#define TOLV_FIELDS_NewStackRestart(F) F(std::string, Reason, "reason")
TOLV_MODEL(NewStackRestart);

// One configuration variable of a stack.
#define TOLV_FIELDS_TaggedConfigVar(F) \
  F(std::string, Key, "key")           \
  F(ConfigVarTags, Tags, "tags")       \
  F(std::string, Value, "value")
TOLV_MODEL(TaggedConfigVar);

// The configuration variables of a stack.
#define TOLV_FIELDS_TaggedConfigVars(F) F(List<TaggedConfigVar>, Vars, "vars")
TOLV_MODEL(TaggedConfigVars);

// A change of one variable: an absent value removes it, a present empty
// one sets it to the empty text.
#define TOLV_FIELDS_TaggedConfigVarChange(F) \
  F(std::string, Key, "key")                 \
  F(ConfigVarTags, Tags, "tags")             \
  F(Opt<std::string>, Value, "value")
TOLV_MODEL(TaggedConfigVarChange);

// Body of a stack's variable update, the changes in the order given.
#define TOLV_FIELDS_TaggedConfigVarChanges(F) F(List<TaggedConfigVarChange>, Changes, "changes")
TOLV_MODEL(TaggedConfigVarChanges);

// A deployment of a stack as the server reports it.
#define TOLV_FIELDS_DeploymentHeader(F)         \
  F(bool, Complete, "complete")                 \
  F(Opt<DateTime>, CompleteAt, "completeAt")    \
  F(DateTime, CreatedAt, "createdAt")           \
  F(std::string, ID, "id")                      \
  F(bool, Last, "last")                         \
  F(Opt<int64_t>, LogLineCount, "logLineCount") \
  F(std::string, StackID, "stackId")            \
  F(std::string, Status, "status")              \
  F(std::string, StatusDetail, "statusDetail")  \
  F(bool, Uploaded, "uploaded")                 \
  F(int32_t, Version, "version")
TOLV_MODEL(DeploymentHeader);

// Body of a deployment's creation: the client-made identifier, the Base64
// MD5 of the source bundle and the stack; all three required.
#define TOLV_FIELDS_NewDeployment(F)                    \
  F(Opt<std::string>, ID, "id", Required)               \
  F(Opt<std::string>, SourceMD5, "sourceMD5", Required) \
  F(Opt<std::string>, StackID, "stackId", Required)
TOLV_MODEL(NewDeployment);

// Reply of a deployment's creation: where to upload the source.
#define TOLV_FIELDS_EmptyDeployment(F) F(std::string, SourceUploadURL, "sourceUploadURL")
TOLV_MODEL(EmptyDeployment);

// Body of a deployment's update, sent once the upload succeeded.
#define TOLV_FIELDS_DeploymentChanges(F) F(Opt<bool>, Uploaded, "uploaded", Required)
TOLV_MODEL(DeploymentChanges);

// Body of a build-log ticket request.
#define TOLV_FIELDS_NewLogsReadTicket(F) F(bool, Download, "download")
TOLV_MODEL(NewLogsReadTicket);

// Where to read a build log.
#define TOLV_FIELDS_LogsReadTicket(F) F(std::string, FetchURL, "fetchUrl")
TOLV_MODEL(LogsReadTicket);

// One line of an environment's log stream.
#define TOLV_FIELDS_LogEntry(F)                    \
  F(std::string, Container, "container")           \
  F(std::string, DatacenterName, "datacenterName") \
  F(std::string, Log, "log")                       \
  F(std::string, Service, "service")               \
  F(std::string, Stack, "stack")                   \
  F(std::string, Stream, "stream")
TOLV_MODEL(LogEntry);

// The texts of a LogEntry as one JSON text holds them, for a follower that
// prints each record and keeps none.
struct LogEntryView {
  std::string_view Container, DatacenterName, Log, Service, Stack, Stream;
};

// Reads text as LogEntry::FromJSON does. The views point into text where
// it holds the texts as they are (a plain object of unescaped strings),
// else into scratch, which the text was read into; they hold while both
// do. On failure out is unchanged.
errors::Error ReadLogEntry(std::string_view text, LogEntry& scratch, LogEntryView& out);

}  // namespace ostrel::models
