#include "platform/prng/prng.h"

#include <cassert>
#include <mutex>
#include <random>

namespace prng {
namespace {

std::mutex mu;
std::mt19937_64& Gen() {
  static std::mt19937_64 gen(1);
  return gen;
}

}  // namespace

void Seed(uint64_t seed) {
  std::lock_guard lock(mu);
  Gen().seed(seed);
}

uint64_t Uniform(uint64_t n) {
  assert(n > 0);
  std::lock_guard lock(mu);
  // Rejection sampling: draws in the incomplete top range are thrown away.
  const uint64_t limit = UINT64_MAX - (UINT64_MAX % n + 1) % n;
  for (;;) {
    uint64_t v = Gen()();
    if (v <= limit) return v % n;
  }
}

}  // namespace prng
