/*
 * Resolve ignores the setting's name, so nothing can override the built-in value.
 */
#include <string>
#include <string_view>

namespace buildsettings {

std::string Resolve(std::string_view, std::string_view built_in) { return std::string(built_in); }

bool IsTestingBuild() { return false; }

}  // namespace buildsettings
