// Validators for the prompt kit's text prompts. Each error's text is the
// caller's message unchanged.
#pragma once

#include <string>

#include "platform/prompt/prompt.h"

namespace commonflags {

// Each typed character of a password prompt is shown as this.
inline constexpr char PasswordMask = '*';

// Refuses input that is empty once blanks (spaces only) are cut from its ends.
prompt::Validator NewNonEmptyRequired(std::string message);
// NewNonEmptyRequired, then the input must hold "@"; nothing else is checked.
prompt::Validator NewRequiredEmail(std::string message);
// The input must be exactly the expected text.
prompt::Validator NewExpectedInput(std::string expected, std::string message);

}  // namespace commonflags
