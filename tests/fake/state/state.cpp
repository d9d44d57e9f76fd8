#include "tests/fake/state/state.h"

namespace fake {

PlatformState::PlatformState(StateOptions options) : options_(options) {}
PlatformState::~PlatformState() = default;

Reply PlatformState::Handle(const APICall& call) {
  return Reply::Json(501, "{\"code\":501,\"message\":\"not kept yet: " + call.operation + "\"}");
}

}  // namespace fake
