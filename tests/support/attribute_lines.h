// The lines the attribute-list writer prints with colours on, spelled out
// for expected outputs: the marker or two blanks, the name in grey bold
// padded to the list's width, the value behind its callout's colour.
// Header only.
#pragma once

#include <string>

namespace testsupport {

inline const std::string kInfoCallout = "\x1b[34m";
inline const std::string kWarningCallout = "\x1b[33m";

// `width` is the name column's width (the list's padding).
inline std::string ColoredAttributeLine(bool first, const std::string& name,
                                        const std::string& value, size_t width,
                                        const std::string& callout = "") {
  const std::string grey = "\x1b[37m", bold = "\x1b[1m", reset = "\x1b[0m";
  return (first ? grey + "\u203a " : std::string("  ")) + grey + bold + name +
         std::string(width > name.size() ? width - name.size() : 0, ' ') + reset + callout + value +
         reset + "\n";
}

}  // namespace testsupport
