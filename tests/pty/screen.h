// A small terminal screen for tests: feeds on what a program writes and
// shows the text a user would see. It knows text, carriage return, line
// feed, backspace, tab, line wrapping and scrolling, the cursor movements
// (CSI A B C D G H f), erasing (CSI J K) and the cursor's visibility
// (CSI ?25 h/l), and the colours and styles of SGR (CSI m) each cell was
// written with; other sequences are skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pty {

class Screen {
 public:
  explicit Screen(int cols = 80, int rows = 24);

  void Feed(std::string_view bytes);
  // A new width and height; what fits stays.
  void Resize(int cols, int rows);

  // Every row without its trailing blanks, joined by "\n", without the
  // empty rows at the bottom.
  std::string Text() const;
  // One row without its trailing blanks.
  std::string Row(int row) const;
  // As Text, with the look of the cells: where it changes along a row,
  // "{" and the SGR codes in a fixed order ("1;4;34", say) and "}"; "{}"
  // where it comes back to none. Every row starts with none.
  std::string StyledText() const;
  std::string StyledRow(int row) const;
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }
  bool cursor_visible() const { return cursor_visible_; }

 private:
  // The look of a cell, as SGR codes in a fixed order ("" for none).
  struct Pen {
    bool bold = false, faint = false, italic = false, underline = false;
    std::string fg, bg;  // "31", "38;5;246", ...
    std::string Codes() const;
    bool operator==(const Pen&) const = default;
  };
  struct Cell {
    std::string ch;  // "" is a blank cell
    Pen pen;
  };

  void Put(const std::string& ch);
  void Sgr();
  void LineFeed();
  void Csi(char final);
  void EraseInLine(int from, int to);
  std::vector<int> Params() const;

  int cols_, rows_;
  std::vector<std::vector<Cell>> cells_;
  Pen pen_;
  int row_ = 0, col_ = 0;
  bool pending_wrap_ = false;
  bool cursor_visible_ = true;

  enum class State { kText, kEscape, kCsi, kOsc, kOscEscape } state_ = State::kText;
  std::string seq_;   // parameters of the sequence being read
  std::string utf8_;  // bytes of a character being read
  int utf8_left_ = 0;
};

}  // namespace pty
