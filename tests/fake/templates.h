// The quickstart templates of the local platform: a small Node and a small
// Go starter, zipped in memory at start and served the way the code-hosting
// site lays them out: <base>/<name>/archive/master.zip, every entry under
// <name>-master/.
#pragma once

#include <map>
#include <string>

#include "tests/fake/server.h"

namespace fake {

// The starters' files by template name: relative path to content.
const std::map<std::string, std::map<std::string, std::string>>& QuickstartFiles();

// The zip archive of one starter; empty for an unknown name.
std::string QuickstartArchive(const std::string& name);

// Serves every starter's archive below prefix on server and returns the
// archive base to give the program (TOLV_TESTING_QUICKSTART_ROOT).
std::string ServeQuickstarts(Server& server, const std::string& prefix = "/quickstarts");

}  // namespace fake
