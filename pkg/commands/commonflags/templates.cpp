/*
 * Builds prompt template texts with fmt, joining an icon, a label and, after a choice, an
 * expression for the chosen item.
 */
#include "pkg/commands/commonflags/templates.h"

#include <fmt/core.h>

#include "platform/prompt/prompt.h"

namespace commonflags {

namespace {
std::string Selected(std::string_view label, std::string_view value) {
  // fmt turns each doubled brace into one, so four are needed for the two the template language
  // reads.
  return fmt::format("{{{{ \"{}\" | green }}}} {}: {{{{ {} | faint }}}}",
                     prompt::kIconSuccess.glyph, label, value);
}
}  // namespace

std::string SuccessTemplate(std::string_view label) {
  return fmt::format("{{{{ \"{}\" | green }}}} {}: ", prompt::kIconSuccess.glyph, label);
}

std::string SelectedTemplate(std::string_view label) { return Selected(label, "."); }

std::string SelectedWithPropertyNameTemplate(std::string_view label, std::string_view property) {
  // Callers pass the path with its dot; a doubled dot would not parse.
  if (!property.empty() && property[0] == '.') return Selected(label, property);
  // Description becomes .Description; an empty property becomes a lone dot, the whole item.
  return Selected(label, fmt::format(".{}", property));
}

}  // namespace commonflags
