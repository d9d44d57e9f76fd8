// Keys from a terminal in raw mode: typed characters, editing and movement
// keys (escape sequences decoded), Ctrl-C and Ctrl-D.
#pragma once

#include <string>

#include "platform/errors/result.h"
#include "platform/io/buffered.h"

namespace prompt {

enum class KeyKind {
  kRune,  // a typed character, in text
  kEnter,
  kBackspace,
  kDelete,
  kClearLine,
  kLeft,
  kRight,
  kUp,
  kDown,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInterrupt,  // Ctrl-C
  kEof,        // Ctrl-D or the end of input
  kOther,      // anything else, ignored
};

struct Key {
  KeyKind kind = KeyKind::kOther;
  std::string text;  // the character's UTF-8 bytes for kRune
};

class KeyReader {
 public:
  // fd is the terminal behind in, used to tell a lone Escape from the start
  // of a sequence; -1 when there is none (everything is already buffered).
  KeyReader(io::BufferedReader& in, int fd) : in_(in), fd_(fd) {}
  // The next key; a read error other than the end of input.
  errors::Result<Key> Next();

 private:
  errors::Result<Key> Escape();
  bool MoreComing();

  io::BufferedReader& in_;
  int fd_;
};

}  // namespace prompt
