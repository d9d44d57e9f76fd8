/*
 * Lets the user choose one item, by typed lines or by keys. Run turns away an empty list, compiles
 * the templates and picks the way by whether standard input is a terminal. Line mode prints all
 * rows once and asks until an answer matches. Key mode loops over drawing a frame and reading a
 * key, with the cursor and the top of the window as its only changing state. A choice in either
 * mode ends with the selected template and the item's index.
 */
#include <fmt/core.h>

#include <algorithm>
#include <charconv>

#include "platform/io/io.h"
#include "platform/prompt/keys.h"
#include "platform/prompt/prompt.h"
#include "platform/prompt/screen.h"
#include "platform/prompt/session.h"
#include "platform/strconv/quote.h"

namespace prompt {

std::vector<texttemplate::Value> Select::Texts(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

namespace {

using internal::Compile;
using internal::Renderer;
using texttemplate::Record;
using texttemplate::Template;
using texttemplate::Value;

struct SelectParts {
  Template label, active, inactive, selected, details, help;
};

// All six templates are compiled before anything is printed, so one that does not parse stops the
// run even if the current mode would never draw it.
errors::Result<SelectParts> CompileSelect(const Select& s) {
  const SelectTemplates& t = s.templates;
  auto label = Compile(t.label, IconTemplate(kIconQuestion) + " {{ . | bold }}:", "label");
  if (!label.ok()) return label.error();
  auto active = Compile(t.active, IconTemplate(kIconSelect) + " {{ . | underline }}", "active");
  if (!active.ok()) return active.error();
  auto inactive = Compile(t.inactive, "  {{ . }}", "inactive");
  if (!inactive.ok()) return inactive.error();
  // This template sees the item as ".", so the label has to be part of the template text. Quoting
  // makes it a string literal; pasted in bare, a label with braces or quotes would be parsed as
  // template code.
  auto selected = Compile(
      t.selected,
      IconTemplate(kIconSuccess) + " {{ " + texttemplate::Quote(s.label) + " }}: {{ . | faint }}",
      "selected");
  if (!selected.ok()) return selected.error();
  auto details = Compile(t.details, "", "details");
  if (!details.ok()) return details.error();
  auto help =
      Compile(t.help,
              "{{ \"Use the arrow keys to move, Enter to choose\" | faint }}{{ if .Paged }} "
              "{{ print \"(\" .First \"-\" .Last \" of \" .Count \")\" | faint }}{{ end }}",
              "help");
  if (!help.ok()) return help.error();
  return SelectParts{std::move(*label),    std::move(*active),  std::move(*inactive),
                     std::move(*selected), std::move(*details), std::move(*help)};
}

// Removes spaces and tabs at both ends, so the default inactive row "  prod" is listed and matched
// as "prod".
std::string TrimBlanks(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// Screen counts rows per entry, so a newline inside one would upset its cursor moves. "a\nb"
// becomes two entries, and a newline at the end adds an empty one.
void AppendLines(std::vector<std::string>& lines, const std::string& text) {
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) return;
    start = nl + 1;
  }
}

// A row marked as under the cursor or not: the select icon before it, or
// blanks. Where every row begins with the icon already, the others lose it.
std::string Marked(const std::string& row, bool active) {
  const std::string pointer = std::string(kIconSelect.glyph) + " ";
  const std::string blanks(pointer.size(), ' ');
  // The blanks are as wide as the pointer, so the texts stay in one column: "> Go" away from the
  // cursor becomes "  Go".
  if (row.starts_with(pointer)) return active ? row : blanks + row.substr(pointer.size());
  return (active ? pointer : blanks) + row;
}

// Holds references to the Select and the streams, so both must outlive it. It needs at least one
// item: the clamps to n_ - 1 have no valid range otherwise.
class SelectList {
 public:
  SelectList(const Select& s, iostreams::IOStreams& io, SelectParts parts)
      : s_(s),
        io_(io),
        parts_(std::move(parts)),
        render_(io.OutColor()),
        n_(static_cast<int>(s.items.size())),
        size_(s.size > 0 ? s.size : kDefaultPageSize) {}

  errors::Result<int> Lines() {
    auto label = render_(parts_.label, Value(s_.label));
    if (!label.ok()) return label.error();
    std::string list = *label + "\n";
    for (int i = 0; i < n_; ++i) {
      auto row = render_(parts_.inactive, s_.items[static_cast<size_t>(i)]);
      if (!row.ok()) return row.error();
      list += fmt::format("{:>3}) {}\n", i + 1, TrimBlanks(*row));
    }
    io_.Print(list);
    const std::string ask =
        fmt::format("{} Choose 1-{}: ", PaintIcon(kIconQuestion, render_.color()), n_);
    for (;;) {
      io_.Print(ask);
      auto line = io_.In().ReadLine();
      if (!line.ok()) {
        // Ends the line on which the question is still open.
        io_.Print("\n");
        if (io::IsEof(line.error())) return ErrEof();
        return line.error();
      }
      // Input that does not come from a terminal is not echoed, so the answer is written out here
      // to keep the output readable.
      io_.Print(*line + "\n");
      auto index = Match(TrimBlanks(*line));
      if (!index.ok()) return index.error();
      if (*index < 0) {
        io_.Printf("{} {} is not one of the choices\n", PaintIcon(kIconFailure, render_.color()),
                   strconv::Quote(*line));
        continue;
      }
      auto done = render_(parts_.selected, s_.items[static_cast<size_t>(*index)]);
      if (!done.ok()) return done.error();
      io_.Print(*done + "\n");
      return *index;
    }
  }

  errors::Result<int> Terminal() {
    auto session = internal::TerminalSession::Start(io_, /*hide_cursor=*/true);
    if (!session.ok()) return session.error();
    Screen screen((*session)->Out(), io_.OutFd());
    KeyReader keys(io_.In(), io_.InFd());
    cursor_ = std::clamp(s_.cursor_pos, 0, n_ - 1);
    // The starting item heads the window unless that would leave empty rows below. With 12 items
    // and a page of 5, a start at 3 gives top 0, at 6 gives 6, and at 11 gives 7.
    top_ = cursor_ < size_ ? 0 : std::min(cursor_, std::max(0, n_ - size_));
    for (;;) {
      auto frame = Frame();
      if (!frame.ok()) return frame.error();
      screen.Draw(*frame);
      auto key = keys.Next();
      if (!key.ok()) {
        // Frame puts the label first, so leaving without a choice keeps that line and erases the
        // list. Ctrl-C and the end of input do the same.
        screen.Finish({(*frame)[0]});
        return key.error();
      }
      const bool rune = key->kind == KeyKind::kRune;
      const std::string& t = key->text;
      if (key->kind == KeyKind::kInterrupt) {
        screen.Finish({(*frame)[0]});
        return ErrInterrupt();
      } else if (key->kind == KeyKind::kEof) {
        screen.Finish({(*frame)[0]});
        return ErrEof();
      } else if (key->kind == KeyKind::kEnter) {
        auto done = render_(parts_.selected, s_.items[static_cast<size_t>(cursor_)]);
        if (!done.ok()) return done.error();
        screen.Finish({*done});
        return cursor_;
      } else if (key->kind == KeyKind::kUp || (rune && t == "k")) {
        MoveTo(cursor_ - 1);
      } else if (key->kind == KeyKind::kDown || (rune && t == "j")) {
        MoveTo(cursor_ + 1);
      } else if (key->kind == KeyKind::kRight || key->kind == KeyKind::kPageDown ||
                 (rune && t == "l")) {
        Page(+1);
      } else if (key->kind == KeyKind::kLeft || key->kind == KeyKind::kPageUp ||
                 (rune && t == "h")) {
        Page(-1);
      } else if (key->kind == KeyKind::kHome) {
        MoveTo(0);
      } else if (key->kind == KeyKind::kEnd) {
        MoveTo(n_ - 1);
      }
    }
  }

 private:
  // The item a typed answer names: its number, else its text; -1 for none.
  errors::Result<int> Match(const std::string& answer) const {
    int number = 0;
    auto r = std::from_chars(answer.data(), answer.data() + answer.size(), number);
    // Counts as a number only if all of the answer was read and it lies in range; "2nd", or 7 in a
    // list of two, is tried as a text instead. An item whose text is itself a number in range
    // loses to the position.
    if (r.ec == std::errc() && r.ptr == answer.data() + answer.size() && number >= 1 &&
        number <= n_) {
      return number - 1;
    }
    for (int i = 0; i < n_; ++i) {
      const Value& item = s_.items[static_cast<size_t>(i)];
      std::string text;
      if (item.record() != nullptr) {
        // Rendered without colour whatever the output uses, since colour codes in the row would
        // keep a typed answer from matching.
        auto row = parts_.inactive.Execute(item, {.color = false});
        if (!row.ok()) return row.error();
        text = TrimBlanks(*row);
      } else {
        text = item.Text();
      }
      // An empty answer names nothing, even if a row is empty. Among equal texts the first wins.
      if (!answer.empty() && text == answer) return i;
    }
    return -1;
  }

  // Scrolls no further than needed to keep the cursor in the window: with a page of 5 and top 0,
  // moving to index 5 gives top 1.
  void MoveTo(int i) {
    cursor_ = std::clamp(i, 0, n_ - 1);
    if (cursor_ < top_) top_ = cursor_;
    if (cursor_ >= top_ + size_) top_ = cursor_ - size_ + 1;
  }

  void Page(int direction) {
    const int last_top = std::max(0, n_ - size_);
    // The window and the cursor move by a page but stop separately: with 12 items and a page of 5,
    // top 5 and cursor 5 become top 7 and cursor 10.
    top_ = std::clamp(top_ + direction * size_, 0, last_top);
    cursor_ = std::clamp(cursor_ + direction * size_, 0, n_ - 1);
    MoveTo(cursor_);
  }

  errors::Result<std::vector<std::string>> Frame() const {
    std::vector<std::string> lines;
    auto label = render_(parts_.label, Value(s_.label));
    if (!label.ok()) return label.error();
    lines.push_back(*label);
    const int last = std::min(n_, top_ + size_);
    if (!s_.hide_help) {
      Record paging;
      // last is an exclusive index and so equals the 1-based position of the last row: top 3 with
      // a page of 3 shows 4-6.
      paging.Set("Paged", n_ > size_).Set("First", top_ + 1).Set("Last", last).Set("Count", n_);
      auto help = render_(parts_.help, Value(std::move(paging)));
      if (!help.ok()) return help.error();
      if (!help->empty()) lines.push_back(*help);
    }
    // Decided once per frame from the item under the cursor and applied to each row, so that they
    // stay aligned.
    auto mark = NeedsMark();
    if (!mark.ok()) return mark.error();
    for (int i = top_; i < last; ++i) {
      const Template& t = i == cursor_ ? parts_.active : parts_.inactive;
      auto row = render_(t, s_.items[static_cast<size_t>(i)]);
      if (!row.ok()) return row.error();
      lines.push_back(*mark ? Marked(*row, i == cursor_) : *row);
    }
    auto details = render_(parts_.details, s_.items[static_cast<size_t>(cursor_)]);
    if (!details.ok()) return details.error();
    if (!details->empty()) AppendLines(lines, *details);
    return lines;
  }

  // True when the row under the cursor would read as it does under no
  // cursor: templates that tell it only by colour, with no colour shown.
  errors::Result<bool> NeedsMark() const {
    if (render_.color()) return false;
    const Value& item = s_.items[static_cast<size_t>(cursor_)];
    auto active = render_(parts_.active, item);
    if (!active.ok()) return active.error();
    auto inactive = render_(parts_.inactive, item);
    if (!inactive.ok()) return inactive.error();
    // The default rows "> Go" and "  Go" differ and need no mark; two equal texts would hide the
    // cursor.
    return *active == *inactive;
  }

  const Select& s_;
  iostreams::IOStreams& io_;
  SelectParts parts_;
  Renderer render_;
  const int n_;
  const int size_;
  int cursor_ = 0;
  // Index of the first item shown. While keys are handled, top_ <= cursor_ < top_ + size_ holds.
  int top_ = 0;
};

}  // namespace

errors::Result<int> Select::Run(iostreams::IOStreams& io) const {
  if (items.empty()) return errors::Error::Make<NoItemsError>(label);
  auto parts = CompileSelect(*this);
  if (!parts.ok()) return parts.error();
  SelectList list(*this, io, std::move(*parts));
  if (!io.InIsTerminal()) return list.Lines();
  return list.Terminal();
}

}  // namespace prompt
