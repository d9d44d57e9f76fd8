// Message lines on standard error: information in italic bright blue,
// unfortunate news in yellow; colour only where standard error takes it.
// The format is fixed; outside text goes in as an argument, never as the
// format, and shows with its control characters escaped.
#pragma once

#include <fmt/core.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/color/color.h"
#include "platform/iostreams/iostreams.h"

namespace commonflags {

// The text (control characters escaped) and a line end, between the given
// codes and a reset, written with one call.
void WriteMessageLine(iostreams::IOStreams& ios, std::string_view text,
                      std::initializer_list<int> codes);

template <class... Args>
void InformationQuote(iostreams::IOStreams& ios, fmt::format_string<Args...> f, Args&&... args) {
  WriteMessageLine(ios, fmt::format(f, std::forward<Args>(args)...),
                   {color::kItalic, color::kBrightBlue});
}

template <class... Args>
void UnfortunateMessage(iostreams::IOStreams& ios, fmt::format_string<Args...> f, Args&&... args) {
  WriteMessageLine(ios, fmt::format(f, std::forward<Args>(args)...), {color::kYellow});
}

// Runs fn with a colour writer over standard error, then writes a reset.
void ColoredStderr(iostreams::IOStreams& ios, const std::function<void(color::Writer&)>& fn);

}  // namespace commonflags
