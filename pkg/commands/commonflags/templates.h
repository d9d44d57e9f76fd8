// Template texts of the prompt kit shared by the prompts and pickers. The
// label is put into the text as it is.
#pragma once

#include <string>
#include <string_view>

namespace commonflags {

// After a text prompt: the success icon in green, a blank, the label, ": ".
std::string SuccessTemplate(std::string_view label);
// After a choice: the success icon in green, the label, ": " and the chosen
// item in faint.
std::string SelectedTemplate(std::string_view label);
// As SelectedTemplate, with the item's property in faint instead of the
// item. The property is a member path such as ".Description"; a bare
// name ("Description") gets its "." put in front.
std::string SelectedWithPropertyNameTemplate(std::string_view label, std::string_view property);

}  // namespace commonflags
