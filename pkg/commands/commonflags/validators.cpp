/*
 * Makes validators as closures that own their texts, so they outlive the strings passed in; an
 * empty error means accepted.
 */
#include "pkg/commands/commonflags/validators.h"

namespace commonflags {

prompt::Validator NewNonEmptyRequired(std::string message) {
  return [message = std::move(message)](std::string_view input) -> errors::Error {
    // npos means no character other than a space was found, which covers empty input too.
    if (input.find_first_not_of(' ') == std::string_view::npos) return errors::New(message);
    return {};
  };
}

prompt::Validator NewRequiredEmail(std::string message) {
  // Captures are set up in order: non_empty copies message before the next one moves it away.
  return [non_empty = NewNonEmptyRequired(message),
          message = std::move(message)](std::string_view input) -> errors::Error {
    if (auto err = non_empty(input)) return err;
    if (input.find('@') == std::string_view::npos) return errors::New(message);
    return {};
  };
}

prompt::Validator NewExpectedInput(std::string expected, std::string message) {
  return [expected = std::move(expected),
          message = std::move(message)](std::string_view input) -> errors::Error {
    if (input != expected) return errors::New(message);
    return {};
  };
}

}  // namespace commonflags
