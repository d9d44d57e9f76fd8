#include "pkg/commands/commonflags/messages.h"

#include "platform/strconv/escape.h"

namespace commonflags {

void WriteMessageLine(iostreams::IOStreams& ios, std::string_view text,
                      std::initializer_list<int> codes) {
  // The codes come after, so only the message itself is escaped.
  std::string line = strconv::EscapeControls(text);
  line += "\n";
  // The reset follows the line end.
  ios.PrintErr(color::Paint(line, codes, ios.ErrColor()));
}

void ColoredStderr(iostreams::IOStreams& ios, const std::function<void(color::Writer&)>& fn) {
  color::Writer w(ios.Err(), ios.ErrColor());
  fn(w);
  (void)w.Reset();
}

}  // namespace commonflags
