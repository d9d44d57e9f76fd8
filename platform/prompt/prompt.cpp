/*
 * Asks for one line of text or a yes/no answer. Run compiles the templates and hands them to a
 * TextPrompt, which reads whole lines when the input is not a terminal and otherwise edits key by
 * key, redrawing before each key. Both ways share the head, the validator and the confirm rule. A
 * declined confirmation, an interrupt and the end of input come back as separate errors.
 */
#include "platform/prompt/prompt.h"

#include <fmt/core.h>

#include "platform/color/color.h"
#include "platform/io/io.h"
#include "platform/prompt/keys.h"
#include "platform/prompt/screen.h"
#include "platform/prompt/session.h"
#include "platform/utf8/utf8.h"

namespace prompt {

errors::Error ErrAbort() { return errors::Error::Make<AbortError>(); }
errors::Error ErrInterrupt() { return errors::Error::Make<InterruptError>(); }
errors::Error ErrEof() { return errors::Error::Make<EofError>(); }

std::string IconTemplate(Icon icon) {
  // fmt turns each doubled brace into one, so four braces leave the two that open or close a
  // template action.
  return fmt::format("{{{{ {} | {} }}}}", texttemplate::Quote(icon.glyph), icon.style);
}

// A template that fails to render yields the bare glyph, so callers have no error to handle.
std::string PaintIcon(Icon icon, bool color) {
  auto out = texttemplate::Render(IconTemplate(icon), {}, {.color = color});
  return out.ok() ? *out : std::string(icon.glyph);
}

namespace {

using internal::Compile;
using internal::Renderer;
using texttemplate::Template;
using texttemplate::Value;

struct PromptParts {
  Template prompt, valid, invalid, validation_error, success, confirm;
};

// Pairs each of the caller's templates with a default and stops at the first that fails. Run calls
// this before printing, so a bad template is reported before the user sees a prompt.
errors::Result<PromptParts> CompilePrompt(const PromptTemplates& t) {
  const std::string bold_label = "{{ . | bold }}: ";
  auto prompt = Compile(t.prompt, IconTemplate(kIconQuestion) + " " + bold_label, "prompt");
  if (!prompt.ok()) return prompt.error();
  auto valid = Compile(t.valid, IconTemplate(kIconSuccess) + " " + bold_label, "valid");
  if (!valid.ok()) return valid.error();
  auto invalid = Compile(t.invalid, IconTemplate(kIconFailure) + " " + bold_label, "invalid");
  if (!invalid.ok()) return invalid.error();
  auto verr = Compile(t.validation_error, "{{ \">>\" | red }} {{ . | red }}", "validation_error");
  if (!verr.ok()) return verr.error();
  auto success = Compile(t.success, IconTemplate(kIconSuccess) + " {{ . | faint }}: ", "success");
  if (!success.ok()) return success.error();
  auto confirm =
      Compile(t.confirm, IconTemplate(kIconQuestion) + " {{ . | bold }} [y/N]", "confirm");
  if (!confirm.ok()) return confirm.error();
  return PromptParts{std::move(*prompt), std::move(*valid),   std::move(*invalid),
                     std::move(*verr),   std::move(*success), std::move(*confirm)};
}

// The typed text as characters, each its UTF-8 bytes.
using Runes = std::vector<std::string>;

// The loop ends only if Decode gives a width of at least 1 at each position, malformed bytes
// included.
Runes SplitRunes(std::string_view s) {
  Runes out;
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8::Decode(s, i).width;
    out.emplace_back(s.substr(i, n));
    i += n;
  }
  return out;
}

std::string Join(const Runes& r) {
  std::string s;
  for (const auto& x : r) s += x;
  return s;
}

// Masks per character, not per byte: with '*', a typed é (two bytes) shows as one star. A mask of
// 0 shows the text itself.
std::string Display(const Runes& r, char mask) {
  return mask != 0 ? std::string(r.size(), mask) : Join(r);
}

std::string Display(std::string_view text, char mask) { return Display(SplitRunes(text), mask); }

// Anything but y or Y declines, an empty answer included. Acceptance is told by the result being
// ok; its string is empty.
errors::Result<std::string> ConfirmResult(std::string_view answer) {
  if (answer == "y" || answer == "Y") return std::string();
  return ErrAbort();
}

// Holds references to the Prompt and the streams, so both must outlive it; the compiled templates
// are its own.
class TextPrompt {
 public:
  TextPrompt(const Prompt& p, iostreams::IOStreams& io, PromptParts parts)
      : p_(p), io_(io), parts_(std::move(parts)), render_(io.OutColor()) {}

  // Asks again after each refused answer, using up one line of input each time, so piped input
  // that never satisfies the validator ends in ErrEof.
  errors::Result<std::string> Lines() {
    for (;;) {
      auto head = Head(/*touched=*/false, /*valid=*/true);
      if (!head.ok()) return head.error();
      io_.Print(*head);
      auto line = io_.In().ReadLine();
      if (!line.ok()) {
        io_.Print("\n");
        if (io::IsEof(line.error())) return ErrEof();
        return line.error();
      }
      std::string answer = *line;
      // The default is then treated as typed text: it is validated, or for a confirmation compared
      // with y.
      if (answer.empty()) answer = p_.default_value;
      io_.Print(Display(answer, p_.mask) + "\n");
      // Confirmations leave before the validator, which applies to text prompts only.
      if (p_.is_confirm) return ConfirmResult(answer);
      if (auto err = Validate(answer)) {
        auto msg = render_(parts_.validation_error, Value(err.message()));
        if (!msg.ok()) return msg.error();
        io_.Print(*msg + "\n");
        continue;
      }
      return answer;
    }
  }

