#include "platform/secrets/secrets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

TEST_F(SecretsTest, PercentEncodedJSONAndHTMLFormsAreMasked) {
  // A token with the bytes each encoder changes.
  const std::string odd = "ab/c+d=e&f<g";
  secrets::Hold(odd);
  for (const char* shown : {
           "ab%2Fc%2Bd%3De%26f%3Cg",  // a query value
           "ab%2fc%2bd%3de%26f%3cg",  // the same, lower-case hex
           "ab%2Fc+d=e&f%3Cg",        // a path segment
           R"(ab\/c+d=e&f<g)",        // JSON with an escaped slash
           R"(ab\/c+d=e\u0026f\u003cg)",
           "ab/c+d=e&amp;f&lt;g",  // HTML
       }) {
    EXPECT_EQ(secrets::Mask(std::string("<") + shown + ">"), "<[masked]>") << shown;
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

namespace more {

// A writer whose output is one text, as the terminal shows it.
class Joined : public io::Writer {
 public:
  errors::Error Write(std::string_view data) override {
    text += data;
    last->assign(data);
    ++writes;
    return {};
  }
  std::string text;
  int writes = 0;
  // The last write, kept past the writer's end.
  std::shared_ptr<std::string> last = std::make_shared<std::string>();
};

class MaskingTest : public ::testing::Test {
 protected:
  void TearDown() override { secrets::ForgetAllForTesting(); }
};

TEST_F(MaskingTest, ASecretCutAcrossWritesAtEveryPlaceIsMaskedWhole) {
  const std::string token = "tok-9f3a-77c1-secret";
  secrets::Hold(token);
  secrets::Hold("tok-9f3a-other-one");  // shares the start: both are followed
  const std::string line = "refused Bearer " + token + " by tok-9f3a-77 now\n";
  const std::string want = "refused Bearer [masked] by tok-9f3a-77 now\n";
  for (size_t a = 0; a <= line.size(); ++a) {
    for (size_t b = a; b <= line.size(); ++b) {
      auto joined = std::make_unique<Joined>();
      Joined* seen = joined.get();
      {
        secrets::MaskingWriter w(std::move(joined));
        ASSERT_FALSE(w.Write(line.substr(0, a)));
        ASSERT_FALSE(w.Write(line.substr(a, b - a)));
        ASSERT_FALSE(w.Write(line.substr(b)));
        // Each write shows no piece of the secret on its own: what may
        // begin one waits for the next.
        EXPECT_EQ(seen->text.find("tok-9f3a-77c"), std::string::npos) << a << " " << b;
        EXPECT_EQ(seen->text, want) << a << " " << b;
      }
    }
  }
}

TEST_F(MaskingTest, WhatMayBeginASecretWaitsForTheNextWriteOrAFlush) {
  secrets::Hold("hunter-2-secret");
  auto joined = std::make_unique<Joined>();
  Joined* seen = joined.get();
  auto w = std::make_unique<secrets::MaskingWriter>(std::move(joined));
  ASSERT_FALSE(w->Write("a line of its own\n"));
  EXPECT_EQ(seen->text, "a line of its own\n") << "a line end begins no secret";
  ASSERT_FALSE(w->Write("progress: hunt"));
  EXPECT_EQ(seen->text, "a line of its own\nprogress: ");
  ASSERT_FALSE(w->Write("ing\n"));
  EXPECT_EQ(seen->text, "a line of its own\nprogress: hunting\n");
  ASSERT_FALSE(w->Write("prompt: hunter-"));
  ASSERT_FALSE(w->Flush());
  EXPECT_EQ(seen->text, "a line of its own\nprogress: hunting\nprompt: hunter-");
  // Bytes that pass unmasked come after what was kept back, as written.
  ASSERT_FALSE(w->Write("x hunter"));
  ASSERT_FALSE(w->Unmasked().Write("-2-secret\n"));
  EXPECT_EQ(seen->text, "a line of its own\nprogress: hunting\nprompt: hunter-x hunter-2-secret\n");
  ASSERT_FALSE(w->Write("end: hunter-2"));
  auto last = seen->last;
  w.reset();  // the writer's end writes what it kept
  EXPECT_EQ(*last, "hunter-2");
}

// The way out flushes what was kept back, but never waits for a write that
// is under way: one blocked on a full pipe would hold the exit for ever.
TEST_F(MaskingTest, TheFlushOnTheWayOutPassesAWriteUnderWay) {
  secrets::Hold("hunter-2-secret");
  class Blocking : public io::Writer {
   public:
    errors::Error Write(std::string_view data) override {
      std::unique_lock lock(mu);
      text += data;
      if (data == "blocks\n") {
        blocked = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
      }
      return {};
    }
    std::mutex mu;
    std::condition_variable cv;
    bool blocked = false, released = false;
    std::string text;
  };
  auto blocking = std::make_unique<Blocking>();
  Blocking* out = blocking.get();
  secrets::MaskingWriter w(std::move(blocking));
  ASSERT_FALSE(w.Write("prompt: hunter-"));
  ASSERT_FALSE(w.FlushUnlessBusy());
  EXPECT_EQ(out->text, "prompt: hunter-") << "an idle writer is flushed";
  std::thread writer([&] { (void)w.Unmasked().Write("blocks\n"); });
  {
    std::unique_lock lock(out->mu);
    ASSERT_TRUE(out->cv.wait_for(lock, std::chrono::seconds(5), [&] { return out->blocked; }));
  }
  EXPECT_FALSE(w.FlushUnlessBusy());  // returns at once
  {
    std::lock_guard lock(out->mu);
    out->released = true;
  }
  out->cv.notify_all();
  writer.join();
}

// A text masked as it grows, a look after each line, masks as the whole
// text masked at once would: secrets (two that overlap, in two forms) at
// every place around the looks' bounds, a line cut inside a secret.
TEST_F(MaskingTest, ATextMaskedAsItGrowsIsMaskedAsTheWhole) {
  const std::string token = "tok/grow-6d2e-91ab", other = "6d2e-91ab-more";
  secrets::Hold(token);
  secrets::Hold(other);
  for (size_t at = 4000; at < 4 * 1024 + 2 * 64 + 200; at += 3) {
    std::string text(at, 'x');
    text += token + "-more and \"tok\\/grow-6d2e-91ab\" " + token;
    text += std::string(9000, 'y') + token;
    std::string grown;
    secrets::GrowingMask mask;
    for (size_t i = 0, step = 1; i < text.size(); i += step, step = step % 97 + 13) {
      grown.append(text, i, step);
      mask.Look(grown);
    }
    mask.Finish(grown);
    ASSERT_EQ(grown, secrets::Mask(text)) << at;
    ASSERT_EQ(grown.find("6d2e"), std::string::npos) << at;
  }
  // Nothing held when it was made: nothing changes.
  secrets::ForgetAllForTesting();
  secrets::GrowingMask none;
  std::string text = token + std::string(20000, 'z');
  none.Look(text);
  none.Finish(text);
  EXPECT_TRUE(text.starts_with(token));
}

TEST_F(MaskingTest, AnExcerptIsMaskedBeforeItsCut) {
  const std::string token = "tok-1234567890-abcdef";
  secrets::Hold(token);
  const size_t limit = 40;
  // The token at every place around the cut: no piece of it shows, and
  // what shows is what an excerpt of the masked text shows.
  for (size_t start = 0; start <= limit + 2; ++start) {
    const std::string body = std::string(start, '.') + token + std::string(30, '-');
    for (bool longer : {false, true}) {
      const std::string shown = secrets::Excerpt(body, limit, longer);
      EXPECT_EQ(shown.find("tok-"), std::string::npos) << start << " " << shown;
      if (longer) {
        EXPECT_TRUE(shown.ends_with("...")) << shown;
      }
      if (start < limit) {
        EXPECT_TRUE(shown.starts_with(std::string(start, '.') + "[masked]")) << shown;
      }
    }
  }
  // The body read so far ends inside the token: that end is left out.
  for (size_t k = 1; k < token.size(); ++k) {
    const std::string shown = secrets::Excerpt("refused " + token.substr(0, k), limit, true);
    EXPECT_EQ(shown, "refused...") << k;
  }
  EXPECT_EQ(secrets::Excerpt("refused " + token, limit), "refused [masked]");
  EXPECT_GE(secrets::ExcerptReach(), token.size());
}

TEST_F(MaskingTest, NothingHeldChangesNoByte) {
  const std::string text = "eyJ\x1b[2J\r\n\xff\xfe half line";
  EXPECT_EQ(secrets::Mask(text), text);
  EXPECT_EQ(secrets::Excerpt(text, 5), strconv::Excerpt(text, 5));
  EXPECT_EQ(secrets::ExcerptReach(), 0u);
  auto joined = std::make_unique<Joined>();
  Joined* seen = joined.get();
  secrets::MaskingWriter w(std::move(joined));
  ASSERT_FALSE(w.Write(text));
  EXPECT_EQ(seen->text, text);
  EXPECT_EQ(seen->writes, 1);
}

// Many forms at once, over a long text: the one scan finds each where a
// plain search does.
void FindsWhatASearchFinds(int count) {
  std::vector<std::string> held;
  for (int i = 0; i < count; ++i) {
    held.push_back("Sec" + std::to_string(i * 7919) + "-" + std::string(1 + i % 5, 'Q'));
  }
  for (const auto& h : held) secrets::Hold(h);
  std::string text;
  uint32_t bits = 12345;
  while (text.size() < 200000) {
    bits = bits * 1103515245 + 12345;
    if (bits % 97 == 0) {
      text += held[(bits >> 8) % held.size()];
    } else {
      text += static_cast<char>("abcdef QSec-0123\n"[(bits >> 16) % 17]);
    }
  }
  // The reference: each form's places by a plain search, overlaps merged.
  std::vector<std::pair<size_t, size_t>> places;
  for (const auto& h : held) {
    for (size_t at = text.find(h); at != std::string::npos; at = text.find(h, at + 1)) {
      places.emplace_back(at, at + h.size());
    }
  }
  std::sort(places.begin(), places.end());
  std::string want;
  size_t done = 0;
  for (size_t i = 0; i < places.size();) {
    size_t end = places[i].second;
    size_t j = i + 1;
    while (j < places.size() && places[j].first < end) end = std::max(end, places[j++].second);
    want += text.substr(done, places[i].first - done) + "[masked]";
    done = end;
    i = j;
  }
  want += text.substr(done);
  ASSERT_GT(places.size(), 100u);
  EXPECT_TRUE(secrets::Mask(text) == want) << "the scan and the search differ";
}

TEST_F(MaskingTest, TheOneScanFindsWhatASearchPerFormFinds) {
  // A few secrets (one vector compare each) and more than the vectors hold.
  for (int count : {5, 40}) {
    SCOPED_TRACE(count);
    secrets::ForgetAllForTesting();
    FindsWhatASearchFinds(count);
  }
}

}  // namespace more
