// The Windows console as a terminal: keys read as the bytes a VT terminal
// sends for them, and drawing that works whether or not the console
// interprets escape sequences itself. Shared by the standard streams and
// the terminal modes (platform/term).
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/io/io.h"

namespace iostreams::console {

// What a VT terminal sends for a console input event, in UTF-16 (a
// character beyond the basic plane comes as one half per event): the
// character typed, Backspace as DEL, the movement and function keys as
// their escape sequences. Empty for key releases, bare modifiers and
// events that are no keys. A console that translates keys itself (virtual-
// terminal input) hands out characters only, which pass as they are.
std::wstring KeyText(const INPUT_RECORD& event);

// Console input read as key events, given out as UTF-8 bytes (see
// KeyText), the two halves of a surrogate pair joined. Nothing is cooked:
// Enter is "\r", Ctrl-C, Ctrl-D and Ctrl-Z are bytes like any other.
class KeyEventReader : public io::Reader {
 public:
  explicit KeyEventReader(HANDLE h) : h_(h) {}
  errors::Result<size_t> Read(char* buf, size_t n) override;

  // Adds the text of one event to what the next reads give.
  void Take(const INPUT_RECORD& event);
  // True when bytes of events already read wait to be given out.
  bool Pending() const { return pos_ < pending_.size(); }

 private:
  HANDLE h_;
  std::string pending_;
  size_t pos_ = 0;
  wchar_t high_ = 0;  // the first half of a pair, waiting for the second
};

// Asks the console to interpret escape sequences written to h; false when
// it will not.
bool EnableSequences(HANDLE h);

// True when the console behind h acts on escape sequences rather than
// showing them. A console may accept the mode and still put the codes on
// the screen as characters; one look at where a harmless code leaves the
// cursor tells, and the look is undone. Asked once for each handle.
bool InterpretsSequences(HANDLE h);

// The length of s without a UTF-8 sequence cut short at its end.
size_t WholeSequences(std::string_view s);

// How much of text goes in the first of several console writes of at most
// max units: all of it when it fits; else up to the last escape code that
// begins within max units (which might be cut short), else up to the last
// line end, else max units less the first half of a pair cut from its
// second.
size_t FirstPart(std::wstring_view text, size_t max);

// The look the SGR codes (ESC "[" parameters "m") give the text after
// them, as far as a console's text attributes can show it. A colour is an
// index of the 16 (0-7 as in 30-37, 8-15 their bright forms), -1 the
// console's own.
struct Pen {
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool faint = false;
  bool underline = false;
  bool operator==(const Pen&) const = default;
};

// pen after the codes of params, in order: reset (0 or none), bold (1),
// faint (2), underline (4) and their ends (22, 24), the 8 colours and
// their bright forms (30-37, 90-97; 40-47, 100-107 behind), the console's
// own colours (39, 49) and the 256-colour palette (38;5;n, 48;5;n; also
// 38;2;r;g;b), each at the nearest of the 16. What a console cannot show
// (italic) and codes not known are passed over, each with its parts.
Pen ApplySgr(Pen pen, std::string_view params);

// The 16-colour index nearest to colour n of the 256-colour palette.
int Nearest16(int n);

// The console text attributes for pen, where base holds the colours of the
// console's own (the attributes it had when first drawn on). Bold is the
// bright form; faint the dim one, and dark grey for grey or black text.
WORD PenAttributes(const Pen& pen, WORD base);

// True when the screen buffer behind h takes text attributes.
bool SetsAttributes(HANDLE h);

// Draws on a console that does not interpret escape sequences: the cursor
// movements (CSI A B C D G), erasing (CSI J, CSI K) and the cursor's
// visibility (CSI ?25 h/l) are done through the console, colours and
// styles (CSI m) become its text attributes (see ApplySgr), text is
// written as it is, and every other sequence is dropped, never shown. A
// sequence or character cut at the end of one write waits for the next.
// The writers of a process share one pen, as the codes of a terminal do,
// and each write is whole: no other writer's text lands inside it.
class PlainConsoleWriter : public io::Writer {
 public:
  explicit PlainConsoleWriter(HANDLE h);
  errors::Error Write(std::string_view data) override;

 private:
  errors::Error WriteLocked(std::string_view data);
  errors::Error Text(std::string_view text);
  void Sequence(std::string_view params, char final);
  void Colors(std::string_view params);

  HANDLE h_;
  std::string carry_;
};

}  // namespace iostreams::console
