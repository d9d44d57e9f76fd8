#include <string>
#include <string_view>

#include "platform/os/os.h"

namespace buildsettings {

// Through os: on Windows only the system's environment holds a variable
// set to "", and an empty value replaces the built-in one too.
std::string Resolve(std::string_view name, std::string_view built_in) {
  std::string var = "TOLV_TESTING_" + std::string(name);
  if (auto v = os::LookupEnv(var)) return *v;
  return std::string(built_in);
}

bool IsTestingBuild() { return true; }

}  // namespace buildsettings
