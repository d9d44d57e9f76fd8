/*
 * Starts no check: the handler reports success at once, and marker lines are written only when a
 * writer was given.
 */
#include "pkg/selfupgrades/schedule.h"

namespace selfupgrades {

AwaitHandler NoUpgrades::AsyncSchedule(const context::Context&) {
  if (markers_ != nullptr) (void)markers_->Write("[testing] upgrade check scheduled\n");
  io::Writer* markers = markers_;
  return [markers](const context::Context&) {
    if (markers != nullptr) (void)markers->Write("[testing] upgrade check awaited\n");
    return errors::Error();
  };
}

}  // namespace selfupgrades
