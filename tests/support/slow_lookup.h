// A test program that calls LookupPending gets a getaddrinfo of its own:
// names ending in ".slow.invalid" take 3 s to look up and then fail, as
// with a dead name server; every other name is looked up as usual.
#pragma once

#include <chrono>
#include <string>

namespace testsupport {

// True while the slow lookup of name is still running.
bool LookupPending(const std::string& name);
// Waits, up to bound, for the slow lookup of name to be running: on a busy
// machine the thread that runs it may start late. True once it runs.
bool AwaitLookupPending(const std::string& name,
                        std::chrono::milliseconds bound = std::chrono::seconds(2));

}  // namespace testsupport
