// The process's own streams on Windows when they are pipes: bytes pass
// as they are (no code page, no line-end change), and the end of a pipe is
// the end of input.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/iostreams/console_win.h"
#include "platform/iostreams/iostreams.h"
#include "platform/secrets/secrets.h"

namespace {

struct Pipe {
  HANDLE read = nullptr, write = nullptr;
  Pipe() { EXPECT_TRUE(::CreatePipe(&read, &write, nullptr, 1 << 16)); }
  ~Pipe() {
    if (read != nullptr) ::CloseHandle(read);
    if (write != nullptr) ::CloseHandle(write);
  }
};

// Runs fn with the standard handle which replaced by h.
template <class Fn>
void WithStdHandle(DWORD which, HANDLE h, Fn fn) {
  HANDLE saved = ::GetStdHandle(which);
  ASSERT_TRUE(::SetStdHandle(which, h));
  fn();
  ::SetStdHandle(which, saved);
}

TEST(IOStreamsWinTest, PipesCarryTheBytesAsTheyAre) {
  const std::string text = "caf\xC3\xA9 \xE2\x82\xAC\r\nline\n\xFF";
  Pipe out;
  WithStdHandle(STD_OUTPUT_HANDLE, out.write, [&] {
    auto ios = iostreams::System();
    EXPECT_FALSE(ios->OutIsTerminal());
    EXPECT_FALSE(ios->OutColor());
    ios->Print(text);
  });
  char buf[256];
  DWORD got = 0;
  ASSERT_TRUE(::ReadFile(out.read, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), text);

  Pipe in;
  DWORD put = 0;
  ASSERT_TRUE(::WriteFile(in.write, text.data(), static_cast<DWORD>(text.size()), &put, nullptr));
  ::CloseHandle(in.write);
  in.write = nullptr;
  WithStdHandle(STD_INPUT_HANDLE, in.read, [&] {
    auto ios = iostreams::System();
    EXPECT_FALSE(ios->InIsTerminal());
    auto all = io::ReadAll(ios->In());
    ASSERT_TRUE(all.ok()) << all.error().message();
    EXPECT_EQ(*all, text);
  });
}

TEST(IOStreamsWinTest, HeldSecretsAreMaskedOnThePipe) {
  Pipe out;
  WithStdHandle(STD_OUTPUT_HANDLE, out.write, [&] {
    auto ios = iostreams::System();
    secrets::Hold("tok-console-77");
    ios->Print("refused Bearer tok-console-77\n");
    secrets::ForgetAllForTesting();
  });
  char buf[256];
  DWORD got = 0;
  ASSERT_TRUE(::ReadFile(out.read, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "refused Bearer [masked]\n");
}

INPUT_RECORD Key(WORD vk, wchar_t ch, bool down = true, WORD repeat = 1) {
  INPUT_RECORD r{};
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = down;
  r.Event.KeyEvent.wRepeatCount = repeat;
  r.Event.KeyEvent.wVirtualKeyCode = vk;
  r.Event.KeyEvent.uChar.UnicodeChar = ch;
  return r;
}

// Each key read as a terminal sends it, whether the console hands out
// Windows keys or translates them itself (characters with no key code).
TEST(ConsoleKeysTest, KeysReadAsTheBytesATerminalSends) {
  INPUT_RECORD focus{};
  focus.EventType = FOCUS_EVENT;
  struct Case {
    const char* what;
    std::vector<INPUT_RECORD> events;
    std::string bytes;
  } cases[] = {
      {"up", {Key(VK_UP, 0), Key(VK_UP, 0, false)}, "\x1b[A"},
      {"down", {Key(VK_DOWN, 0)}, "\x1b[B"},
      {"right, left", {Key(VK_RIGHT, 0), Key(VK_LEFT, 0)}, "\x1b[C\x1b[D"},
      {"home, end", {Key(VK_HOME, 0), Key(VK_END, 0)}, "\x1b[H\x1b[F"},
      {"delete", {Key(VK_DELETE, 0)}, "\x1b[3~"},
      {"page up, page down", {Key(VK_PRIOR, 0), Key(VK_NEXT, 0)}, "\x1b[5~\x1b[6~"},
      {"F1, F12", {Key(VK_F1, 0), Key(VK_F12, 0)}, "\x1bOP\x1b[24~"},
      {"backspace", {Key(VK_BACK, L'\b'), Key(VK_BACK, L'\b', false)}, "\x7f"},
      {"enter, tab, escape",
       {Key(VK_RETURN, L'\r'), Key(VK_TAB, L'\t'), Key(VK_ESCAPE, 0x1b)},
       "\r\t\x1b"},
      {"Ctrl-C, Ctrl-D, Ctrl-Z", {Key('C', 3), Key('D', 4), Key('Z', 0x1a)}, "\x03\x04\x1a"},
      {"letters, with shift and released",
       {Key(VK_SHIFT, 0), Key('A', L'A'), Key('A', L'A', false), Key('B', L'b')},
       "Ab"},
      {"held down", {Key('A', L'a', true, 3)}, "aaa"},
      {"non-ASCII", {Key(0, 0x00e9), Key(0, 0x20ac)}, "\xc3\xa9\xe2\x82\xac"},
      {"a pair in two events", {Key(0, 0xd83d), Key(0, 0xde00)}, "\xf0\x9f\x98\x80"},
      {"a pair with a release between",
       {Key(0, 0xd83d), Key(0, 0xd83d, false), Key(0, 0xde00)},
       "\xf0\x9f\x98\x80"},
      {"half a pair", {Key(0, 0xd83d), Key('X', L'x')}, "\xef\xbf\xbdx"},
      {"the console's own translation", {Key(0, 0x1b), Key(0, L'['), Key(0, L'A')}, "\x1b[A"},
      {"Alt and the number pad", {Key(VK_MENU, 0x00e9, false)}, "\xc3\xa9"},
      {"no key", {focus, Key(VK_CONTROL, 0), Key(VK_CAPITAL, 0)}, ""},
  };
  for (const auto& c : cases) {
    iostreams::console::KeyEventReader keys(INVALID_HANDLE_VALUE);
    for (const auto& e : c.events) keys.Take(e);
    std::string got;
    char buf[64];
    // What was taken reads without a call to the console.
    while (got.size() < c.bytes.size()) {
      auto n = keys.Read(buf, 2);
      ASSERT_TRUE(n.ok()) << c.what;
      got.append(buf, *n);
    }
    EXPECT_EQ(got, c.bytes) << c.what;
  }
}

TEST(ConsoleWritesTest, ALongTextIsCutWhereNoCodeOrPairIsSplit) {
  const std::wstring pair = L"\xd83d\xde00";
  struct Case {
    const char* what;
    std::wstring text;
    size_t max;
    size_t first;
  } cases[] = {
      {"fits", L"ab\x1b[1mc", 8, 7},
      {"before the last code", L"ab\x1b[1mcd\x1b[0", 10, 8},
      {"after the last line end", L"ab\ncdefgh", 6, 3},
      {"before a cut pair", L"abcd" + pair + L"e", 5, 4},
      {"a pair that fits", L"abc" + pair + L"e", 5, 5},
      {"a code at the start only", L"\x1b[1mabcdef", 6, 6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(iostreams::console::FirstPart(c.text, c.max), c.first) << c.what;
  }
}

}  // namespace
