#include "platform/iostreams/iostreams.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/secrets/secrets.h"

namespace {

TEST(IOStreamsTest, ColourRule) {
  EXPECT_TRUE(iostreams::ColorFor(true, "xterm-256color"));
  EXPECT_TRUE(iostreams::ColorFor(true, nullptr));
  EXPECT_FALSE(iostreams::ColorFor(true, "dumb"));
  EXPECT_FALSE(iostreams::ColorFor(false, "xterm"));
}

TEST(IOStreamsTest, LinesFromThreadsStayWhole) {
  iostreams::TestIOStreams ios;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t) {
    ts.emplace_back([&ios, t] {
      for (int i = 0; i < 200; ++i) ios.Printf("thread {} line {:03}\n", t, i);
    });
  }
  for (auto& t : ts) t.join();
  std::string out = ios.OutText();
  size_t lines = 0, pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    ASSERT_NE(nl, std::string::npos);
    std::string line = out.substr(pos, nl - pos);
    ASSERT_EQ(line.size(), std::string("thread 0 line 000").size()) << line;
    ++lines;
    pos = nl + 1;
  }
  EXPECT_EQ(lines, 800u);
}

TEST(IOStreamsTest, HeldSecretsAreMaskedOnBothOutputs) {
  iostreams::TestIOStreams ios;
  secrets::Hold("tok-iostreams-41");
  ios.Printf("Error: refused Bearer {}\n", "tok-iostreams-41");
  ios.PrintErr("X-Echo: tok-iostreams-41\n");
  secrets::ForgetAllForTesting();
  EXPECT_EQ(ios.OutText(), "Error: refused Bearer [masked]\n");
  EXPECT_EQ(ios.ErrText(), "X-Echo: [masked]\n");
}

// What the mask keeps back (a write's end that may begin a secret) is
// written before standard input is read, and by Flush: a question shows
// whole before its answer is awaited. The raw streams pass a held secret
// as it is, after what was kept back.
TEST(IOStreamsTest, KeptBackEndsGoOutBeforeAReadAndPassTheRawStreamsInOrder) {
  iostreams::TestIOStreams ios("hunter\n");
  secrets::Hold("hunter-2-secret");
  ios.Print("Name? [hunter-");
  EXPECT_EQ(ios.OutText(), "Name? [");
  EXPECT_EQ(*ios.In().ReadLine(), "hunter");
  EXPECT_EQ(ios.OutText(), "Name? [hunter-");
  ios.PrintErr("hunter-2");
  (void)ios.RawErr().Write("-secret\n");
  ios.Print("hunt");
  ios.Flush();
  secrets::ForgetAllForTesting();
  EXPECT_EQ(ios.ErrText(), "hunter-2-secret\n");
  EXPECT_EQ(ios.OutText(), "Name? [hunter-hunt");
}

TEST(IOStreamsTest, InputIsSharedAndBuffered) {
  iostreams::TestIOStreams ios("yes\n123456\n");
  EXPECT_EQ(*ios.In().ReadLine(), "yes");
  EXPECT_EQ(*ios.In().ReadLine(), "123456");
  ios.Print("a");
  ios.PrintErr("b");
  EXPECT_EQ(ios.OutText(), "a");
  EXPECT_EQ(ios.ErrText(), "b");
}

}  // namespace
