// The one way the process ends, and the arguments it was started with.
#pragma once

#include <string>
#include <vector>

namespace iostreams {
class IOStreams;
}

namespace process {

// The program's arguments after its name, as UTF-8: main's argv where the
// system passes bytes; on Windows the wide command line, split as the
// system splits it (CommandLineToArgvW; argv there is in the ANSI code page).
std::vector<std::string> Arguments(int argc, char** argv);

// The streams Exit flushes; set once at start.
void SetStreams(iostreams::IOStreams* ios);
// The streams set by SetStreams, or nullptr.
iostreams::IOStreams* Streams();

// Flushes the streams, waits while the executable is being replaced, and
// ends the process with code at once: destructors and other threads (which
// may still be blocked in a read) are not waited for.
[[noreturn]] void Exit(int code);

// True where another file can be renamed over the running executable's
// (POSIX); on Windows the running image must be moved aside first.
bool RunningExecutableReplaceable();

// Held while the running executable is being replaced, so the process never
// ends between the two renames of a replacement.
class ReplacementGuard {
 public:
  ReplacementGuard();
  ~ReplacementGuard();
  ReplacementGuard(const ReplacementGuard&) = delete;
  ReplacementGuard& operator=(const ReplacementGuard&) = delete;
};

}  // namespace process
