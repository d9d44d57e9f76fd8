/*
 * Turns a stream of terminal output into a grid of styled cells. Feed passes each byte through a
 * small state machine: characters go to Put, and finished control sequences go to Csi, which moves
 * the cursor, erases, or hands style changes to Sgr. Put stamps each cell with the pen that Sgr
 * last set. Cursor, pen and half-read sequences persist between calls, so the stream may be cut at
 * any byte. The text methods only read the grid.
 */
#include "tests/pty/screen.h"

#include <algorithm>
#include <cstdlib>

namespace pty {

Screen::Screen(int cols, int rows) : cols_(cols), rows_(rows) {
  cells_.assign(static_cast<size_t>(rows_), std::vector<Cell>(static_cast<size_t>(cols_)));
}

// Rows are cut or added at the bottom and columns at the right, without reflowing lines. The
// cursor is pulled back inside because Put indexes the grid unchecked; both sizes must be at least
// 1, or it would land on -1.
void Screen::Resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  cells_.resize(static_cast<size_t>(rows_));
  for (auto& r : cells_) r.resize(static_cast<size_t>(cols_));
  row_ = std::min(row_, rows_ - 1);
  col_ = std::min(col_, cols_ - 1);
  pending_wrap_ = false;
}

// Moves down without touching the column. On the last row the top row is dropped and a blank one
// added, so the grid keeps rows_ rows and the cursor stays where it is.
void Screen::LineFeed() {
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  cells_.erase(cells_.begin());
  cells_.emplace_back(static_cast<size_t>(cols_));
}

void Screen::Put(const std::string& ch) {
  // The wrap waits for the next character. After ten characters in a ten-column row the cursor
  // rests on column 9, so a following "\r\n" goes down one row; wrapping at once would make it
  // two.
  if (pending_wrap_) {
    col_ = 0;
    LineFeed();
    pending_wrap_ = false;
  }
  cells_[static_cast<size_t>(row_)][static_cast<size_t>(col_)] = Cell{ch, pen_};
  if (col_ + 1 < cols_) {
    ++col_;
  } else {
    pending_wrap_ = true;
  }
}

// The added ";" closes the last number, so "1;31" gives {1, 31}. An empty field gives -1, which
// keeps "left out" apart from a written 0; an empty sequence therefore gives {-1}.
std::vector<int> Screen::Params() const {
  std::vector<int> out;
  std::string cur;
  for (char c : seq_ + ";") {
    if (c == ';') {
      out.push_back(cur.empty() ? -1 : std::atoi(cur.c_str()));
      cur.clear();
    } else if (c >= '0' && c <= '9') {
      cur += c;
    }
  }
  return out;
}

// Clears columns from `from` up to but not including `to`, clamped to the row. The cells lose
// their style as well as their character.
void Screen::EraseInLine(int from, int to) {
  auto& r = cells_[static_cast<size_t>(row_)];
  for (int c = std::max(0, from); c < std::min(to, cols_); ++c) r[static_cast<size_t>(c)] = Cell{};
}

void Screen::Csi(char final) {
  if (!seq_.empty() && seq_[0] == '?') {
    if (seq_ == "?25" && final == 'l') cursor_visible_ = false;
    if (seq_ == "?25" && final == 'h') cursor_visible_ = true;
    return;
  }
  auto p = Params();
  // A missing, empty or zero parameter takes the default, so "\x1b[A" and "\x1b[0A" both move up
  // one row.
  auto arg = [&](size_t i, int def) { return i < p.size() && p[i] > 0 ? p[i] : def; };
  int n = arg(0, 1);
  pending_wrap_ = false;
  switch (final) {
    case 'A':
      row_ = std::max(0, row_ - n);
      break;
    case 'B':
      row_ = std::min(rows_ - 1, row_ + n);
      break;
    case 'C':
      col_ = std::min(cols_ - 1, col_ + n);
      break;
    case 'D':
      col_ = std::max(0, col_ - n);
      break;
    case 'G':
      col_ = std::clamp(n - 1, 0, cols_ - 1);
      break;
    case 'H':
    case 'f':
      // Positions count from 1 on the wire and from 0 here: "2;3" becomes row 1, column 2.
      row_ = std::clamp(arg(0, 1) - 1, 0, rows_ - 1);
      col_ = std::clamp(arg(1, 1) - 1, 0, cols_ - 1);
      break;
    case 'K': {
      // Zero is a real mode here, so arg() is not used; a left-out parameter (-1) becomes 0. Mode
      // 1 includes the cursor's own cell, hence col_ + 1.
      int mode = p.empty() || p[0] < 0 ? 0 : p[0];
      if (mode == 0) EraseInLine(col_, cols_);
      if (mode == 1) EraseInLine(0, col_ + 1);
      if (mode == 2) EraseInLine(0, cols_);
      break;
    }
    case 'J': {
      int mode = p.empty() || p[0] < 0 ? 0 : p[0];
      if (mode == 0) {
        EraseInLine(col_, cols_);
        for (int r = row_ + 1; r < rows_; ++r) {
          for (auto& c : cells_[static_cast<size_t>(r)]) c = Cell{};
        }
      } else if (mode == 1) {
        EraseInLine(0, col_ + 1);
        for (int r = 0; r < row_; ++r) {
          for (auto& c : cells_[static_cast<size_t>(r)]) c = Cell{};
        }
      } else {
        for (auto& r : cells_) {
          for (auto& c : r) c = Cell{};
        }
      }
      break;
    }
    case 'm':
      Sgr();
      break;
    default:
      break;  // anything else
  }
}

