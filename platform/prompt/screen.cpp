/*
 * Builds each redraw as one string: go up to the top of the old block, erase from there down,
 * write the lines, place the cursor. The way up depends on the cursor row the previous frame left
 * behind; Finish clears that state, so the next block starts where the cursor is.
 */
#include "platform/prompt/screen.h"

#include <fmt/core.h>

#include "platform/color/color.h"
#include "platform/term/term.h"

namespace prompt {

size_t Screen::Width() const {
  if (fd_ >= 0) {
    auto size = term::GetSize(fd_);
    if (size.ok() && size->width > 0) return static_cast<size_t>(size->width);
  }
  return 80;
}

std::string Screen::Frame(const std::vector<std::string>& lines, std::optional<Cursor> cursor) {
  const size_t width = Width();
  std::string s;
  if (drawn_) {
    s += '\r';
    if (cursor_row_ > 0) s += fmt::format("\x1b[{}A", cursor_row_);
  }
  s += "\x1b[J";
  std::vector<size_t> first_row;  // the block row each line starts on
  size_t rows = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) s += "\r\n";
    s += lines[i];
    first_row.push_back(rows);
    size_t w = color::VisibleWidth(lines[i]);
    // Rounds up to count wrapped rows: 81 columns at width 80 take (81 + 79) / 80 = 2.
    rows += w == 0 ? 1 : (w + width - 1) / width;
  }
  size_t last_row = rows == 0 ? 0 : rows - 1;
  cursor_row_ = last_row;
  if (cursor && cursor->line < lines.size()) {
    size_t line_rows = (cursor->line + 1 < lines.size() ? first_row[cursor->line + 1] : rows) -
                       first_row[cursor->line];
    size_t row = first_row[cursor->line] + std::min(cursor->column / width, line_rows - 1);
    // A cursor just behind a full row stays on its last cell: column 80 at width 80 becomes 79.
    size_t col = cursor->column / width < line_rows ? cursor->column % width : width - 1;
    if (last_row > row) s += fmt::format("\x1b[{}A", last_row - row);
    s += '\r';
    if (col > 0) s += fmt::format("\x1b[{}C", col);
    cursor_row_ = row;
  }
  drawn_ = true;
  return s;
}

void Screen::Draw(const std::vector<std::string>& lines, std::optional<Cursor> cursor) {
  (void)out_.Write(Frame(lines, cursor));
}

void Screen::Finish(const std::vector<std::string>& lines) {
  (void)out_.Write(Frame(lines, std::nullopt) + "\r\n");
  drawn_ = false;
  cursor_row_ = 0;
}

}  // namespace prompt
