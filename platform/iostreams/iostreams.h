// The process's terminal streams, handed to every manager and command.
// Nothing else writes to standard output or standard error.
#pragma once

#include <fmt/core.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/io/buffered.h"
#include "platform/io/io.h"

namespace iostreams {

class IOStreams {
 public:
  virtual ~IOStreams() = default;

  // Standard input, buffered once for the whole process.
  io::BufferedReader& In() { return *in_; }
  // Each Write is one call on the underlying stream, so a line written with
  // one call never mixes with another thread's line. Both mask the secrets
  // the process holds, whatever the text's source.
  io::Writer& Out() { return *out_; }
  io::Writer& Err() { return *err_; }
  // The same streams without the mask, for bytes that are the user's own
  // and must pass as they are (a remote program's output).
  io::Writer& RawOut() { return raw_out_ ? *raw_out_ : *out_; }
  io::Writer& RawErr() { return raw_err_ ? *raw_err_ : *err_; }

  bool InIsTerminal() const { return in_tty_; }
  bool OutIsTerminal() const { return out_tty_; }
  bool ErrIsTerminal() const { return err_tty_; }
  // Colour on standard error: a terminal whose TERM is not "dumb".
  bool ErrColor() const { return err_color_; }
  // Colour on standard output, by the same rule.
  bool OutColor() const { return out_color_; }

  // Operating-system handles for terminal modes; -1 for in-memory streams.
  int InFd() const { return in_fd_; }
  int OutFd() const { return out_fd_; }
  int ErrFd() const { return err_fd_; }

  // Writes whole texts; a failure to write to the terminal is not an error
  // anybody could report, so it is dropped.
  void Print(std::string_view text) { (void)out_->Write(text); }
  void PrintErr(std::string_view text) { (void)err_->Write(text); }
  template <class... Args>
  void Printf(fmt::format_string<Args...> f, Args&&... args) {
    Print(fmt::format(f, std::forward<Args>(args)...));
  }
  template <class... Args>
  void PrintErrf(fmt::format_string<Args...> f, Args&&... args) {
    PrintErr(fmt::format(f, std::forward<Args>(args)...));
  }

  // Writes what the masks keep back (the end of a write that may begin a
  // secret).
  virtual void Flush();
  // The same for the way out of the process: a stream whose write is under
  // way (blocked, maybe) is left as it is rather than waited for.
  void FlushUnlessBusy();

 protected:
  IOStreams() = default;
  // Puts the secrets' mask in front of out_ and err_; every constructor
  // calls it once they are set.
  void MaskOutputs();

  std::unique_ptr<io::Reader> raw_in_;
  std::unique_ptr<io::BufferedReader> in_;
  std::unique_ptr<io::Writer> out_;
  std::unique_ptr<io::Writer> err_;
  io::Writer* raw_out_ = nullptr;
  io::Writer* raw_err_ = nullptr;
  bool in_tty_ = false, out_tty_ = false, err_tty_ = false;
  bool err_color_ = false, out_color_ = false;
  int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
};

// The process's own streams (operating-system back-end).
std::unique_ptr<IOStreams> System();

// In-memory streams for tests: input from a text, output collected.
class TestIOStreams : public IOStreams {
 public:
  explicit TestIOStreams(std::string input = "");

  std::string OutText() const { return out_buf_->str(); }
  std::string ErrText() const { return err_buf_->str(); }
  void ClearOutput() {
    out_buf_->clear();
    err_buf_->clear();
  }

  void SetTerminal(bool in, bool out, bool err) {
    in_tty_ = in;
    out_tty_ = out;
    err_tty_ = err;
  }
  void SetColor(bool out, bool err) {
    out_color_ = out;
    err_color_ = err;
  }

 private:
  io::StringWriter* out_buf_;
  io::StringWriter* err_buf_;
};

// The colour rule for a stream: a terminal, and TERM is not "dumb".
bool ColorFor(bool is_terminal, const char* term);

}  // namespace iostreams
