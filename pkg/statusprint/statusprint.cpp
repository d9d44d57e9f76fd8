/*
 * Builds the attribute line and the status lines, and decides where each text is escaped. Plain
 * values are kept raw and escaped when shown, while coloured ones are escaped on creation and then
 * shown as stored. Changed and repeated status lines both end in PrintStatus, which alone writes
 * to the output.
 */
#include "pkg/statusprint/statusprint.h"

#include <fmt/core.h>

#include "platform/strconv/escape.h"

namespace statusprint {

// Gives the short form, "1.5" for 1.5, where std::to_string would give "1.500000".
Printable::Printable(double v) : text_(fmt::format("{}", v)) {}

Printable Printable::Colored(int code, std::string_view text) {
  // The text is escaped before the codes go round it; afterwards the two could not be told apart.
  Printable p(fmt::format("\x1b[{}m{}\x1b[0m", code, strconv::EscapeLine(text)));
  p.colored_ = true;
  return p;
}

Printable Printable::Colored256(int fg, std::string_view text) {
  Printable p(fmt::format("\x1b[38;5;{}m{}\x1b[0m", fg, strconv::EscapeLine(text)));
  p.colored_ = true;
  return p;
}

std::string Printable::Shown() const { return colored_ ? text_ : strconv::EscapeLine(text_); }

std::string FormatAttributes(const Attributes& attributes) {
  std::string inner;
  for (const auto& [key, value] : attributes) {
    // An entry holds at least its ": ", so inner is empty only before the first one.
    if (!inner.empty()) inner += ", ";
    inner += fmt::format("{}: {}", key.Shown(), value.Shown());
  }
  return fmt::format("[{}]", inner);
}

void Status::PrintChangedStatus(const std::string& status, const std::string& detail) {
  if (status == printed_status_ && detail == printed_status_detail_) return;
  printed_status_ = status;
  printed_status_detail_ = detail;
  PrintStatus(status, detail);
}

void Status::ReprintStatus() { PrintStatus(printed_status_, printed_status_detail_); }

void Status::PrintStatus(const std::string& status, const std::string& detail) {
  const std::string shown = strconv::EscapeLine(status);
  if (detail.empty()) {
    (void)out_->Write(fmt::format("=> {}\n", shown));
  } else {
    (void)out_->Write(fmt::format("=> {}: {}\n", shown, strconv::EscapeLine(detail)));
  }
}

}  // namespace statusprint
