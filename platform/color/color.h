// SGR colour and style codes, and a writer that writes them only when colour
// is on. With colour off no escape code is ever written.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/io/io.h"

namespace color {

// SGR numbers.
enum Code : int {
  kReset = 0,
  kBold = 1,
  kFaint = 2,
  kItalic = 3,
  kUnderline = 4,
  kRed = 31,
  kGreen = 32,
  kYellow = 33,
  kBlue = 34,
  kMagenta = 35,
  kCyan = 36,
  kGrey = 37,
  kBrightYellow = 93,
  kBrightBlue = 94,
};

// ESC "[" n "m".
std::string Sgr(int code);
// ESC "[38;5;" n "m": a foreground of the 256-colour palette.
std::string Fg256(int n);
// The codes, the text, then reset; the text alone when enabled is false.
std::string Paint(std::string_view text, std::initializer_list<int> codes, bool enabled = true);
std::string Paint256(std::string_view text, int fg, bool enabled = true);

// The length of the escape sequence at text[i] (ESC "[" parameters and a
// final byte, or ESC and one character), or 0 when none starts there.
size_t EscapeLength(std::string_view text, size_t i);
// Columns a text takes on a terminal: its characters, with escape
// sequences and other control characters left out (a byte that is not
// UTF-8 takes one column; East Asian wide characters two, combining marks
// none).
size_t VisibleWidth(std::string_view text);

// Writes codes only when enabled; text always passes unchanged.
class Writer : public io::Writer {
 public:
  Writer(io::Writer& out, bool enabled) : out_(out), enabled_(enabled) {}
  errors::Error Write(std::string_view data) override { return out_.Write(data); }
  // Writes the codes (nothing when colour is off).
  errors::Error Set(std::initializer_list<int> codes);
  errors::Error Set256(int fg);
  errors::Error Reset() { return Set({kReset}); }
  bool enabled() const { return enabled_; }

 private:
  io::Writer& out_;
  bool enabled_;
};

}  // namespace color
