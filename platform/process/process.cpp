#include "platform/process/process.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "platform/iostreams/iostreams.h"
#include "platform/secrets/secrets.h"
#include "platform/strconv/escape.h"

namespace process {

[[noreturn]] void QuickExit(int code);  // operating-system back-ends
void WriteStandardError(std::string_view text);
void ArmFailDeadline();

namespace {
std::atomic<iostreams::IOStreams*> streams{nullptr};
std::atomic<void (*)()> fail_step{nullptr};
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

void SetFailStep(void (*step)()) { fail_step.store(step); }

void Fail(std::string_view why) {
  static std::atomic<std::thread::id> failing{};
  const std::thread::id none{}, self = std::this_thread::get_id();
  std::thread::id expected = none;
  if (!failing.compare_exchange_strong(expected, self)) {
    // A failure inside the failure's own steps ends at once.
    if (expected == self) QuickExit(1);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  // The steps take locks that the failed thread may hold: they get a
  // bounded time.
  ArmFailDeadline();
  if (auto* step = fail_step.load()) step();
  if (auto* ios = streams.load()) ios->FlushUnlessBusy();
  try {
    std::string text(why);
    secrets::MaskIn(text);
    WriteStandardError("Error: " + strconv::EscapeControls(text) + "\n");
  } catch (...) {
    WriteStandardError("Error: out of memory\n");
  }
  // As Exit, never between the two renames of a replacement; a failure
  // under one holds its lock, so the wait is bounded too.
  for (int i = 0; i < 200 && !ReplacementMutex().try_lock(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  QuickExit(1);
}

namespace {
[[noreturn]] void OnTerminate() {
  std::exception_ptr e = std::current_exception();
  if (!e) Fail("unexpected failure");
  try {
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    Fail("out of memory");
  } catch (const std::exception& x) {
    std::string why = "unexpected failure";
    try {
      why += ": ";
      why += x.what();
    } catch (...) {
    }
    Fail(why);
  } catch (...) {
  }
  Fail("unexpected failure");
}
}  // namespace

void FailOnUncaughtExceptions() { std::set_terminate(OnTerminate); }

ReplacementGuard::ReplacementGuard() { ReplacementMutex().lock(); }
ReplacementGuard::~ReplacementGuard() { ReplacementMutex().unlock(); }

}  // namespace process
