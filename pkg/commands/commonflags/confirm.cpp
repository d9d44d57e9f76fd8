/*
 * Asks a yes/no question through the prompt kit and turns a refusal, an interrupt or the end of
 * input into a wrapped error. Both public functions share Confirm and differ in wording and colour
 * template.
 */
#include "pkg/commands/commonflags/confirm.h"

#include <fmt/core.h>

#include "platform/prompt/prompt.h"
#include "platform/strconv/escape.h"

namespace commonflags {

namespace {

errors::Error Confirm(iostreams::IOStreams& io, std::string_view label,
                      std::string confirm_template) {
  // The label may name what the action touches, a server's or a file's name.
  prompt::Prompt p{.label = strconv::EscapeControls(label),
                   .is_confirm = true,
                   .templates = {.confirm = std::move(confirm_template)}};
  auto answer = p.Run(io);
  if (answer.ok()) return {};
  const errors::Error& err = answer.error();
  // The message appears twice, since Wrap adds the cause after the new text: an interrupt gives
  // "confirmation failed ^C\n: ^C".
  return errors::Wrap(err, fmt::format("confirmation failed {}\n", err.message()));
}

}  // namespace

errors::Error ConfirmDestructiveAction(iostreams::IOStreams& io, std::string_view action) {
  // Here [yn] is part of the label, so it is red too; the cautious form puts it in the template
  // after the coloured part.
  return Confirm(io, fmt::format("Are you sure you want to {} [yn]", action), "{{ . | red}}");
}

errors::Error ConfirmCautiousAction(iostreams::IOStreams& io, std::string_view question) {
  return Confirm(io, question, "{{ . | yellow}} [yn]");
}

}  // namespace commonflags
