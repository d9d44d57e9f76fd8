/*
 * Lines up tab-separated cells by padding them. Align cuts the text into lines and cells, and
 * Format then works through the columns by recursion, one level a column, with WriteLines putting
 * out lines once the widths that apply to them are known. A column's width depends on lines still
 * to come, which is why Writer only gathers text and leaves the work to Flush.
 */
#include "platform/tabwriter/tabwriter.h"

#include <vector>

#include "platform/utf8/utf8.h"

namespace tabwriter {
namespace {

struct Formatter {
  std::vector<std::vector<std::string>> lines;  // cells of each line
  bool trailing_newline = false;
  int min_width, padding;
  char pad_char;
  // A stack: the widths of the columns to the left that hold for the block being laid out. Its
  // size is also the index of the next column.
  std::vector<size_t> widths;
  std::string out;

  void WriteLines(size_t line0, size_t line1) {
    for (size_t i = line0; i < line1; ++i) {
      const auto& cells = lines[i];
      for (size_t j = 0; j < cells.size(); ++j) {
        out += cells[j];
        // Cells beyond the known widths, such as the text after the last tab, are written without
        // padding.
        if (j < widths.size()) {
          size_t w = utf8::RuneCount(cells[j]);
          if (w < widths[j]) out.append(widths[j] - w, pad_char);
        }
      }
      if (i + 1 < lines.size() || trailing_newline) out += '\n';
    }
  }

  // Lays out the columns from widths.size() on for lines [line0, line1).
  void Format(size_t line0, size_t line1) {
    const size_t column = widths.size();
    for (size_t cur = line0; cur < line1; ++cur) {
      // The last cell of a line belongs to no column: "a\tb" has two cells but only column 0.
      if (column + 1 >= lines[cur].size()) continue;
      // A block of lines that have a cell in this column starts here.
      WriteLines(line0, cur);
      line0 = cur;
      size_t width = static_cast<size_t>(min_width);
      for (; cur < line1; ++cur) {
        if (column + 1 >= lines[cur].size()) break;
        // The padding is part of the width: "a" over "ccc" with padding 2 gives max(1 + 2, 3 + 2)
        // = 5. The minimum width is compared with this sum.
        width = std::max(width, utf8::RuneCount(lines[cur][column]) + static_cast<size_t>(padding));
      }
      widths.push_back(width);
      // The inner call also writes the lines of the block, so they must not be written again here.
      Format(line0, cur);
      widths.pop_back();
      // Line cur, if there is one, lacks this column. The loop may step past it, since line0 keeps
      // it for the next WriteLines.
      line0 = cur;
      if (cur == line1) break;
    }
    WriteLines(line0, line1);
  }
};

}  // namespace

std::string Align(std::string_view text, int min_width, int padding, char pad_char) {
  Formatter f{{}, false, min_width, padding, pad_char, {}, {}};
  if (text.empty()) return "";
  f.trailing_newline = text.back() == '\n';
  // Taken off so that the split does not end in an extra empty line; WriteLines puts it back.
  if (f.trailing_newline) text.remove_suffix(1);
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
    std::vector<std::string> cells;
    size_t cs = 0;
    for (;;) {
      size_t tab = line.find('\t', cs);
      if (tab == std::string_view::npos) {
        cells.emplace_back(line.substr(cs));
        break;
      }
      cells.emplace_back(line.substr(cs, tab - cs));
      cs = tab + 1;
    }
    f.lines.push_back(std::move(cells));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  f.Format(0, f.lines.size());
  return f.out;
}

errors::Error Writer::Write(std::string_view data) {
  buf_.append(data);
  return {};
}

errors::Error Writer::Flush() {
  std::string text = Align(buf_, min_width_, padding_, pad_char_);
  // Cleared before the write, so text whose write fails is not sent again by the next Flush.
  buf_.clear();
  if (text.empty()) return {};
  return out_.Write(text);
}

}  // namespace tabwriter
