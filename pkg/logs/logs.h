// Log following: the live log stream of the current environment printed on
// standard output, one line per record, from a start time and optionally
// for one deployment only. The `logs` command, the deploy road and the
// deployment view follow through it.
//
// A follow runs beside the caller's thread, which waits: a reader task
// takes the stream's frames apart, a thread under it reads the body ahead,
// and the printer's workers turn records into lines (printer.h), which go
// out in stream order. Cancelling the context closes the stream's body,
// which unblocks the reading; every one of these threads has ended before
// StreamUI returns.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel/models/datetime.h"
#include "ostrel/models/environments.h"
#include "platform/context/context.h"
#include "platform/errors/result.h"

namespace logs {

using ostrel::models::DateTime;

// The time that lies the duration text ("1m", "1h30m", "-5m") before now,
// in the local zone; a negative duration lies ahead. "unable to parse
// since duration '<text>': <reason>" for a text that is no duration.
errors::Result<DateTime> SinceToTime(std::string_view since);

// What the commands and the deployment roads call; tests put a fake in its
// place.
class Manager {
 public:
  virtual ~Manager() = default;

  // Follows the current environment's log stream from start_at (the moment
  // of the call when absent), only the records of deployment_id when given.
  // Returns once the server ended the stream (no error), a read or a record
  // failed (that error), or ctx was cancelled (no error).
  virtual errors::Error StreamUI(const context::Context& ctx, std::optional<DateTime> start_at,
                                 std::optional<std::string> deployment_id) = 0;
  // The same for the given environment (the one a deploy or a deployment
  // view resolved): nothing is asked and the workspace file is not read.
  virtual errors::Error StreamEnvironmentUI(const context::Context& ctx,
                                            const ostrel::models::EnvironmentHeader& environment,
                                            std::optional<DateTime> start_at,
                                            std::optional<std::string> deployment_id) {
    (void)environment;
    return StreamUI(ctx, start_at, std::move(deployment_id));
  }
};

}  // namespace logs
