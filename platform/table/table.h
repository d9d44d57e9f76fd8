// Tables drawn with "+" at corners and junctions, "-" for horizontal and
// "|" for vertical lines, one blank on each side of a cell, a rule under
// the header row (in capitals) and none between rows:
//
//   +------+-------+
//   | NAME | LINK  |
//   +------+-------+
//   | ops  | a:b   |
//   +------+-------+
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/errors/error.h"
#include "platform/io/io.h"

namespace table {

// The text of one cell. A plain cell may hold outside text and shows with
// its control characters escaped for one line (strconv::EscapeLine), line
// feeds and tabs too. A styled cell is text the program built with its own colour codes
// and is shown as it is; whoever built it escaped the outside text in it.
struct Cell {
  Cell(std::string s) : text(std::move(s)) {}  // NOLINT: plain cells are the rule
  Cell(const char* s) : text(s) {}             // NOLINT
  static Cell Styled(std::string s) {
    Cell c(std::move(s));
    c.styled = true;
    return c;
  }
  std::string text;
  bool styled = false;
};

class Table {
 public:
  // Without a header the table has rows only.
  void SetHeader(std::vector<Cell> header);
  void Append(std::vector<Cell> row);

  // Widths count terminal columns (color::VisibleWidth); colour codes in
  // cells take no room. A styled cell holding line ends spreads over
  // several lines of its row.
  std::string Render() const;
  // Writes the whole table with one call.
  errors::Error Render(io::Writer& out) const;

 private:
  // Cells as they are drawn, escaped where plain.
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace table
