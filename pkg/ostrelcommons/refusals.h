// The refusals a manager expects of an operation (a conflict, an invalid
// parameter) reach the user as the server's message exactly as sent.
#pragma once

#include <string>
#include <utility>

#include "platform/errors/error.h"
#include "platform/errors/result.h"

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

template <class... Expected, class T>
errors::Result<T> ServerMessage(errors::Result<T> r) {
  if (r.ok()) return r;
  return ServerMessage<Expected...>(r.error());
}

// The server's message of a refusal after which the command shows no
// usage: the command tests for this type.
class Refusal final : public errors::ErrorBase {
 public:
  explicit Refusal(std::string message) : message_(std::move(message)) {}
  std::string Text() const override { return message_; }

 private:
  std::string message_;
};

// As ServerMessage, the message held by a Refusal.
template <class... Expected>
errors::Error Refused(const errors::Error& err) {
  errors::Error out = err;
  (void)((err.Is<Expected>()
              ? (out = errors::Error::Make<Refusal>(err.As<Expected>()->Payload.Message), true)
              : false) ||
         ...);
  return out;
}

template <class... Expected, class T>
errors::Result<T> Refused(errors::Result<T> r) {
  if (r.ok()) return r;
  return Refused<Expected...>(r.error());
}

}  // namespace ostrelcommons
