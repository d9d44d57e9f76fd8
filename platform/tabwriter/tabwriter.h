// Aligned columns from tab-separated text. Cells end at a tab; the text
// after a line's last tab is not part of a column. A column block is a run
// of consecutive lines that have a cell in that column; each block is as
// wide as its widest cell plus the padding. Text is held until Flush.
#pragma once

#include <string>
#include <string_view>

#include "platform/io/io.h"

namespace tabwriter {

class Writer : public io::Writer {
 public:
  // Widths are counted in characters (UTF-8 code points).
  explicit Writer(io::Writer& out, int min_width = 0, int padding = 2, char pad_char = ' ')
      : out_(out), min_width_(min_width), padding_(padding), pad_char_(pad_char) {}

  errors::Error Write(std::string_view data) override;
  // Writes the aligned text in one call and starts afresh.
  errors::Error Flush();

 private:
  io::Writer& out_;
  int min_width_, padding_;
  char pad_char_;
  std::string buf_;
};

// The aligned form of text, as Flush would write it.
std::string Align(std::string_view text, int min_width = 0, int padding = 2, char pad_char = ' ');

}  // namespace tabwriter
