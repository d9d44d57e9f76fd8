// The process's own streams on Windows when they are pipes: bytes pass
// as they are (no code page, no line-end change), and the end of a pipe is
// the end of input.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/iostreams/iostreams.h"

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

}  // namespace
