// A one-line summary of named values, and the status-line printer that
// leaves out repeats. Both show the server's texts in them with control
// characters escaped.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/io/io.h"

namespace statusprint {

// A value in its default text form: texts as they are, numbers in decimal,
// booleans as true or false, nothing as "<nil>".
class Printable {
 public:
  Printable() : text_("<nil>") {}
  Printable(std::nullptr_t) : text_("<nil>") {}                  // NOLINT
  Printable(std::string s) : text_(std::move(s)) {}              // NOLINT
  Printable(std::string_view s) : text_(s) {}                    // NOLINT
  Printable(const char* s) : text_(s ? s : "<nil>") {}           // NOLINT
  Printable(bool b) : text_(b ? "true" : "false") {}             // NOLINT
  Printable(int v) : text_(std::to_string(v)) {}                 // NOLINT
  Printable(long v) : text_(std::to_string(v)) {}                // NOLINT
  Printable(long long v) : text_(std::to_string(v)) {}           // NOLINT
  Printable(unsigned v) : text_(std::to_string(v)) {}            // NOLINT
  Printable(unsigned long v) : text_(std::to_string(v)) {}       // NOLINT
  Printable(unsigned long long v) : text_(std::to_string(v)) {}  // NOLINT
  Printable(double v);                                           // NOLINT
  // The text between the select-graphic-rendition code and a reset, which
  // are written whatever the terminal.
  static Printable Colored(int code, std::string_view text);
  // The same with a foreground of the 256-colour palette.
  static Printable Colored256(int fg, std::string_view text);

  const std::string& text() const { return text_; }
  // As printed: control characters escaped, a colour's own codes kept.
  std::string Shown() const;
  // By text, so a coloured key, which begins with the escape character,
  // comes first.
  bool operator<(const Printable& other) const { return text_ < other.text_; }

 private:
  std::string text_;
  bool colored_ = false;
};

using Attributes = std::map<Printable, Printable>;

// "[a: x, b: 2]": the entries in ascending byte order of their keys; "[]"
// for an empty map.
std::string FormatAttributes(const Attributes& attributes);

// Remembers the last status line it printed, so a status loop prints a
// line only when something changed.
class Status {
 public:
  explicit Status(io::Writer& out) : out_(&out) {}

  // "=> status: detail", or "=> status" without a detail; nothing when
  // both equal the remembered pair.
  void PrintChangedStatus(const std::string& status, const std::string& detail);
  // The remembered line again.
  void ReprintStatus();
  // Prints without remembering.
  void PrintStatus(const std::string& status, const std::string& detail);

 private:
  io::Writer* out_;
  std::string printed_status_;
  std::string printed_status_detail_;
};

}  // namespace statusprint
