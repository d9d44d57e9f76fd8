#include <cstdlib>
#include <string>
#include <string_view>

namespace buildsettings {

// getenv is portable enough here; this file is never part of a release.
std::string Resolve(std::string_view name, std::string_view built_in) {
  std::string var = "TOLV_TESTING_" + std::string(name);
  if (const char* v = std::getenv(var.c_str())) return v;
  return std::string(built_in);
}

bool IsTestingBuild() { return true; }

}  // namespace buildsettings
