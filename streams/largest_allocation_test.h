// For tests: the largest single allocation through operator new since the
// last Reset, to show that a refused length is refused before its buffer
// is made. The replacement operators live in their own file so that the
// compiler does not pair them with inlined library code.
#pragma once

#include <cstddef>

namespace testing_alloc {

void Reset();
void Note(size_t n);
size_t Largest();

}  // namespace testing_alloc
