// Running a step that might hang or fill memory when the fault it guards
// against comes back, so that the test fails instead of stopping.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace testsupport {

// Runs fn in a forked child and returns the text it gives back; nullopt
// when the child did not finish within limit (it is then killed) or died.
// Outside sanitizer builds the child also has only 2 GiB of address space.
// A throw from fn ends the child as a death.
// Use it in tests that run no other threads.
std::optional<std::string> InChild(const std::function<std::string()>& fn,
                                   std::chrono::seconds limit = std::chrono::seconds(10));

// For a forked child (InChild's fn): takes a user id that runs nothing
// else and limits it to `spare` threads beside the child's own, as a
// user's process limit does. False when it cannot (only the administrator
// can).
bool LimitThreads(unsigned spare);

// Makes a named pipe at path; throws std::runtime_error when it cannot.
void MakeFifo(const std::string& path);

// Gives the entry at path (a link itself, not its target) to the user id;
// throws when it cannot (only the administrator can).
void SetOwner(const std::string& path, unsigned uid);
bool IsAdministrator();

// True in a build under AddressSanitizer, whose start reserves terabytes of
// address space: no address-space limit can hold it.
bool Sanitized();

}  // namespace testsupport
