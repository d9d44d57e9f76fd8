// What a compression back-end gives the parallel writer: a compressor for
// each worker thread and the CRC-32 of a block. The writer itself (queues,
// order, header and trailer) is shared by every back-end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace gzip::block {

class Compressor {
 public:
  virtual ~Compressor() = default;
  // Replaces out with the raw deflate data of one block (out's capacity
  // is its size: it is kept until written). dict holds the
  // 32 KiB before the block when UsesDictionary(). A block that is not the
  // last ends on a byte boundary without the final-block bit, so the next
  // block's data simply follows; the last one ends the stream. False when
  // the back-end fails.
  virtual bool Compress(std::string_view dict, std::string_view data, bool last,
                        std::string& out) = 0;
};

// The level a stream's blocks are deflated at, chosen by the back-end
// from what the caller asks for and the first bytes of the stream.
int StreamLevel(int level, std::string_view start);
// Null when the back-end cannot be set up at that level.
std::unique_ptr<Compressor> NewCompressor(int level, size_t block_size);
// Whether blocks are primed with the window before them.
bool UsesDictionary();
// The block size when the options leave it to the back-end.
size_t DefaultBlockSize();
uint32_t Crc32(std::string_view data);

}  // namespace gzip::block
