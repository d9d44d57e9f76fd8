#include "streams/largest_allocation_test.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace testing_alloc {
namespace {

std::atomic<size_t> largest{0};

}  // namespace

void Reset() { largest = 0; }
size_t Largest() { return largest; }

void Note(size_t n) {
  size_t seen = largest.load();
  while (n > seen && !largest.compare_exchange_weak(seen, n)) {
  }
}

}  // namespace testing_alloc

void* operator new(size_t n) {
  testing_alloc::Note(n);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
