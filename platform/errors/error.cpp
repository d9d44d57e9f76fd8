/*
 * Builds simple, wrapped and caused errors behind shared Error handles; a wrapper's text is put
 * together on request by recursing through its causes.
 */
#include "platform/errors/error.h"

namespace errors {

std::string WrappedError::Text() const { return phrase_ + ": " + cause_.message(); }

Error CausedError::Cause() const { return cause_; }

Error WithCause(std::string text, Error cause) {
  return Error::Make<CausedError>(std::move(text), std::move(cause));
}

Error New(std::string text) { return Error::Make<SimpleError>(std::move(text)); }

Error Wrap(Error cause, std::string phrase) {
  // Without this, wrapping a success would produce an error.
  if (!cause) return Error();
  return Error::Make<WrappedError>(std::move(phrase), std::move(cause));
}

}  // namespace errors
