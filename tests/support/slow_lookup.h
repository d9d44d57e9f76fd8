// A test program that calls LookupPending gets a getaddrinfo of its own:
// names ending in ".slow.invalid" take 3 s to look up and then fail, as
// with a dead name server; every other name is looked up as usual.
#pragma once

#include <string>

namespace testsupport {

// True while the slow lookup of name is still running.
bool LookupPending(const std::string& name);

}  // namespace testsupport
