// Yes/no confirmations of the prompt kit before an action.
#pragma once

#include <string_view>

#include "platform/errors/error.h"
#include "platform/iostreams/iostreams.h"

namespace commonflags {

// Asks, in red, "Are you sure you want to <action> [yn]". No error when the
// answer is y or Y; otherwise the kit's error wrapped as
// "confirmation failed <error>\n: <error>".
errors::Error ConfirmDestructiveAction(iostreams::IOStreams& io, std::string_view action);

// Asks the question in yellow followed by " [yn]"; answers and errors as
// for ConfirmDestructiveAction.
errors::Error ConfirmCautiousAction(iostreams::IOStreams& io, std::string_view question);

}  // namespace commonflags
