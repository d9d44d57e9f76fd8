/*
 * Draws text cells as a bordered grid. SetHeader and Append turn each cell into its display string
 * on the way in, so the stored rows need no more escaping. Render then makes two passes over them:
 * the first finds the widest line of each column, the second pads each line to that width. Nothing
 * is measured before Render, so the header and the rows may be set in either order.
 */
#include "platform/table/table.h"

#include <algorithm>
#include <cctype>

#include "platform/color/color.h"
#include "platform/strconv/escape.h"
#include "platform/utf8/utf8.h"

namespace table {
namespace {

// Gives one piece more than there are line feeds, so an empty cell still counts as one empty line.
std::vector<std::string> SplitLines(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t nl = s.find('\n', start);
    if (nl == std::string::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
}

// The length of the colour code ESC "[" digits and ";" ... "m" at text[i],
// or 0 when none starts there.
// Capitals for a header, leaving a styled cell's colour codes as they are.
std::string Upper(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (size_t n = color::EscapeLength(text, i)) {
      out.append(text, i, n);
      i += n;
      continue;
    }
    // The cast matters: toupper is undefined for the negative values a signed char gives from 0x80
    // up.
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i++])));
  }
  return out;
}

std::string Shown(const Cell& cell) {
  return cell.styled ? cell.text : strconv::EscapeLine(cell.text);
}

std::vector<std::string> ShownRow(const std::vector<Cell>& row) {
  std::vector<std::string> out;
  out.reserve(row.size());
  for (const Cell& c : row) out.push_back(Shown(c));
  return out;
}

}  // namespace

void Table::SetHeader(std::vector<Cell> header) {
  // Capitals first: the escapes ("\x1b") keep their small letters.
  for (auto& h : header) h.text = Upper(h.text);
  header_ = ShownRow(header);
}

void Table::Append(std::vector<Cell> row) { rows_.push_back(ShownRow(row)); }

std::string Table::Render() const {
  size_t columns = header_.size();
  for (const auto& r : rows_) columns = std::max(columns, r.size());
  // Also the case for rows that hold no cells at all.
  if (columns == 0) return "";
  std::vector<size_t> widths(columns, 0);
  auto measure = [&](const std::vector<std::string>& row) {
    for (size_t c = 0; c < row.size(); ++c) {
      for (const auto& line : SplitLines(row[c]))
        widths[c] = std::max(widths[c], color::VisibleWidth(line));
    }
  };
  measure(header_);
  for (const auto& r : rows_) measure(r);

  std::string rule = "+";
  // Two more than the width, for the blank on each side of the text.
  for (size_t w : widths) rule += std::string(w + 2, '-') + "+";
  rule += "\n";
  auto draw = [&](const std::vector<std::string>& row) {
    std::vector<std::vector<std::string>> cells(columns);
    size_t height = 1;
    for (size_t c = 0; c < columns; ++c) {
      // A row with fewer cells than the widest one is filled up with empty cells, so its right
      // border stays in line.
      cells[c] = c < row.size() ? SplitLines(row[c]) : std::vector<std::string>{""};
      height = std::max(height, cells[c].size());
    }
    std::string out;
    for (size_t l = 0; l < height; ++l) {
      out += "|";
      for (size_t c = 0; c < columns; ++c) {
        std::string text = l < cells[c].size() ? cells[c][l] : "";
        // The unsigned subtraction cannot wrap: measure saw these same lines, so no line is wider
        // than widths[c].
        out += " " + text + std::string(widths[c] - color::VisibleWidth(text), ' ') + " |";
      }
      out += "\n";
    }
    return out;
  };

  std::string out = rule;
  if (!header_.empty()) {
    out += draw(header_);
    out += rule;
  }
  for (const auto& r : rows_) out += draw(r);
  // With a header and no rows the rule under the header closes the table.
  if (header_.empty() || !rows_.empty()) out += rule;
  return out;
}

errors::Error Table::Render(io::Writer& out) const { return out.Write(Render()); }

}  // namespace table
