// The process's own streams on Windows when they are pipes: bytes pass
// as they are (no code page, no line-end change), and the end of a pipe is
// the end of input. The console's pieces that need no console: keys, the
// cutting of long writes, colours as attributes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/iostreams/console_win.h"
#include "platform/iostreams/iostreams.h"
#include "platform/secrets/secrets.h"

namespace {

// Both ends close with the struct, so a test that closes one itself must then set it to null. The
// 64 KiB buffer asked for lets a test write its short text and read it back on one thread.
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
  // A failed ASSERT inside fn returns only from the lambda, so the saved handle still goes back
  // and later tests keep the process's own stream.
  HANDLE saved = ::GetStdHandle(which);
  ASSERT_TRUE(::SetStdHandle(which, h));
  fn();
  ::SetStdHandle(which, saved);
}

// The text holds what a conversion would change: two- and three-byte characters, a "\r\n" beside a
// bare "\n", and 0xFF, which no UTF-8 text contains.
TEST(IOStreamsWinTest, PipesCarryTheBytesAsTheyAre) {
  const std::string text = "caf\xC3\xA9 \xE2\x82\xAC\r\nline\n\xFF";
  Pipe out;
  WithStdHandle(STD_OUTPUT_HANDLE, out.write, [&] {
    // Made inside the swap because System() asks for the standard handles once, in its
    // constructor; one made earlier would hold the old handle.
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
  // With the write end closed, ReadFile fails with ERROR_BROKEN_PIPE once the bytes are used up,
  // which HandleReader turns into io::Eof(), so ReadAll can finish. The null keeps ~Pipe from
  // closing the handle twice.
  in.write = nullptr;
  WithStdHandle(STD_INPUT_HANDLE, in.read, [&] {
    auto ios = iostreams::System();
    EXPECT_FALSE(ios->InIsTerminal());
    auto all = io::ReadAll(ios->In());
    ASSERT_TRUE(all.ok()) << all.error().message();
    EXPECT_EQ(*all, text);
  });
}

// The secret is held only after the streams exist, so masking has to go by what is held when a
// text is written. The words around it stay.
TEST(IOStreamsWinTest, HeldSecretsAreMaskedOnThePipe) {
  Pipe out;
  WithStdHandle(STD_OUTPUT_HANDLE, out.write, [&] {
    auto ios = iostreams::System();
    secrets::Hold("tok-console-77");
    ios->Print("refused Bearer tok-console-77\n");
    // What is held lives outside ios, so it is dropped here lest it mask text in later tests.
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
  // A release gives nothing, save that of Alt, which carries the character typed on the number
  // pad. 0xD83D and 0xDE00 join as 0x10000 + (0x3D << 10) + 0x200 = U+1F600, the bytes F0 9F 98
  // 80; a first half followed by another character reads as U+FFFD.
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
    // A new reader for each case, so half a pair can't leak into the next. Take feeds it by hand,
    // so an invalid handle will do.
    iostreams::console::KeyEventReader keys(INVALID_HANDLE_VALUE);
    for (const auto& e : c.events) keys.Take(e);
    std::string got;
    char buf[64];
    // What was taken reads without a call to the console.
    while (got.size() < c.bytes.size()) {
      // Two bytes at most at a time: the four of "\x1b[3~" take at least two reads, so the reader
      // has to keep what did not fit.
      auto n = keys.Read(buf, 2);
      ASSERT_TRUE(n.ok()) << c.what;
      got.append(buf, *n);
    }
    EXPECT_EQ(got, c.bytes) << c.what;
  }
}

// FirstPart gives how many UTF-16 units to write first. In "before the last code" the text is 11
// units and the bound 10; the last code starts at 8, so 8 go out and the code stays whole for the
// next call. A code at 0 is no place to cut: a first part of 0 units would stop the writer's loop.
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

// The SGR codes the program writes, one after another as in a run of
// text, as console attributes; with the console's own colours grey on
// black, and white on blue.
TEST(ConsoleColorsTest, SgrCodesBecomeConsoleAttributes) {
  using iostreams::console::ApplySgr;
  using iostreams::console::Pen;
  using iostreams::console::PenAttributes;
  // A console attribute keeps the text colour in its low four bits and the background in the next
  // four; red, green and blue add up, and intensity brightens the sum.
  constexpr WORD R = FOREGROUND_RED, G = FOREGROUND_GREEN, B = FOREGROUND_BLUE,
                 I = FOREGROUND_INTENSITY, U = COMMON_LVB_UNDERSCORE;
  constexpr WORD kGrey = R | G | B, kOwn = kGrey, kWhiteOnBlue = R | G | B | I | BACKGROUND_BLUE;
  // Some results follow from the 256-colour palette: 196 is 16 + 36 * 5, full red, hence R | I,
  // and 21 is 16 + 5, full blue; from 232 on come greys, dark to light. An extended colour cut
  // short leaves what came before it, so "31;38" is still red.
  struct Case {
    const char* what;
    std::vector<const char*> codes;  // the parameters of each ESC [ ... m in turn
    WORD want;
    // The console's own attributes, which a reset and the codes 39 and 49 go back to.
    WORD base = kOwn;
  } cases[] = {
      {"nothing yet", {}, kOwn},
      {"reset, both forms", {"31", "0"}, kOwn},
      {"reset without a number", {"31", ""}, kOwn},
      {"bold", {"1"}, kGrey | I},
      {"faint grey is dark grey", {"2"}, I},
      {"underline", {"4"}, kGrey | U},
      {"red", {"31"}, R},
      {"green", {"32"}, G},
      {"yellow", {"33"}, R | G},
      {"blue", {"34"}, B},
      {"black, magenta, cyan, white", {"30", "35", "36", "37"}, kGrey},
      {"bold before a colour stays", {"1", "34"}, B | I},
      {"bright blue, italic passed over", {"3", "94"}, B | I},
      {"bright yellow", {"93"}, R | G | I},
      {"faint bright yellow is yellow", {"93", "2"}, R | G},
      {"faint red stays red", {"31", "2"}, R},
      {"underlined faint red", {"4", "2", "31"}, R | U},
      {"codes in one sequence", {"1;31"}, R | I},
      {"a reset inside one", {"4;31;0;32"}, G},
      {"ends of styles", {"1", "4", "22", "24"}, kGrey},
      {"back to the own colour", {"31", "39"}, kOwn},
      {"backgrounds", {"41"}, kGrey | BACKGROUND_RED},
      {"bright background, then its end", {"104", "49"}, kOwn},
      {"log grey (246)", {"38;5;246"}, I},
      {"faint grey (247)", {"38;5;247"}, I},
      {"light grey (250)", {"38;5;250"}, kGrey},
      {"near white (255)", {"38;5;255"}, kGrey | I},
      {"near black (232)", {"38;5;232"}, 0},
      {"palette red (196)", {"38;5;196"}, R | I},
      {"palette 0-15 as they are", {"38;5;4"}, B},
      {"palette background", {"48;5;21"}, kGrey | BACKGROUND_BLUE | BACKGROUND_INTENSITY},
      {"direct colour", {"38;2;250;10;10"}, R | I},
      {"cut short: the rest is passed over", {"38;5", "31;38"}, R},
      {"out of range", {"38;5;300"}, kOwn},
      {"unknown codes", {"5", "7", "8", "53", "999999999999"}, kOwn},
      {"a private sequence", {"?1"}, kOwn},
      {"own colours kept", {"31"}, R | BACKGROUND_BLUE, kWhiteOnBlue},
      {"faint on white", {"2"}, I | BACKGROUND_BLUE, kWhiteOnBlue},
      {"reset to white on blue", {"30;47", "0"}, kWhiteOnBlue, kWhiteOnBlue},
  };
  for (const auto& c : cases) {
    Pen pen;
    // The pen goes from code to code, so a later one builds on the earlier: "1" then "34" is
    // bright blue.
    for (const char* code : c.codes) pen = ApplySgr(pen, code);
    EXPECT_EQ(PenAttributes(pen, c.base), c.want) << c.what;
  }
}

}  // namespace
