/*
 * Marks both steps of the daily check and returns a handler holding the writer's address, so the
 * writer must outlive that handler.
 */
#include "pkg/selfupgrades/schedule.h"

namespace selfupgrades {

AwaitHandler MarkedScheduler::AsyncSchedule(const context::Context& ctx) {
  (void)markers_.Write("[testing] upgrade check scheduled\n");
  AwaitHandler inner = inner_->AsyncSchedule(ctx);
  io::Writer* markers = &markers_;
  return [markers, inner](const context::Context& c) {
    (void)markers->Write("[testing] upgrade check awaited\n");
    return inner(c);
  };
}

}  // namespace selfupgrades