  errors::Result<std::string> Terminal() {
    auto session = internal::TerminalSession::Start(io_, /*hide_cursor=*/false);
    if (!session.ok()) return session.error();
    Screen screen((*session)->Out(), io_.OutFd());
    KeyReader keys(io_.In(), io_.InFd());
    Runes text = SplitRunes(p_.default_value);
    // Counts characters, not bytes, and stays within 0 and text.size(); the next typed character
    // goes in at this index.
    size_t cur = text.size();
    // Set by editing keys and Enter, not by cursor movement. Until then no verdict on the text is
    // shown, so an invalid default does not open with an error.
    bool touched = false;
    for (;;) {
      // Runs on each pass, cursor moves and ignored keys included, so a slow validator delays
      // every key.
      errors::Error invalid = Validate(Join(text));
      auto head = Head(touched, !invalid);
      if (!head.ok()) return head.error();
      std::vector<std::string> lines{*head + Display(text, p_.mask)};
      if (touched && invalid && !p_.is_confirm) {
        auto msg = render_(parts_.validation_error, Value(invalid.message()));
        if (!msg.ok()) return msg.error();
        lines.push_back(*msg);
      }
      // The cursor stands after the columns of what comes before it.
      const std::string before = Display(Runes(text.begin(), text.begin() + cur), p_.mask);
      // Row 0 is the input line, with any message below it. A head 8 columns wide and three narrow
      // characters before the cursor put it in column 11.
      screen.Draw(lines,
                  Screen::Cursor{0, color::VisibleWidth(*head) + color::VisibleWidth(before)});

      auto key = keys.Next();
      if (!key.ok()) {
        // Only the input line is passed on, without the validation message.
        screen.Finish({lines[0]});
        return key.error();
      }
      switch (key->kind) {
        case KeyKind::kInterrupt:
          screen.Finish({lines[0]});
          return ErrInterrupt();
        case KeyKind::kEof:
          screen.Finish({lines[0]});
          return ErrEof();
        case KeyKind::kEnter: {
          // Set before the check: Enter on an untouched, invalid default must bring up the message
          // on the next pass, which the break below leads to.
          touched = true;
          if (invalid && !p_.is_confirm) break;  // refused: the message shows now
          auto done = render_(parts_.success, Value(p_.label));
          if (!done.ok()) return done.error();
          screen.Finish({*done + Display(text, p_.mask)});
          // The final line is drawn before the answer is judged, so a declined confirmation also
          // ends under the success head.
          if (p_.is_confirm) return ConfirmResult(Join(text));
          return Join(text);
        }
        case KeyKind::kRune:
          // With "ac" and cur 1, typing b gives "abc" and cur 2.
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(cur), key->text);
          ++cur;
          touched = true;
          break;
        case KeyKind::kBackspace:
          if (cur > 0) {
            // Takes the character before the cursor, so the index moves back with it; kDelete
            // takes the one at the cursor and leaves the index alone.
            text.erase(text.begin() + static_cast<std::ptrdiff_t>(cur - 1));
            --cur;
          }
          touched = true;
          break;
        case KeyKind::kDelete:
          if (cur < text.size()) text.erase(text.begin() + static_cast<std::ptrdiff_t>(cur));
          touched = true;
          break;
        case KeyKind::kClearLine:
          // Clears only what precedes the cursor: "hello" with cur 2 becomes "llo".
          text.erase(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(cur));
          cur = 0;
          touched = true;
          break;
        case KeyKind::kLeft:
          if (cur > 0) --cur;
          break;
        case KeyKind::kRight:
          if (cur < text.size()) ++cur;
          break;
        case KeyKind::kHome:
          cur = 0;
          break;
        case KeyKind::kEnd:
          cur = text.size();
          break;
        default:
          break;
      }
    }
  }

 private:
  errors::Error Validate(const std::string& text) const {
    // An empty Error tests false, which callers read as valid, so without a validator any text
    // passes.
    if (!p_.validate) return {};
    return p_.validate(text);
  }

  // What stands before the typed text.
  errors::Result<std::string> Head(bool touched, bool valid) const {
    if (p_.is_confirm) {
      auto c = render_(parts_.confirm, Value(p_.label));
      if (!c.ok()) return c;
      return *c + " ";
    }
    // Untouched is tested first, so it outranks the verdict on the text.
    const Template& t = !touched ? parts_.prompt : valid ? parts_.valid : parts_.invalid;
    return render_(t, Value(p_.label));
  }

  const Prompt& p_;
  iostreams::IOStreams& io_;
  PromptParts parts_;
  Renderer render_;
};

}  // namespace

errors::Result<std::string> Prompt::Run(iostreams::IOStreams& io) const {
  auto parts = CompilePrompt(templates);
  if (!parts.ok()) return parts.error();
  TextPrompt p(*this, io, std::move(*parts));
  // Only the input decides the mode; the output is not asked here.
  if (!io.InIsTerminal()) return p.Lines();
  return p.Terminal();
}

}  // namespace prompt
