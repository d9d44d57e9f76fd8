/*
 * Puts a getaddrinfo in front of the system's so that a test can act while a lookup is stuck. A
 * matching name stays in a shared set for as long as its lookup sleeps, and the two query
 * functions read that set from other threads; the rest goes to the next definition, found once
 * through dlsym.
 */
#include "tests/support/slow_lookup.h"

#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

namespace testsupport {
namespace {

std::mutex slow_mu;
std::set<std::string> slow_pending;  // names still being looked up

}  // namespace

bool LookupPending(const std::string& name) {
  std::lock_guard lock(slow_mu);
  return slow_pending.count(name) > 0;
}

bool AwaitLookupPending(const std::string& name, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!LookupPending(name)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace testsupport

// Linked in only with LookupPending, which lives in this object: it then
// stands before the C library's.
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
  using Fn = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (node != nullptr && std::string_view(node).ends_with(".slow.invalid")) {
    {
      std::lock_guard lock(testsupport::slow_mu);
      testsupport::slow_pending.insert(node);
    }
    // The lock is already released here: held through the sleep, it would block LookupPending
    // until the name was gone again.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::lock_guard lock(testsupport::slow_mu);
    testsupport::slow_pending.erase(node);
    return EAI_NONAME;
  }
  return real(node, service, hints, res);
}
