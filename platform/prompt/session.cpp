#include "platform/prompt/session.h"

namespace prompt::internal {

namespace {
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
}  // namespace

errors::Result<std::unique_ptr<TerminalSession>> TerminalSession::Start(iostreams::IOStreams& io,
                                                                        bool hide_cursor) {
  std::unique_ptr<TerminalSession> s(new TerminalSession(io));
  if (io.OutIsTerminal() && io.OutFd() >= 0) s->drawer_ = term::NewConsoleDrawer(io.OutFd());
  io::Writer* out = &s->Out();
  const int fd = io.InFd();
  if (fd >= 0) {
    auto saved = term::GetState(fd);
    if (!saved.ok()) return saved.error();
    // A signal while raw puts the terminal back before the process ends.
    // Ctrl-C is a key the prompt ends on, also where a console turns it
    // into an event.
    if (auto err = term::SignalGuard::Prepare()) return err;
    s->guard_.emplace(
        [fd, state = *saved, out, hide_cursor] {
          (void)term::Restore(fd, state);
          if (hide_cursor) (void)out->Write(kShowCursor);
          (void)out->Write("\r\n");
        },
        fd);
    auto raw = term::RawMode::Enter(fd);
    if (!raw.ok()) return raw.error();
    s->raw_ = std::move(*raw);
  }
  if (hide_cursor) {
    s->cursor_hidden_ = true;
    (void)out->Write(kHideCursor);
  }
  return s;
}

TerminalSession::~TerminalSession() {
  if (cursor_hidden_) (void)Out().Write(kShowCursor);
}

errors::Result<texttemplate::Template> Compile(const std::string& text, const std::string& fallback,
                                               std::string_view name) {
  return texttemplate::Template::Parse(text.empty() ? fallback : text, name);
}

}  // namespace prompt::internal
