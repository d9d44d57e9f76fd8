#include "platform/secrets/secrets.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/strconv/escape.h"

namespace {

class SecretsTest : public ::testing::Test {
 protected:
  void TearDown() override { secrets::ForgetAllForTesting(); }
};

class Collect : public io::Writer {
 public:
  errors::Error Write(std::string_view data) override {
    writes.emplace_back(data);
    return {};
  }
  std::vector<std::string> writes;
};

TEST_F(SecretsTest, EveryPlaceAHeldSecretShowsIsMasked) {
  const std::string token = "tok-5e1f9a77";
  EXPECT_EQ(secrets::Mask("refused Bearer " + token), "refused Bearer " + token)
      << "nothing is masked before it is held";
  secrets::Hold(token);
  secrets::Hold("abc-def-ghi");
  secrets::Hold("def-ghi-jkl");
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Message:refused Bearer " + token + "}", "Message:refused Bearer [masked]}"},
      {token + token + " and " + token, "[masked][masked] and [masked]"},
      {"no secret here", "no secret here"},
      {"", ""},
      // Overlapping secrets make one mask, leaving no piece of either.
      {"<abc-def-ghi-jkl>", "<[masked]>"},
      {"tok-5e1f9a7", "tok-5e1f9a7"},  // a piece of it is not it
      {"X-Echo: " + token + "\r\n", "X-Echo: [masked]\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(secrets::Mask(c.in), c.want) << c.in;
}

TEST_F(SecretsTest, EscapedFormsAreMaskedAndTheLineStaysEscaped) {
  // A token read from the environment may hold anything.
  const std::string odd = "ab\tc\"d\\e<f>\nz";
  secrets::Hold(odd);
  for (const std::string& shown :
       {strconv::EscapeLine(odd), strconv::EscapeControls(odd), std::string(R"(ab\tc\"d\\e<f>\nz)"),
        std::string(R"(ab\tc\"d\\e\u003cf\u003e\nz)")}) {
    const std::string line = "Error: refused " + shown + " end\n";
    EXPECT_EQ(secrets::Mask(line), "Error: refused [masked] end\n") << shown;
  }
}

TEST_F(SecretsTest, ShortTextsAreNotHeld) {
  secrets::Hold("");
  secrets::Hold("abcde");
  EXPECT_EQ(secrets::Mask("abcde abcdef"), "abcde abcdef");
}

TEST_F(SecretsTest, TheWriterMasksEachWriteInOneCall) {
  auto collect = std::make_unique<Collect>();
  Collect* seen = collect.get();
  secrets::MaskingWriter w(std::move(collect));
  ASSERT_FALSE(w.Write("before anything is held\n"));
  secrets::Hold("SECRET-xyz-1");
  ASSERT_FALSE(w.Write("a SECRET-xyz-1 b SECRET-xyz-1\n"));
  ASSERT_FALSE(w.Write(""));
  EXPECT_EQ(seen->writes,
            (std::vector<std::string>{"before anything is held\n", "a [masked] b [masked]\n", ""}));
}

TEST_F(SecretsTest, HoldingWhileOthersWrite) {
  // Writers take the set as it is; a secret held meanwhile is masked from
  // the next write on.
  std::vector<std::thread> writers;
  std::atomic<bool> stop{false};
  for (int i = 0; i < 4; ++i) {
    writers.emplace_back([&stop] {
      while (!stop) (void)secrets::Mask("held-secret-0 held-secret-9 text");
    });
  }
  for (int i = 0; i < 10; ++i) secrets::Hold("held-secret-" + std::to_string(i));
  stop = true;
  for (auto& t : writers) t.join();
  EXPECT_EQ(secrets::Mask("held-secret-0 held-secret-9 text"), "[masked] [masked] text");
}

}  // namespace
