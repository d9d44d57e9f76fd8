// The terminal prompt and selection kit: text prompts (with a default,
// live validation, masking and a yes/no mode) and selection lists (with
// paging), drawn through templates on standard output and answered on
// standard input.
//
// With a terminal on standard input the kit switches it to raw mode, reads
// keys and redraws in place; the mode is restored on every way out. Without
// one it works line by line: one answer per line, a selection by its number
// or its text. Either way it reads through the process's shared buffered
// input, so whatever was typed after the answer stays there for the next
// read.
//
// Every template sees the colour decision of standard output. Template
// texts are checked when Run starts: one that does not parse is an error.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/error.h"
#include "platform/errors/result.h"
#include "platform/iostreams/iostreams.h"
#include "platform/template/value.h"

namespace prompt {

// ---- errors ------------------------------------------------------------------

// A yes/no prompt answered with anything but y or Y. Its text is empty.
class AbortError : public errors::ErrorBase {
 public:
  std::string Text() const override { return ""; }
};
// Ctrl-C.
class InterruptError : public errors::ErrorBase {
 public:
  std::string Text() const override { return "^C"; }
};
// Ctrl-D, or the end of input.
class EofError : public errors::ErrorBase {
 public:
  std::string Text() const override { return "^D"; }
};
// A selection list without items, which nobody could ever confirm.
class NoItemsError : public errors::ErrorBase {
 public:
  explicit NoItemsError(std::string label) : label_(std::move(label)) {}
  std::string Text() const override { return label_ + ": nothing to choose from"; }

 private:
  std::string label_;
};

errors::Error ErrAbort();
errors::Error ErrInterrupt();
errors::Error ErrEof();

// ---- icons -------------------------------------------------------------------

// An icon: its glyph and the template function that colours it.
struct Icon {
  std::string_view glyph;
  std::string_view style;
};
inline constexpr Icon kIconSuccess{"v", "green"};
inline constexpr Icon kIconSelect{">", "bold"};
inline constexpr Icon kIconQuestion{"?", "blue"};
inline constexpr Icon kIconWarning{"!", "yellow"};
inline constexpr Icon kIconFailure{"x", "red"};

// The icon as a template action, such as {{ "v" | green }}.
std::string IconTemplate(Icon icon);
// The icon in its colour (the glyph alone with colour off).
std::string PaintIcon(Icon icon, bool color);

// ---- text prompts --------------------------------------------------------------

// Returns no error when the typed text is acceptable; otherwise its message
// is shown under the prompt.
using Validator = std::function<errors::Error(std::string_view input)>;

// Templates of a text prompt; an empty one takes the kit's default. All but
// validation_error see the label as "."; validation_error sees the
// validator's message.
struct PromptTemplates {
  std::string prompt{};            // before anything was typed
  std::string valid{};             // while the input is acceptable
  std::string invalid{};           // while it is not
  std::string validation_error{};  // the line under an unacceptable input
  std::string success{};           // the line left after the answer
  std::string confirm{};           // the prompt of the yes/no mode
};

struct Prompt {
  std::string label{};
  // Filled in at the start; an empty line answers it in line mode.
  std::string default_value{};
  Validator validate{};  // none: everything is accepted
  // Shown for each typed character instead of it; 0 shows the text.
  char mask = 0;
  // Yes/no mode: y or Y confirms (no error, the text is dropped), any other
  // answer returns ErrAbort().
  bool is_confirm = false;
  PromptTemplates templates{};

  // The accepted text, or ErrInterrupt(), ErrEof(), ErrAbort() (yes/no
  // mode), a template error or a read error.
  errors::Result<std::string> Run(iostreams::IOStreams& io) const;
};

// ---- selection lists -----------------------------------------------------------

inline constexpr int kDefaultPageSize = 5;

// Templates of a selection list; an empty one takes the kit's default.
// label sees the label; help sees a record with Paged (more items than one
// page), First and Last (the 1-based positions shown) and Count; the others
// see the item.
struct SelectTemplates {
  std::string label{};
  std::string active{};    // the item under the cursor
  std::string inactive{};  // every other item shown
  std::string selected{};  // the line left after the choice
  std::string details{};   // under the list, for the item under the cursor
  std::string help{};
};

struct Select {
  std::string label{};
  // Texts or records (see texttemplate::Record).
  std::vector<texttemplate::Value> items{};
  SelectTemplates templates{};
  int cursor_pos = 0;           // the item under the cursor at the start
  int size = kDefaultPageSize;  // items shown at once
  bool hide_help = false;

  // Items from texts.
  static std::vector<texttemplate::Value> Texts(const std::vector<std::string>& texts);

  // The index of the chosen item, or ErrInterrupt(), ErrEof(), a
  // NoItemsError for an empty list (at once), a template error or a read
  // error. Keys: up/down or k/j move, left/right or page up/down turn a
  // page, home/end, Enter chooses.
  errors::Result<int> Run(iostreams::IOStreams& io) const;
};

}  // namespace prompt
