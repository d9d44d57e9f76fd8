// Pieces shared by the text prompt and the selection list.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/errors/result.h"
#include "platform/iostreams/iostreams.h"
#include "platform/template/template.h"
#include "platform/term/signal_guard.h"
#include "platform/term/term.h"

namespace prompt::internal {

// Raw mode on standard input for the life of the object (nothing when the
// input has no operating-system handle, as in tests), with a signal guard
// that restores it, and optionally a hidden cursor. Everything the prompt
// draws goes through Out().
class TerminalSession {
 public:
  static errors::Result<std::unique_ptr<TerminalSession>> Start(iostreams::IOStreams& io,
                                                                bool hide_cursor);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Standard output, or the console's own drawing where the console shows
  // escape codes rather than acting on them.
  io::Writer& Out() { return drawer_ ? *drawer_ : io_.Out(); }

 private:
  explicit TerminalSession(iostreams::IOStreams& io) : io_(io) {}
  iostreams::IOStreams& io_;
  bool cursor_hidden_ = false;
  // Declared first: the guard writes through it.
  std::unique_ptr<io::Writer> drawer_;
  // Declared before raw_, so it outlives the restore.
  std::optional<term::SignalGuard> guard_;
  std::unique_ptr<term::RawMode> raw_;
};

// Parses text, or fallback when text is empty.
errors::Result<texttemplate::Template> Compile(const std::string& text, const std::string& fallback,
                                               std::string_view name);

// Template renderer bound to the colour decision of standard output.
class Renderer {
 public:
  explicit Renderer(bool color) : color_(color) {}
  errors::Result<std::string> operator()(const texttemplate::Template& t,
                                         const texttemplate::Value& dot) const {
    return t.Execute(dot, {.color = color_});
  }
  bool color() const { return color_; }

 private:
  bool color_;
};

}  // namespace prompt::internal
