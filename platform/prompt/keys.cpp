/*
 * Turns the bytes of a terminal into keys, one per call to Next. Control characters map directly,
 * an escape byte hands over to Escape, which consumes the rest of the sequence, and other bytes
 * are gathered into one UTF-8 character. MoreComing keeps a lone Escape key from blocking until
 * another byte is typed. Input that is not recognised becomes kOther, not an error.
 */
#include "platform/prompt/keys.h"

#include "platform/io/io.h"
#include "platform/term/term.h"
#include "platform/utf8/utf8.h"

namespace prompt {

namespace {
// Ctrl with a letter sends the letter's low five bits: 'C' (0x43) gives 0x03.
constexpr char kCtrl(char c) { return static_cast<char>(c & 0x1f); }
}  // namespace

bool KeyReader::MoreComing() {
  if (in_.Buffered() > 0 || fd_ < 0) return true;
  // A terminal sends a sequence in one piece; a short wait tells it from a
  // lone Escape key.
  return term::WaitReadable(fd_, std::chrono::milliseconds(50));
}

errors::Result<Key> KeyReader::Next() {
  auto b = in_.ReadByte();
  if (!b.ok()) {
    if (io::IsEof(b.error())) return Key{KeyKind::kEof, ""};
    return b.error();
  }
  char c = *b;
  switch (c) {
    case '\r':
    case '\n':
      return Key{KeyKind::kEnter, ""};
    case 0x7f:
    case kCtrl('H'):
      return Key{KeyKind::kBackspace, ""};
    case kCtrl('C'):
      return Key{KeyKind::kInterrupt, ""};
    case kCtrl('D'):
      return Key{KeyKind::kEof, ""};
    case kCtrl('U'):
      return Key{KeyKind::kClearLine, ""};
    case kCtrl('A'):
      return Key{KeyKind::kHome, ""};
    case kCtrl('E'):
      return Key{KeyKind::kEnd, ""};
    case kCtrl('B'):
      return Key{KeyKind::kLeft, ""};
    case kCtrl('F'):
      return Key{KeyKind::kRight, ""};
    case kCtrl('P'):
      return Key{KeyKind::kUp, ""};
    case kCtrl('N'):
      return Key{KeyKind::kDown, ""};
    case 0x1b:
      return Escape();
    default:
      break;
  }
  auto u = static_cast<unsigned char>(c);
  // Control bytes without a case above, such as Tab (0x09), must not enter the text.
  if (u < 0x20) return Key{KeyKind::kOther, ""};
  Key k{KeyKind::kRune, std::string(1, c)};
  // The first byte gives the length: 0xE2 starts a three-byte character, so two more are read. If
  // reading fails midway, the bytes so far are returned.
  for (size_t i = 1; i < utf8::SequenceLength(u); ++i) {
    auto n = in_.ReadByte();
    if (!n.ok()) break;
    k.text += *n;
  }
  return k;
}

errors::Result<Key> KeyReader::Escape() {
  if (!MoreComing()) return Key{KeyKind::kOther, ""};
  auto b = in_.ReadByte();
  if (!b.ok()) return Key{KeyKind::kOther, ""};
  // The byte after Escape is already consumed, so Alt with a letter gives one kOther and no stray
  // letter.
  if (*b != '[' && *b != 'O') return Key{KeyKind::kOther, ""};
  // Parameters, then a final byte in 0x40..0x7e.
  std::string params;
  // Bounds a sequence with no final byte: after 16 bytes it is given up.
  for (int i = 0; i < 16; ++i) {
    auto n = in_.ReadByte();
    if (!n.ok()) return Key{KeyKind::kOther, ""};
    char c = *n;
    if (c >= 0x40 && c <= 0x7e) {
      // Letter finals ignore the parameters, so ESC [ 1 ; 5 C still means right.
      switch (c) {
        case 'A':
          return Key{KeyKind::kUp, ""};
        case 'B':
          return Key{KeyKind::kDown, ""};
        case 'C':
          return Key{KeyKind::kRight, ""};
        case 'D':
          return Key{KeyKind::kLeft, ""};
        case 'H':
          return Key{KeyKind::kHome, ""};
        case 'F':
          return Key{KeyKind::kEnd, ""};
        case '~':
          if (params == "1" || params == "7") return Key{KeyKind::kHome, ""};
          if (params == "4" || params == "8") return Key{KeyKind::kEnd, ""};
          if (params == "3") return Key{KeyKind::kDelete, ""};
          if (params == "5") return Key{KeyKind::kPageUp, ""};
          if (params == "6") return Key{KeyKind::kPageDown, ""};
          return Key{KeyKind::kOther, ""};
        default:
          return Key{KeyKind::kOther, ""};
      }
    }
    params += c;
  }
  return Key{KeyKind::kOther, ""};
}

}  // namespace prompt
