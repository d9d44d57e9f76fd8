// The process-wide pseudo-random generator, seeded once at start. Not for
// secrets: keys and identifiers use the operating system's random bytes.
#pragma once

#include <cstdint>

namespace prng {

void Seed(uint64_t seed);
// A uniform integer in [0, n), without modulo bias. n must be > 0.
uint64_t Uniform(uint64_t n);

}  // namespace prng
