// A buffered reader over another reader. The process shares one over
// standard input, so a prompt's typed-ahead bytes are not lost to a
// following line read.
#pragma once

#include <mutex>
#include <string>

#include "platform/io/io.h"

namespace io {

class BufferedReader : public Reader {
 public:
  // How much one fill reads from the source at most.
  static constexpr size_t kSize = 4096;

  explicit BufferedReader(Reader& src) : src_(src) {}

  // Hands out buffered bytes first, then reads the source once.
  errors::Result<size_t> Read(char* buf, size_t n) override;
  // One byte; Eof() at the end.
  errors::Result<char> ReadByte();
  // Up to and excluding the next "\n" (a "\r" before it is dropped). A last
  // line without a line end is returned as it is; Eof() when nothing is left.
  errors::Result<std::string> ReadLine();
  // Bytes already read from the source and not yet handed out.
  size_t Buffered() const;

 private:
  errors::Error Fill();  // requires mu_

  Reader& src_;
  mutable std::mutex mu_;
  std::string buf_;
  size_t pos_ = 0;
};

}  // namespace io
