// The one way the process ends, and the arguments it was started with.
#pragma once

#include <string>
#include <string_view>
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

// Ends the process from any thread, as Exit does, with "Error: <why>" on
// standard error (masked and escaped, as every error line) and code 1: for
// a failure nothing is left to answer, such as an exception nobody caught.
// The step set by SetFailStep runs first, to put the terminal back. Runs
// no destructor; a second failure meanwhile waits for the first's end.
[[noreturn]] void Fail(std::string_view why);
// The step Fail runs first; the terminal's guards set it.
void SetFailStep(void (*step)());
// An exception nobody catches, on any thread, ends the process through
// Fail instead of an abort: "out of memory" for std::bad_alloc, else
// "unexpected failure" and the exception's text. Set once at start.
void FailOnUncaughtExceptions();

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