void Screen::Feed(std::string_view bytes) {
  for (char ch : bytes) {
    auto u = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::kEscape:
        if (ch == '[') {
          state_ = State::kCsi;
          seq_.clear();
        } else if (ch == ']') {
          state_ = State::kOsc;
        } else {
          state_ = State::kText;  // a two-byte sequence: skipped
        }
        continue;
      case State::kCsi:
        // A byte in this range ends the sequence and names the operation; anything before it is
        // gathered in seq_ for Params.
        if (u >= 0x40 && u <= 0x7e) {
          Csi(ch);
          state_ = State::kText;
        } else {
          seq_ += ch;
        }
        continue;
      case State::kOsc:
        if (ch == '\a') state_ = State::kText;
        if (ch == 0x1b) state_ = State::kOscEscape;
        continue;
      case State::kOscEscape:
        state_ = State::kText;  // ESC \ ends it
        continue;
      case State::kText:
        break;
    }
    // The lead byte set how many bytes follow, two after 0xe2 for example. Put runs once, on the
    // last of them, so the whole character fills one cell.
    if (utf8_left_ > 0) {
      utf8_ += ch;
      if (--utf8_left_ == 0) Put(utf8_);
      continue;
    }
    if (u == 0x1b) {
      state_ = State::kEscape;
    } else if (ch == '\r') {
      col_ = 0;
      pending_wrap_ = false;
    } else if (ch == '\n') {
      LineFeed();
      pending_wrap_ = false;
    } else if (ch == '\b') {
      if (col_ > 0) --col_;
      pending_wrap_ = false;
    } else if (ch == '\t') {
      // Tab stops lie every eight columns: column 3 goes to 8, and column 8 to 16. The cells
      // passed over keep their content.
      col_ = std::min(cols_ - 1, (col_ / 8 + 1) * 8);
    } else if (u < 0x20 || u == 0x7f) {
      // bell and other controls show nothing
    } else if (u >= 0xc0) {
      utf8_ = std::string(1, ch);
      utf8_left_ = u >= 0xf0 ? 3 : u >= 0xe0 ? 2 : 1;
    } else {
      Put(std::string(1, ch));
    }
  }
}

std::string Screen::Row(int row) const {
  std::string s;
  for (const auto& c : cells_[static_cast<size_t>(row)]) s += c.ch.empty() ? " " : c.ch;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Screen::Pen::Codes() const {
  std::string s;
  auto add = [&s](const std::string& code) { s += (s.empty() ? "" : ";") + code; };
  if (bold) add("1");
  if (faint) add("2");
  if (italic) add("3");
  if (underline) add("4");
  if (!fg.empty()) add(fg);
  if (!bg.empty()) add(bg);
  return s;
}

void Screen::Sgr() {
  auto p = Params();
  for (size_t i = 0; i < p.size(); ++i) {
    // An empty parameter counts as 0, so a bare "\x1b[m" resets the pen.
    const int c = p[i] < 0 ? 0 : p[i];
    if (c == 0) {
      pen_ = Pen{};
    } else if (c == 1) {
      pen_.bold = true;
    } else if (c == 2) {
      pen_.faint = true;
    } else if (c == 3) {
      pen_.italic = true;
    } else if (c == 4) {
      pen_.underline = true;
    } else if (c == 22) {
      pen_.bold = pen_.faint = false;
    } else if (c == 23) {
      pen_.italic = false;
    } else if (c == 24) {
      pen_.underline = false;
    } else if ((c >= 30 && c <= 37) || (c >= 90 && c <= 97)) {
      pen_.fg = std::to_string(c);
    } else if (c == 39) {
      pen_.fg.clear();
    } else if ((c >= 40 && c <= 47) || (c >= 100 && c <= 107)) {
      pen_.bg = std::to_string(c);
    } else if (c == 49) {
      pen_.bg.clear();
    } else if ((c == 38 || c == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      (c == 38 ? pen_.fg : pen_.bg) = std::to_string(c) + ";5;" + std::to_string(p[i + 2]);
      // Skips the 5 and the colour number, which would otherwise be read as codes of their own.
      i += 2;
    }
  }
}

std::string Screen::StyledRow(int row) const {
  const auto& cells = cells_[static_cast<size_t>(row)];
  // Only cells that were never written or were erased, and have no style, are trimmed; a written
  // space stays, unlike in Row.
  size_t end = cells.size();
  while (end > 0 && cells[end - 1].ch.empty() && cells[end - 1].pen == Pen{}) --end;
  std::string s;
  Pen pen;
  for (size_t i = 0; i < end; ++i) {
    if (!(cells[i].pen == pen)) {
      pen = cells[i].pen;
      s += "{" + pen.Codes() + "}";
    }
    s += cells[i].ch.empty() ? " " : cells[i].ch;
  }
  if (!(pen == Pen{})) s += "{}";
  return s;
}

std::string Screen::StyledText() const {
  // On an empty screen this ends at -1, so the loop below adds nothing and the result is "".
  int last = rows_ - 1;
  while (last >= 0 && StyledRow(last).empty()) --last;
  std::string s;
  for (int r = 0; r <= last; ++r) {
    if (r > 0) s += '\n';
    s += StyledRow(r);
  }
  return s;
}

std::string Screen::Text() const {
  int last = rows_ - 1;
  while (last >= 0 && Row(last).empty()) --last;
  std::string s;
  for (int r = 0; r <= last; ++r) {
    if (r > 0) s += '\n';
    s += Row(r);
  }
  return s;
}

}  // namespace pty
