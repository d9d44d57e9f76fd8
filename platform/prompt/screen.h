// Draws a block of lines on a terminal and redraws it in place.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io/io.h"

namespace prompt {

class Screen {
 public:
  // fd is the output terminal, for its width; -1 assumes 80 columns.
  Screen(io::Writer& out, int fd) : out_(out), fd_(fd) {}

  struct Cursor {
    size_t line;    // index into the lines
    size_t column;  // visible column in that line
  };
  // Replaces the block drawn last with lines (one write); the cursor rests
  // at the given place, else at the end of the last line.
  void Draw(const std::vector<std::string>& lines, std::optional<Cursor> cursor = std::nullopt);
  // Draws the block a last time and moves below it; the next Draw starts a
  // new block.
  void Finish(const std::vector<std::string>& lines);
  // Writes text as it is, outside any block.
  void Raw(std::string_view text) { (void)out_.Write(text); }

 private:
  std::string Frame(const std::vector<std::string>& lines, std::optional<Cursor> cursor);
  size_t Width() const;

  io::Writer& out_;
  int fd_;
  bool drawn_ = false;
  size_t cursor_row_ = 0;  // rows from the top of the block to the cursor
};

}  // namespace prompt
