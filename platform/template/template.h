// Text templates: literal text with actions between "{{" and "}}".
//
//   {{ . }}  {{ .Field }}  {{ .Processor.Count }}   the value, its members
//   {{ .X | red }}  {{ ( .A | underline ) | faint }}  pipes: the value on
//                                                    the left is the last
//                                                    argument on the right
//   {{ print .A " " .B }}  "text" `raw` 12 1.5 true false nil
//   {{ if .A }}..{{ else if .B }}..{{ else }}..{{ end }}
//   {{- trims the white space before the action, -}} the white space after
//
// Functions: print (operands joined, with a blank between two operands
// when neither is a text), not, and, or, eq, ne; colours and styles black,
// red, green, yellow, blue, magenta, cyan, white, bold, faint, italic,
// underline, each of one argument, which write their codes only when the
// execution has colour on.
//
// A template that does not parse is an error from Parse; executing one
// reports bad member names and wrong arguments as errors.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/errors/error.h"
#include "platform/errors/result.h"
#include "platform/strconv/quote.h"
#include "platform/template/value.h"

namespace texttemplate {

struct Options {
  bool color = true;  // whether the colour and style functions write codes
};

class Template {
 public:
  struct Node;

  // name appears in error texts.
  static errors::Result<Template> Parse(std::string_view text, std::string_view name = "");

  // Runs the template with dot as ".".
  errors::Result<std::string> Execute(const Value& dot, const Options& options = {}) const;

 private:
  Template(std::string name, std::shared_ptr<const Node> root)
      : name_(std::move(name)), root_(std::move(root)) {}
  std::string name_;
  std::shared_ptr<const Node> root_;
};

// Parses and executes in one step.
errors::Result<std::string> Render(std::string_view text, const Value& dot,
                                   const Options& options = {});

// A text as a quoted literal of the template language, for building
// template texts around outside text. The language reads Go's escapes, so
// this is strconv::Quote.
inline std::string Quote(std::string_view text) { return strconv::Quote(text); }

}  // namespace texttemplate
