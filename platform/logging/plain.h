// The plain logger: lines on standard error behind the local date and time,
// "YYYY/MM/DD HH:MM:SS ". Safe from several threads (each line is one write).
#pragma once

#include <fmt/core.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/civil/civil.h"
#include "platform/io/io.h"

namespace logging {

class Plain {
 public:
  using Now = std::function<civil::Clock::time_point()>;

  explicit Plain(io::Writer& out, Now now = nullptr);

  // Writes the prefix, the text and a line end (unless the text ends with
  // one). Log lines carry outside text: control characters are escaped.
  void Print(std::string_view text);
  template <class... Args>
  void Printf(fmt::format_string<Args...> f, Args&&... args) {
    Print(fmt::format(f, std::forward<Args>(args)...));
  }

  // The prefix for a local calendar time.
  static std::string Prefix(const civil::Time& t);

 private:
  io::Writer& out_;
  Now now_;
};

// The process's plain logger; set once at start by the entry point. Before
// that (and in tests that set none) it writes nowhere.
Plain& Std();
void SetStd(Plain* logger);

}  // namespace logging
