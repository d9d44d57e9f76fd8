/*
 * Expands the TOLV_MODEL_DEFINE macro for the stack, deployment and log records, and reads a log
 * line by one of two routes: views straight into the JSON text where it allows them, otherwise a
 * decode into the caller's scratch record.
 */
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

errors::Error ReadLogEntry(std::string_view text, LogEntry& scratch, LogEntryView& out) {
  std::array<std::string_view, 6> v;
  // The views come in field order.
  static_assert(codec::KeysOf<LogEntry>::kKeys ==
                std::array<std::string_view, 6>{"container", "datacenterName", "log", "service",
                                                "stack", "stream"});
  if (codec::PlainTextViews<LogEntry>(text, v)) {
    // Both the keys asserted above and the members of LogEntryView run in this order, so v[2]
    // lands in Log.
    out = {v[0], v[1], v[2], v[3], v[4], v[5]};
    return {};
  }
  if (auto err = scratch.FromJSON(text)) return err;
  // A reference, not a copy: the views must point into the caller's record, which outlives this
  // call.
  const LogEntry& e = scratch;
  out = {e.Container, e.DatacenterName, e.Log, e.Service, e.Stack, e.Stream};
  return {};
}

}  // namespace ostrel::models
