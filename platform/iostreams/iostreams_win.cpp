// The standard streams on Windows. A console is read and written in UTF-16
// (ReadConsoleW or key events, WriteConsoleW), so UTF-8 text shows whatever
// the console's code page; a pipe or file carries the bytes as they are.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/iostreams/console_win.h"
#include "platform/iostreams/iostreams.h"
#include "platform/utf8/utf16.h"
#include "platform/utf8/utf8.h"

namespace iostreams {
namespace {

errors::Error WinError(const char* what, DWORD code) {
  return errors::Errorf("{}: Windows error {}", what, code);
}

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

class HandleReader : public io::Reader {
 public:
  explicit HandleReader(HANDLE h) : h_(h) {}
  errors::Result<size_t> Read(char* buf, size_t n) override {
    if (n == 0) return size_t{0};
    DWORD got = 0;
    DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    if (!::ReadFile(h_, buf, want, &got, nullptr)) {
      DWORD code = ::GetLastError();
      // The writer closed its end of the pipe.
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return io::Eof();
      return WinError("read", code);
    }
    if (got == 0) return io::Eof();
    return static_cast<size_t>(got);
  }

 private:
  HANDLE h_;
};

// Console input as UTF-8. With line input (the console's own mode) a
// line's "\r\n" reads as "\n" and Ctrl-Z at the start of a line is the end
// of input. In raw mode the keys are read as events and given out as the
// bytes a terminal sends (see console::KeyEventReader), whether or not the
// console translates keys itself.
class ConsoleReader : public io::Reader {
 public:
  explicit ConsoleReader(HANDLE h) : h_(h), keys_(h) {}
  errors::Result<size_t> Read(char* buf, size_t n) override {
    if (n == 0) return size_t{0};
    // Keys read in raw mode come first, whatever the mode is now.
    if (keys_.Pending()) return keys_.Read(buf, n);
    DWORD mode = 0;
    if (pending_.empty() && carry_.empty() && ::GetConsoleMode(h_, &mode) &&
        !(mode & ENABLE_LINE_INPUT)) {
      return keys_.Read(buf, n);
    }
    while (pending_.empty()) {
      wchar_t wide[1024];
      DWORD got = 0;
      if (!::ReadConsoleW(h_, wide, static_cast<DWORD>(std::size(wide)), &got, nullptr)) {
        return WinError("read", ::GetLastError());
      }
      if (got == 0) return io::Eof();
      std::wstring_view w(wide, got);
      // A high surrogate at the end waits for its other half.
      std::wstring all = carry_ + std::wstring(w);
      carry_.clear();
      if (!all.empty() && all.back() >= 0xD800 && all.back() <= 0xDBFF) {
        carry_ = all.back();
        all.pop_back();
      }
      // Ctrl-Z at the start of a line is the console's end of input.
      if (at_line_start_ && !all.empty() && all[0] == 0x1A) return io::Eof();
      std::string text = utf8::Narrow(all);
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        pending_.push_back(text[i]);
      }
      if (!pending_.empty()) at_line_start_ = pending_.back() == '\n';
    }
    size_t k = std::min(n, pending_.size());
    pending_.copy(buf, k);
    pending_.erase(0, k);
    return k;
  }

 private:
  HANDLE h_;
  console::KeyEventReader keys_;
  std::string pending_;
  std::wstring carry_;
  bool at_line_start_ = true;
};

// Texts longer than this go to the console in more than one call.
constexpr size_t kMaxConsoleWrite = 16384;

class HandleWriter : public io::Writer {
 public:
  HandleWriter(HANDLE h, bool console) : h_(h), console_(console) {}
  errors::Error Write(std::string_view data) override {
    std::lock_guard lock(mu_);
    if (console_) return WriteConsole(data);
    while (!data.empty()) {
      DWORD put = 0;
      DWORD want = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
      if (!::WriteFile(h_, data.data(), want, &put, nullptr)) {
        return WinError("write", ::GetLastError());
      }
      data.remove_prefix(put);
    }
    return {};
  }

 private:
  // A character cut between two writes is held back until its end comes.
  errors::Error WriteConsole(std::string_view data) {
    std::string text = carry_ + std::string(data);
    size_t whole = console::WholeSequences(text);
    carry_ = text.substr(whole);
    std::wstring wide = utf8::Wide(std::string_view(text).substr(0, whole));
    std::wstring_view rest(wide);
    // Whole, in one call as a rule; a text too long for one is cut at an
    // escape code's start, else at a line end, never inside a pair.
    while (!rest.empty()) {
      DWORD want = static_cast<DWORD>(console::FirstPart(rest, kMaxConsoleWrite));
      DWORD put = 0;
      if (!::WriteConsoleW(h_, rest.data(), want, &put, nullptr)) {
        return WinError("write", ::GetLastError());
      }
      if (put == 0) break;
      rest.remove_prefix(put);
    }
    return {};
  }

  HANDLE h_;
  bool console_;
  std::string carry_;
  std::mutex mu_;
};

// The writer of a standard stream, and in *shows whether it shows colours.
// A console that acts on escape codes gets them as they are. On one that
// shows them rather than acting on them (one older than virtual-terminal
// processing, or one that takes the mode and still shows the codes) they
// are done through the console: colours as its text attributes where it
// takes them, else dropped; no code ever reaches its screen.
std::unique_ptr<io::Writer> NewWriter(HANDLE h, bool console, bool* shows) {
  if (console && !(console::EnableSequences(h) && console::InterpretsSequences(h))) {
    *shows = console::SetsAttributes(h);
    return std::make_unique<console::PlainConsoleWriter>(h);
  }
  *shows = console;
  return std::make_unique<HandleWriter>(h, console);
}

class SystemIOStreams : public IOStreams {
 public:
  SystemIOStreams() {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    in_tty_ = IsConsole(in);
    out_tty_ = IsConsole(out);
    err_tty_ = IsConsole(err);
    if (in_tty_) {
      raw_in_ = std::make_unique<ConsoleReader>(in);
    } else {
      raw_in_ = std::make_unique<HandleReader>(in);
    }
    in_ = std::make_unique<io::BufferedReader>(*raw_in_);
    // The C runtime's descriptors of the three streams.
    in_fd_ = 0;
    out_fd_ = 1;
    err_fd_ = 2;
    const char* term = std::getenv("TERM");
    bool out_shows = false, err_shows = false;
    out_ = NewWriter(out, out_tty_, &out_shows);
    err_ = NewWriter(err, err_tty_, &err_shows);
    MaskOutputs();
    out_color_ = ColorFor(out_shows, term);
    err_color_ = ColorFor(err_shows, term);
  }
};

}  // namespace

std::unique_ptr<IOStreams> System() { return std::make_unique<SystemIOStreams>(); }

}  // namespace iostreams
