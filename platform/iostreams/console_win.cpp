/*
 * Turns console key events into UTF-8 bytes and draws text holding escape sequences on a console
 * that may not interpret them. On input, KeyEventReader::Read fetches events, and Take turns each
 * into UTF-16 through KeyText, joins surrogate halves and appends UTF-8 to a buffer that Read
 * empties first. On output, PlainConsoleWriter splits its bytes into text and sequences, turns
 * colour codes into attributes by way of ApplySgr and PenAttributes, and carries a cut tail over
 * to the next write. The pen and the console's own colours are shared by these writers under one
 * mutex.
 */
#include "platform/iostreams/console_win.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <vector>

#include "platform/utf8/utf16.h"
#include "platform/utf8/utf8.h"

namespace iostreams::console {
namespace {

// The escape sequence of a key without a character, as an xterm sends it.
const wchar_t* KeySequence(WORD vk) {
  switch (vk) {
    case VK_UP:
      return L"\x1b[A";
    case VK_DOWN:
      return L"\x1b[B";
    case VK_RIGHT:
      return L"\x1b[C";
    case VK_LEFT:
      return L"\x1b[D";
    case VK_HOME:
      return L"\x1b[H";
    case VK_END:
      return L"\x1b[F";
    case VK_INSERT:
      return L"\x1b[2~";
    case VK_DELETE:
      return L"\x1b[3~";
    case VK_PRIOR:
      return L"\x1b[5~";
    case VK_NEXT:
      return L"\x1b[6~";
    case VK_F1:
      return L"\x1bOP";
    case VK_F2:
      return L"\x1bOQ";
    case VK_F3:
      return L"\x1bOR";
    case VK_F4:
      return L"\x1bOS";
    case VK_F5:
      return L"\x1b[15~";
    case VK_F6:
      return L"\x1b[17~";
    case VK_F7:
      return L"\x1b[18~";
    case VK_F8:
      return L"\x1b[19~";
    case VK_F9:
      return L"\x1b[20~";
    case VK_F10:
      return L"\x1b[21~";
    case VK_F11:
      return L"\x1b[23~";
    case VK_F12:
      return L"\x1b[24~";
    default:
      return nullptr;
  }
}

bool IsHigh(wchar_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsSurrogate(wchar_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// Must run straight after the call that failed, since a later system call may overwrite the error
// code.
errors::Error LastError(const char* what) {
  return errors::Errorf("{}: Windows error {}", what, ::GetLastError());
}

}  // namespace

std::wstring KeyText(const INPUT_RECORD& event) {
  if (event.EventType != KEY_EVENT) return {};
  const KEY_EVENT_RECORD& k = event.Event.KeyEvent;
  const wchar_t ch = k.uChar.UnicodeChar;
  // A character typed with Alt and the number pad arrives on the release
  // of Alt; every other release gives nothing.
  if (!k.bKeyDown) {
    if (ch != 0 && k.wVirtualKeyCode == VK_MENU) return std::wstring(1, ch);
    return {};
  }
  std::wstring one;
  if (ch != 0) {
    // The console's Backspace is Ctrl-H; a terminal's is DEL.
    one = k.wVirtualKeyCode == VK_BACK && ch == L'\b' ? std::wstring(1, 0x7f) : std::wstring(1, ch);
  } else if (const wchar_t* seq = KeySequence(k.wVirtualKeyCode)) {
    one = seq;
  } else {
    return {};
  }
  // A held key comes as one event with a count; half a pair never repeats.
  const WORD times = IsSurrogate(ch) ? 1 : std::max<WORD>(1, k.wRepeatCount);
  std::wstring all;
  // A held "a" with a count of 3 gives "aaa"; a held arrow key repeats its whole sequence.
  for (WORD i = 0; i < times; ++i) all += one;
  return all;
}

void KeyEventReader::Take(const INPUT_RECORD& event) {
  // An event without text leaves high_ alone, so the key releases between two halves do not split
  // a pair. U+1F600 comes as 0xD83D, which is stored, then 0xDE00, which completes it.
  for (wchar_t u : KeyText(event)) {
    std::wstring unit;
    if (high_ != 0 && u >= 0xDC00 && u <= 0xDFFF) {
      unit = {high_, u};
      high_ = 0;
    } else {
      // A half without its other half becomes U+FFFD.
      if (high_ != 0) pending_ += utf8::Narrow(std::wstring(1, high_));
      high_ = 0;
      if (IsHigh(u)) {
        high_ = u;
        // Nothing is added yet, so an event holding just a first half leaves the buffer as it was
        // and Read goes on waiting.
        continue;
      }
      unit = {u};
    }
    pending_ += utf8::Narrow(unit);
  }
}

errors::Result<size_t> KeyEventReader::Read(char* buf, size_t n) {
  if (n == 0) return size_t{0};
  // Releases and events that are no keys add no bytes, so one batch may yield nothing; the loop
  // runs until there is something to return.
  while (pos_ == pending_.size()) {
    pending_.clear();
    pos_ = 0;
    INPUT_RECORD events[64];
    DWORD got = 0;
    // Blocks until there is at least one event; takes what is there.
    if (!::ReadConsoleInputW(h_, events, static_cast<DWORD>(std::size(events)), &got)) {
      return LastError("read");
    }
    for (DWORD i = 0; i < got; ++i) Take(events[i]);
  }
  size_t k = std::min(n, pending_.size() - pos_);
  // A small n may split a character or key sequence; pos_ marks where the next call goes on,
  // before any new event is fetched.
  pending_.copy(buf, k, pos_);
  pos_ += k;
  return k;
}

bool EnableSequences(HANDLE h) {
  DWORD mode = 0;
  // The mode query also fails when h is no console, as with output redirected to a file.
  if (!::GetConsoleMode(h, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  // Adds to the mode rather than replacing it, so the console's other output settings stay.
  return ::SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) !=
         0;
}

bool InterpretsSequences(HANDLE h) {
  DWORD mode = 0;
  // The mode is read on every call, ahead of the remembered answer: with it off the result is
  // false, and nothing is written or remembered.
  if (!::GetConsoleMode(h, &mode) || !(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  static std::mutex mu;
  static auto* seen = new std::map<HANDLE, bool>;  // lives to the end of the process
  // Held across the probe as well as the lookup, so two callers cannot move the cursor between
  // each other's measurements.
  std::lock_guard lock(mu);
  if (auto it = seen->find(h); it != seen->end()) return it->second;
  CONSOLE_SCREEN_BUFFER_INFO before, after;
  // A failure here is not remembered, so the next call tries again; a failed probe further down is
  // remembered as false.
  if (!::GetConsoleScreenBufferInfo(h, &before)) return false;
  // The code that resets colours: acted on, it leaves nothing behind.
  constexpr wchar_t kProbe[] = L"\x1b[m";
  DWORD put = 0;
  const bool wrote = ::WriteConsoleW(h, kProbe, 3, &put, nullptr) != 0 &&
                     ::GetConsoleScreenBufferInfo(h, &after) != 0;
  // With the cursor at column 5, a console that acts on the code leaves it there, while one that
  // shows the characters moves it on.
  const bool interprets = wrote && after.dwCursorPosition.X == before.dwCursorPosition.X &&
                          after.dwCursorPosition.Y == before.dwCursorPosition.Y;
  if (wrote && !interprets) {
    // Shown as characters: blank them and put the cursor back.
    DWORD blanked = 0;
    (void)::FillConsoleOutputCharacterW(h, L' ', put, before.dwCursorPosition, &blanked);
    (void)::SetConsoleCursorPosition(h, before.dwCursorPosition);
  }
  (*seen)[h] = interprets;
  return interprets;
}

// Steps back over continuation bytes to the last lead byte and checks that its sequence fits. For
// "a" followed by 0xE2 0x82, the lead at index 1 needs 3 bytes, 1 + 3 exceeds the size 3, and the
// result is 1.
size_t WholeSequences(std::string_view s) {
  size_t start = s.size();
  for (size_t back = 0; back < 4 && start > 0; ++back) {
    --start;
    auto b = static_cast<unsigned char>(s[start]);
    if ((b & 0xC0) != 0x80) {
      size_t need = utf8::SequenceLength(b);
      return start + need > s.size() ? start : s.size();
    }
  }
  // Reached for empty input or when the last four bytes are all continuation bytes: with no lead
  // to wait for, nothing is held back.
  return s.size();
}

size_t FirstPart(std::wstring_view text, size_t max) {
  if (text.size() <= max) return text.size();
  std::wstring_view part = text.substr(0, max);
  size_t esc = part.rfind(L'\x1b');
  // An escape at index 0 is passed over, because a part of length 0 would make no progress in
  // Text.
  if (esc != std::wstring_view::npos && esc > 0) return esc;
  size_t nl = part.rfind(L'\n');
  if (nl != std::wstring_view::npos) return nl + 1;
  // With max 1, stepping back would give 0, so the half goes out alone.
  return max > 1 && IsHigh(part[max - 1]) ? max - 1 : max;
}

namespace {

// The 16 colours as a console shows them by default, in SGR order.
struct Rgb {
  int r, g, b;
};
constexpr Rgb kConsolePalette[16] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

// Compares squared distances; on a tie the lower index wins, as a later entry must be strictly
// nearer.
int NearestRgb(Rgb c) {
  int best = 0;
  long best_d = -1;
  for (int i = 0; i < 16; ++i) {
    const Rgb& p = kConsolePalette[i];
    const long d = long{p.r - c.r} * (p.r - c.r) + long{p.g - c.g} * (p.g - c.g) +
                   long{p.b - c.b} * (p.b - c.b);
    if (best_d < 0 || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

// An SGR colour index (red 1, green 2, blue 4, bright 8) as console bits.
WORD ConsoleBits(int color) {
  // The two orders differ: red is bit 0 in an SGR index but bit 2 in console attributes, so the
  // bits are mapped one by one.
  WORD bits = 0;
  if (color & 1) bits |= FOREGROUND_RED;
  if (color & 2) bits |= FOREGROUND_GREEN;
  if (color & 4) bits |= FOREGROUND_BLUE;
  if (color & 8) bits |= FOREGROUND_INTENSITY;
  return bits;
}

// The parameters as numbers; an empty one is 0, one that is no number -1.
std::vector<int> SgrCodes(std::string_view params) {
  std::vector<int> codes;
  size_t start = 0;
  for (;;) {
    // The min turns "not found" into the end of the text. "1;;31" gives 1, 0, 31, and empty params
    // give a single 0, which ApplySgr takes as a reset.
    const size_t end = std::min(params.find(';', start), params.size());
    std::string_view field = params.substr(start, end - start);
    int n = 0;
    if (!field.empty()) {
      auto r = std::from_chars(field.data(), field.data() + field.size(), n);
      // Both checks are needed: "3x" parses as 3 but stops early, and a number too big for int
      // sets the error code. The -1 matches no code in ApplySgr.
      if (r.ec != std::errc() || r.ptr != field.data() + field.size()) n = -1;
    }
    codes.push_back(n);
    if (end == params.size()) return codes;
    start = end + 1;
  }
}

// The pen the plain writers of the process share, and the console's own
// colours, taken before the first of them draws. Writes hold mu whole.
struct Look {
  std::mutex mu;
  Pen pen;
  bool have_base = false;
  WORD base = 0;
};

Look& TheLook() {
  static auto* look = new Look;  // lives to the end of the process
  return *look;
}

// Longer than this, a sequence that never ends is dropped rather than
// waited for.
constexpr size_t kMaxSequence = 1024;

}  // namespace

int Nearest16(int n) {
  if (n < 16) return std::max(n, 0);
  if (n >= 232) {
    // The grey ramp: 244 gives 8 + 10 * 12 = 128 in each channel, which is index 8.
    const int level = 8 + 10 * (std::min(n, 255) - 232);
    return NearestRgb({level, level, level});
  }
  // The 6x6x6 cube: 196 gives i = 180, so red is 5, green and blue are 0, and the levels 255, 0, 0
  // are index 9.
  auto level = [](int v) { return v == 0 ? 0 : 55 + 40 * v; };
  const int i = n - 16;
  return NearestRgb({level(i / 36), level(i / 6 % 6), level(i % 6)});
}

Pen ApplySgr(Pen pen, std::string_view params) {
  // A private sequence (CSI ? ... m, say) is no SGR.
  if (!params.empty() && params[0] != ';' && (params[0] < '0' || params[0] > '9')) return pen;
  const std::vector<int> codes = SgrCodes(params);
  for (size_t i = 0; i < codes.size(); ++i) {
    const int c = codes[i];
    if (c == 38 || c == 48) {
      // Extended: 5;n of the palette, 2;r;g;b; anything else ends the reading.
      int color = -1;
      if (i + 2 < codes.size() && codes[i + 1] == 5) {
        if (codes[i + 2] >= 0 && codes[i + 2] <= 255) color = Nearest16(codes[i + 2]);
        // Steps over the parts even when the index is out of range, so they are not read as codes:
        // in "38;5;196;1" the next code read is the 1, for bold.
        i += 2;
      } else if (i + 4 < codes.size() && codes[i + 1] == 2) {
        auto part = [&](size_t k) { return std::clamp(codes[i + k], 0, 255); };
        if (codes[i + 2] >= 0 && codes[i + 3] >= 0 && codes[i + 4] >= 0) {
          color = NearestRgb({part(2), part(3), part(4)});
        }
        i += 4;
      } else {
        // Without a known form there is no telling parts from codes; what came before in the list
        // still holds.
        break;
      }
      if (color >= 0) (c == 38 ? pen.fg : pen.bg) = color;
      continue;
    }
    if (c == 0) {
      pen = Pen{};
    } else if (c == 1) {
      pen.bold = true;
    } else if (c == 2) {
      pen.faint = true;
    } else if (c == 4) {
      pen.underline = true;
    } else if (c == 22) {
      pen.bold = pen.faint = false;
    } else if (c == 24) {
      pen.underline = false;
    } else if (c >= 30 && c <= 37) {
      pen.fg = c - 30;
    } else if (c == 39) {
      pen.fg = -1;
    } else if (c >= 40 && c <= 47) {
      pen.bg = c - 40;
    } else if (c == 49) {
      pen.bg = -1;
    } else if (c >= 90 && c <= 97) {
      pen.fg = c - 90 + 8;
    } else if (c >= 100 && c <= 107) {
      pen.bg = c - 100 + 8;
    }
  }
  return pen;
}

WORD PenAttributes(const Pen& pen, WORD base) {
  constexpr WORD kRgb = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
  WORD fg = pen.fg < 0 ? static_cast<WORD>(base & 0x0f) : ConsoleBits(pen.fg);
  if (pen.bold) fg |= FOREGROUND_INTENSITY;
  // Masking to the three colour bits drops the intensity, so faint wins over bold. Grey (all
  // three) and black (none) become intensity alone, which is dark grey.
  if (pen.faint) {
    const WORD rgb = fg & kRgb;
    fg = rgb == kRgb || rgb == 0 ? WORD{FOREGROUND_INTENSITY} : rgb;
  }
  // Background bits are the foreground ones shifted left by four: colour 4, blue, is 0x01 and
  // becomes 0x10.
  const WORD bg =
      pen.bg < 0 ? static_cast<WORD>(base & 0xf0) : static_cast<WORD>(ConsoleBits(pen.bg) << 4);
  return static_cast<WORD>(fg | bg | (pen.underline ? COMMON_LVB_UNDERSCORE : 0));
}

bool SetsAttributes(HANDLE h) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  // Sets the attributes just read, so the test changes no colours.
  return ::GetConsoleScreenBufferInfo(h, &info) != 0 &&
         ::SetConsoleTextAttribute(h, info.wAttributes) != 0;
}

PlainConsoleWriter::PlainConsoleWriter(HANDLE h) : h_(h) {
  Look& look = TheLook();
  std::lock_guard lock(look.mu);
  CONSOLE_SCREEN_BUFFER_INFO info;
  // Just the first successful reading counts: a later writer could find colours the shared pen has
  // already set and take them for the console's own.
  if (!look.have_base && ::GetConsoleScreenBufferInfo(h, &info)) {
    look.base = info.wAttributes;
    look.have_base = true;
  }
}

errors::Error PlainConsoleWriter::Write(std::string_view data) {
  // Text, Sequence and Colors run under this lock and must not take it again, since the mutex is
  // not recursive.
  std::lock_guard lock(TheLook().mu);
  return WriteLocked(data);
}

errors::Error PlainConsoleWriter::WriteLocked(std::string_view data) {
  // A cut sequence is parsed again from its ESC: "ESC[3" in one write and "1mred" in the next read
  // as "ESC[31mred".
  std::string s = carry_ + std::string(data);
  carry_.clear();
  size_t text_start = 0;
  size_t i = 0;
  // What is left of a sequence cut at the end waits for the next write;
  // one that grew too long is dropped.
  auto cut = [&](size_t at) {
    if (s.size() - at <= kMaxSequence) carry_ = s.substr(at);
    return errors::Error{};
  };
  while (i < s.size()) {
    if (s[i] != '\x1b') {
      ++i;
      continue;
    }
    // Text before the sequence goes out first, so it is drawn with the colours and at the place
    // that held before it.
    if (auto err = Text(std::string_view(s).substr(text_start, i - text_start))) return err;
    if (i + 1 == s.size()) return cut(i);
    const char kind = s[i + 1];
    size_t j = i + 2;
    if (kind == ']') {
      // An operating-system command, to BEL or ESC "\".
      while (j < s.size() && s[j] != '\a' && s[j] != '\x1b') ++j;
      if (j == s.size() || (s[j] == '\x1b' && j + 1 == s.size())) return cut(i);
      i = s[j] == '\a' ? j + 1 : j + 2;
    } else if (kind == '[') {
      while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7e)) ++j;
      if (j == s.size()) return cut(i);
      Sequence(std::string_view(s).substr(i + 2, j - i - 2), s[j]);
      i = j + 1;
    } else {
      // ESC, intermediate bytes, a final byte: nothing the drawing needs.
      j = i + 1;
      while (j < s.size() && s[j] >= 0x20 && s[j] <= 0x2f) ++j;
      if (j == s.size()) return cut(i);
      i = j + 1;
    }
    text_start = i;
  }
  std::string_view rest = std::string_view(s).substr(text_start);
  size_t whole = WholeSequences(rest);
  // Set before the text is written, so a character cut at the end is kept even if that write
  // fails.
  carry_ = std::string(rest.substr(whole));
  return Text(rest.substr(0, whole));
}

void PlainConsoleWriter::Colors(std::string_view params) {
  Look& look = TheLook();
  look.pen = ApplySgr(look.pen, params);
  // The pen moves on even when the base colours are unknown; then no attributes are set.
  if (look.have_base) (void)::SetConsoleTextAttribute(h_, PenAttributes(look.pen, look.base));
}

errors::Error PlainConsoleWriter::Text(std::string_view text) {
  std::wstring wide = utf8::Wide(text);
  std::wstring_view rest(wide);
  while (!rest.empty()) {
    DWORD want = static_cast<DWORD>(FirstPart(rest, 8192));
    DWORD put = 0;
    if (!::WriteConsoleW(h_, rest.data(), want, &put, nullptr)) return LastError("write");
    // A call that succeeds without taking anything would otherwise loop forever.
    if (put == 0) break;
    rest.remove_prefix(put);
  }
  return {};
}

void PlainConsoleWriter::Sequence(std::string_view params, char final) {
  if (final == 'm') {
    Colors(params);
    return;
  }
  if (params == "?25" && (final == 'h' || final == 'l')) {
    CONSOLE_CURSOR_INFO cursor;
    // The current settings are read first so that the cursor keeps its size.
    if (::GetConsoleCursorInfo(h_, &cursor)) {
      cursor.bVisible = final == 'h';
      (void)::SetConsoleCursorInfo(h_, &cursor);
    }
    return;
  }
  if (!params.empty() && (params[0] < '0' || params[0] > '9')) return;
  int n = 0;
  std::from_chars(params.data(), params.data() + params.size(), n);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(h_, &info)) return;
  COORD at = info.dwCursorPosition;
  const SMALL_RECT& window = info.srWindow;
  const SHORT width = info.dwSize.X;
  // A missing or zero count moves by one, while n itself stays 0 for the J and K cases below.
  const SHORT by = static_cast<SHORT>(std::clamp(n, 1, 0x7fff));
  auto erase = [&](DWORD cells) {
    DWORD done = 0;
    (void)::FillConsoleOutputCharacterW(h_, L' ', cells, at, &done);
    // Blanks take the colours, never the underline.
    const WORD blank = info.wAttributes & ~WORD{COMMON_LVB_UNDERSCORE};
    (void)::FillConsoleOutputAttribute(h_, blank, cells, at, &done);
  };
  switch (final) {
    case 'A':
      at.Y = std::max<SHORT>(window.Top, static_cast<SHORT>(at.Y - by));
      break;
    case 'B':
      at.Y = std::min<SHORT>(window.Bottom, static_cast<SHORT>(at.Y + by));
      break;
    case 'C':
      at.X = std::min<SHORT>(static_cast<SHORT>(width - 1), static_cast<SHORT>(at.X + by));
      break;
    case 'D':
      at.X = std::max<SHORT>(0, static_cast<SHORT>(at.X - by));
      break;
    case 'G':
      // Columns count from 1 in the sequence and from 0 in the console: CSI 5 G goes to X = 4.
      at.X = static_cast<SHORT>(std::clamp<int>(by - 1, 0, width - 1));
      break;
    case 'J':
      // Below the cursor, to the bottom of the window.
      if (n == 0 && at.Y <= window.Bottom) {
        // The fill runs on from row to row: at X 10, Y 3, with width 80 and window bottom 5, it
        // covers 70 + 80 * 2 = 230 cells.
        erase(static_cast<DWORD>(width - at.X) +
              static_cast<DWORD>(width) * static_cast<DWORD>(window.Bottom - at.Y));
      }
      return;
    case 'K':
      if (n == 0) erase(static_cast<DWORD>(width - at.X));
      return;
    default:
      return;  // anything else
  }
  (void)::SetConsoleCursorPosition(h_, at);
}

}  // namespace iostreams::console
