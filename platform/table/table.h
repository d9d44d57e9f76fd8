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
#include <vector>

#include "platform/errors/error.h"
#include "platform/io/io.h"

namespace table {

class Table {
 public:
  // Without a header the table has rows only.
  void SetHeader(std::vector<std::string> header);
  void Append(std::vector<std::string> row);

  // Widths count characters; colour codes in cells take no room. A cell
  // holding line ends spreads over several lines of its row.
  std::string Render() const;
  // Writes the whole table with one call.
  errors::Error Render(io::Writer& out) const;

 private:
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
};

// The width a cell text takes on a terminal: code points, less ESC "[" ... "m" sequences.
size_t DisplayWidth(const std::string& text);

}  // namespace table
