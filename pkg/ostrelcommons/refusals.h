// The refusals a manager expects of an operation (a conflict, an invalid
// parameter) reach the user as the server's message exactly as sent.
#pragma once

#include "platform/errors/error.h"

namespace ostrelcommons {

// A plain error holding the message of the first Expected reply that err
// is exactly; any other error unchanged.
template <class... Expected>
errors::Error ServerMessage(const errors::Error& err) {
  errors::Error out = err;
  (void)((err.Is<Expected>() ? (out = errors::New(err.As<Expected>()->Payload.Message), true)
                             : false) ||
         ...);
  return out;
}

}  // namespace ostrelcommons
