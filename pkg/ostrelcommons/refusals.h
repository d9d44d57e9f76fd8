// The refusals a manager expects of an operation (a conflict, an invalid
// parameter) reach the user as the server's message, escaped for the one
// line it is shown on.
#pragma once

#include "platform/errors/error.h"
#include "platform/strconv/escape.h"

namespace ostrelcommons {

// A plain error holding the message of the first Expected reply that err
// is exactly; any other error unchanged.
template <class... Expected>
errors::Error ServerMessage(const errors::Error& err) {
  errors::Error out = err;
  (void)((err.Is<Expected>()
              ? (out = errors::New(strconv::EscapeLine(err.As<Expected>()->Payload.Message)), true)
              : false) ||
         ...);
  return out;
}

}  // namespace ostrelcommons
