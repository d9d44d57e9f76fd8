// Making a whole raw deflate stream one that goes on, so that another can
// follow it: its final block is found by reading each block's header and
// skipping its codes (nothing is inflated, no window is kept), the
// final-block bit is cleared, and an empty stored block brings the end to
// a byte boundary, as a sync flush would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace gzip::block {

struct FinalBlock {
  uint64_t header;  // the bit where the final block's header starts
  uint64_t end;     // the bit after its end-of-block code
};

// Nullopt unless data holds one whole deflate stream whose data ends in
// its last byte.
std::optional<FinalBlock> FindFinalBlock(std::string_view data);

// Rewrites the stream in the n bytes at s and sets n to its new length;
// s has room for n + 5 bytes. False, with s untouched, when it is not a
// whole stream.
bool Unfinish(unsigned char* s, size_t& n);

}  // namespace gzip::block
