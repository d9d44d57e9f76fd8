#include "platform/iostreams/console_win.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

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
  for (WORD i = 0; i < times; ++i) all += one;
  return all;
}

void KeyEventReader::Take(const INPUT_RECORD& event) {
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
        continue;
      }
      unit = {u};
    }
    pending_ += utf8::Narrow(unit);
  }
}

errors::Result<size_t> KeyEventReader::Read(char* buf, size_t n) {
  if (n == 0) return size_t{0};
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
  pending_.copy(buf, k, pos_);
  pos_ += k;
  return k;
}

bool EnableSequences(HANDLE h) {
  DWORD mode = 0;
  if (!::GetConsoleMode(h, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return ::SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) !=
         0;
}

bool InterpretsSequences(HANDLE h) {
  DWORD mode = 0;
  if (!::GetConsoleMode(h, &mode) || !(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  static std::mutex mu;
  static auto* seen = new std::map<HANDLE, bool>;  // lives to the end of the process
  std::lock_guard lock(mu);
  if (auto it = seen->find(h); it != seen->end()) return it->second;
  CONSOLE_SCREEN_BUFFER_INFO before, after;
  if (!::GetConsoleScreenBufferInfo(h, &before)) return false;
  // The code that resets colours: acted on, it leaves nothing behind.
  constexpr wchar_t kProbe[] = L"\x1b[m";
  DWORD put = 0;
  const bool wrote = ::WriteConsoleW(h, kProbe, 3, &put, nullptr) != 0 &&
                     ::GetConsoleScreenBufferInfo(h, &after) != 0;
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
  return s.size();
}

size_t FirstPart(std::wstring_view text, size_t max) {
  if (text.size() <= max) return text.size();
  std::wstring_view part = text.substr(0, max);
  size_t esc = part.rfind(L'\x1b');
  if (esc != std::wstring_view::npos && esc > 0) return esc;
  size_t nl = part.rfind(L'\n');
  if (nl != std::wstring_view::npos) return nl + 1;
  return max > 1 && IsHigh(part[max - 1]) ? max - 1 : max;
}

errors::Error PlainConsoleWriter::Write(std::string_view data) {
  std::string s = carry_ + std::string(data);
  carry_.clear();
  size_t text_start = 0;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '\x1b') {
      ++i;
      continue;
    }
    if (auto err = Text(std::string_view(s).substr(text_start, i - text_start))) return err;
    if (i + 1 == s.size()) {
      carry_ = s.substr(i);
      return {};
    }
    if (s[i + 1] != '[') {
      // A two-byte sequence: nothing the drawing needs.
      i += 2;
      text_start = i;
      continue;
    }
    size_t j = i + 2;
    while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7e)) ++j;
    if (j == s.size()) {
      carry_ = s.substr(i);
      return {};
    }
    Sequence(std::string_view(s).substr(i + 2, j - i - 2), s[j]);
    i = j + 1;
    text_start = i;
  }
  std::string_view rest = std::string_view(s).substr(text_start);
  size_t whole = WholeSequences(rest);
  carry_ = std::string(rest.substr(whole));
  return Text(rest.substr(0, whole));
}

errors::Error PlainConsoleWriter::Text(std::string_view text) {
  std::wstring wide = utf8::Wide(text);
  std::wstring_view rest(wide);
  while (!rest.empty()) {
    DWORD want = static_cast<DWORD>(FirstPart(rest, 8192));
    DWORD put = 0;
    if (!::WriteConsoleW(h_, rest.data(), want, &put, nullptr)) return LastError("write");
    if (put == 0) break;
    rest.remove_prefix(put);
  }
  return {};
}

void PlainConsoleWriter::Sequence(std::string_view params, char final) {
  if (params == "?25" && (final == 'h' || final == 'l')) {
    CONSOLE_CURSOR_INFO cursor;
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
  const SHORT by = static_cast<SHORT>(std::clamp(n, 1, 0x7fff));
  auto erase = [&](DWORD cells) {
    DWORD done = 0;
    (void)::FillConsoleOutputCharacterW(h_, L' ', cells, at, &done);
    (void)::FillConsoleOutputAttribute(h_, info.wAttributes, cells, at, &done);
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
      at.X = static_cast<SHORT>(std::clamp<int>(by - 1, 0, width - 1));
      break;
    case 'J':
      // Below the cursor, to the bottom of the window.
      if (n == 0 && at.Y <= window.Bottom) {
        erase(static_cast<DWORD>(width - at.X) +
              static_cast<DWORD>(width) * static_cast<DWORD>(window.Bottom - at.Y));
      }
      return;
    case 'K':
      if (n == 0) erase(static_cast<DWORD>(width - at.X));
      return;
    default:
      return;  // colours and anything else
  }
  (void)::SetConsoleCursorPosition(h_, at);
}

}  // namespace iostreams::console
