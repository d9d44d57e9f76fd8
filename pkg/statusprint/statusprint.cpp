#include "pkg/statusprint/statusprint.h"

#include <fmt/format.h>

#include "platform/color/color.h"
#include "platform/strconv/escape.h"

namespace statusprint {

Printable::Printable(double v) : text_(fmt::format("{}", v)) {}

Printable Printable::Colored256(std::string text, int fg, bool enabled) {
  Printable p(std::move(text));
  if (enabled) p.color_ = color::Fg256(fg);
  return p;
}

std::string FormatAttributes(const std::map<std::string, Printable>& attributes) {
  std::string inner;
  for (const auto& [key, value] : attributes) {
    if (!inner.empty()) inner += ", ";
    std::string shown = strconv::EscapeControls(value.text());
    if (!value.color().empty()) shown = value.color() + shown + color::Sgr(color::kReset);
    inner += fmt::format("{}: {}", strconv::EscapeControls(key), shown);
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
  const std::string shown = strconv::EscapeControls(status);
  if (detail.empty()) {
    (void)out_->Write(fmt::format("=> {}\n", shown));
  } else {
    (void)out_->Write(fmt::format("=> {}: {}\n", shown, strconv::EscapeControls(detail)));
  }
}

}  // namespace statusprint
