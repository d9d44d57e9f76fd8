#include "platform/process/process.h"

#include <atomic>
#include <mutex>

#include "platform/iostreams/iostreams.h"

namespace process {

[[noreturn]] void QuickExit(int code);  // operating-system back-end

namespace {
std::atomic<iostreams::IOStreams*> streams{nullptr};
std::mutex& ReplacementMutex() {
  static std::mutex mu;
  return mu;
}
}  // namespace

void SetStreams(iostreams::IOStreams* ios) { streams.store(ios); }
iostreams::IOStreams* Streams() { return streams.load(); }

void Exit(int code) {
  if (auto* ios = streams.load()) ios->FlushUnlessBusy();
  // Taken and never released: no replacement can start once exit has begun.
  ReplacementMutex().lock();
  QuickExit(code);
}

ReplacementGuard::ReplacementGuard() { ReplacementMutex().lock(); }
ReplacementGuard::~ReplacementGuard() { ReplacementMutex().unlock(); }

}  // namespace process
