// A streaming writer of POSIX pax tar archives: ustar headers, with an
// extended header in front of an entry only when a field does not fit
// (long or non-ASCII names, large sizes, times before 1970 or far ahead).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/error.h"
#include "platform/io/io.h"

namespace tar {

enum class Type : char {
  kRegular = '0',
  kSymlink = '2',
  kCharDevice = '3',
  kBlockDevice = '4',
  kDirectory = '5',
  kFifo = '6',
};

// File-type bits of the mode field.
inline constexpr uint32_t kModeRegular = 0100000, kModeDirectory = 040000, kModeSymlink = 0120000,
                          kModeCharDevice = 020000, kModeBlockDevice = 060000, kModeFifo = 010000,
                          kModeSocket = 0140000;

struct Header {
  std::string name;      // '/'-separated; a directory's ends in '/'
  std::string linkname;  // a symbolic link's target
  Type type = Type::kRegular;
  uint32_t mode = 0;  // type bits and permission bits
  int64_t size = 0;   // content bytes (regular files only)
  int64_t mtime = 0;  // whole seconds
  int64_t uid = 0, gid = 0;
  std::string uname, gname;
  uint32_t devmajor = 0, devminor = 0;
};

class Writer {
 public:
  explicit Writer(io::Writer& out) : out_(out) {}
  // Content read by ReadContent goes straight into out's buffer.
  explicit Writer(io::BufferWriter& out) : out_(out), lender_(&out) {}

  // Starts an entry; the previous one must have all its content.
  errors::Error WriteHeader(const Header& h);
  // Content of the current entry, at most Remaining() bytes in all.
  errors::Error Write(std::string_view data);
  // Reads the current entry's content from r until the entry has all of
  // it, or r ends or fails: then read_error is Eof() or r's error. What is
  // returned is the archive's own error.
  errors::Error ReadContent(io::Reader& r, errors::Error& read_error);
  int64_t Remaining() const { return remaining_; }
  // Completes the current entry's content with zero bytes.
  errors::Error FillRemaining();
  // The end of the archive (two zero blocks). The entry must be complete.
  errors::Error Close();

 private:
  errors::Error FinishEntry();
  errors::Error Emit(std::string_view data);

  io::Writer& out_;
  io::BufferWriter* lender_ = nullptr;
  int64_t remaining_ = 0;
  int64_t pad_ = 0;  // zero bytes that complete the last block of content
  bool closed_ = false;
  errors::Error err_;
};

// The ustar header block (512 bytes) for h, plus the pax extended header
// in front of it when one is needed.
std::string EncodeHeader(const Header& h);

}  // namespace tar
