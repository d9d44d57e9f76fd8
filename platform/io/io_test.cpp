/*
 * Tests the buffered reader and the stream helpers against sources held in memory. The first tests
 * pin down line ends and the end of stream on small texts. The long one runs a random mix of reads
 * over a fill function and follows its own position in the text, so each result can be compared
 * with the exact slice expected there. The last ones cover the limit of ReadAll and the identity
 * of the end-of-stream error.
 */
#include "platform/io/io.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/io/buffered.h"

namespace {

// Steps of 3 split the text as "fir", "st\r", "\nse" and so on, so the first line end straddles
// two refills. After that line the buffer still holds "se", which is where ReadByte gets its 's';
// after the second it holds "r", which ReadAll must deliver first.
TEST(BufferedReaderTest, LinesThenRawBytesLoseNothing) {
  const std::string text = "first\r\nsecond\nrest of it";
  io::StepReader src(text, 3);
  io::BufferedReader r(src);
  EXPECT_EQ(*r.ReadLine(), "first");
  EXPECT_EQ(*r.ReadByte(), 's');
  EXPECT_EQ(*r.ReadLine(), "econd");
  // What the line read buffered ahead is handed out before the source.
  auto rest = io::ReadAll(r);
  ASSERT_TRUE(rest.ok());
  EXPECT_EQ(*rest, "rest of it");
  EXPECT_TRUE(io::IsEof(r.ReadLine().error()));
}

// An empty line is a successful empty result, distinct from the end, and the end is reported again
// on each later read.
TEST(BufferedReaderTest, LastLineWithoutLineEndAndEmptyLines) {
  io::StringReader src("\n\nlast");
  io::BufferedReader r(src);
  EXPECT_EQ(*r.ReadLine(), "");
  EXPECT_EQ(*r.ReadLine(), "");
  EXPECT_EQ(*r.ReadLine(), "last");
  EXPECT_TRUE(io::IsEof(r.ReadLine().error()));
  EXPECT_TRUE(io::IsEof(r.ReadByte().error()));
}

// A source that must not be read: with a fill set, bytes come only from it.
class Untouchable : public io::Reader {
 public:
  // Records the failure and still reports the end, so that a reader that gets here stops instead
  // of looping.
  errors::Result<size_t> Read(char*, size_t) override {
    ADD_FAILURE() << "read the source past the fill";
    return io::Eof();
  }
};

// Every kind of read, in a seeded mix, over fills of random sizes into fresh
// storage each time: the same bytes as the text, views of the storage still
// intact at the end while the spent storages are kept, and the source never
// read.
TEST(BufferedReaderTest, EveryReadGoesThroughFillsAndViewsOutliveThem) {
  // A fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 rng(20261217);
  // Size 1 makes nearly every read cross from one storage to the next, while 64 lets many fit
  // inside a single one.
  for (size_t size : {1, 3, 16, 64}) {
    SCOPED_TRACE(size);
    std::string text;
    while (text.size() < 4000) {
      size_t len = rng() % 40;
      for (size_t i = 0; i < len; ++i) text += static_cast<char>('a' + rng() % 26);
      // Both separators occur, so line reads run across ";" and delimiter reads run across line
      // ends.
      text += (rng() % 3 == 0) ? ";" : "\n";
    }
    text += "tail";  // no line end at the very end

    Untouchable src;
    io::BufferedReader r(src, size);
    std::vector<io::BufferedReader::Storage> spent;
    const char* current = nullptr;  // the storage the last fill left
    size_t fed = 0;
    r.SetFill([&](io::BufferedReader::Storage& storage) -> errors::Result<size_t> {
      if (current != nullptr) {
        EXPECT_EQ(storage.get(), current) << "given another storage";
      }
      // Keeping the spent storage is what keeps earlier views valid; freeing it here would leave
      // them dangling. The first one kept is the reader's own initial buffer.
      spent.push_back(std::move(storage));
      if (fed == text.size()) {
        current = nullptr;  // at the end the reader is left without storage
        return io::Eof();
      }
      // Between 1 and size bytes, so short fills occur as well as full ones, but never an empty
      // one.
      size_t n = std::min<size_t>(1 + rng() % size, text.size() - fed);
      storage.reset(new char[size]);
      text.copy(storage.get(), n, fed);
      fed += n;
      current = storage.get();
      return n;
    });

    struct Seen {
      std::string_view view;
      size_t at;
    };
    std::vector<Seen> in_storage;  // views that lie in a fill's storage
    auto note = [&](std::string_view v, size_t at) {
      std::string_view region = r.Region();
      // Views into scratch are left out, since a later ReadView may overwrite it.
      if (v.data() >= region.data() && v.data() + v.size() <= region.data() + region.size()) {
        in_storage.push_back({v, at});
      }
    };

    size_t pos = 0;
    std::string scratch;
    while (pos < text.size()) {
      // Runs from 1 to 2 * size + 3, so for size 16 up to 35: requests fall below, at and well
      // above one storage.
      size_t want = 1 + rng() % (2 * size + 3);
      size_t left = text.size() - pos;
      switch (rng() % 7) {
        case 0: {
          auto line = r.ReadLine();
          ASSERT_TRUE(line.ok());
          size_t nl = text.find('\n', pos);
          // Without a further line end the read must return the unfinished tail.
          size_t end = nl == std::string::npos ? text.size() : nl;
          ASSERT_EQ(*line, text.substr(pos, end - pos));
          pos = nl == std::string::npos ? text.size() : nl + 1;
          break;
        }
        case 1: {
          auto c = r.ReadByte();
          ASSERT_TRUE(c.ok());
          ASSERT_EQ(*c, text[pos++]);
          break;
        }
        case 2: {
          std::string buf(want, '\0');
          auto n = r.Read(buf.data(), want);
          ASSERT_TRUE(n.ok());
          ASSERT_GT(*n, 0u);
          // Read may give fewer bytes than asked, so only the count it returned is compared and
          // added to the position.
          ASSERT_EQ(buf.substr(0, *n), text.substr(pos, *n));
          pos += *n;
          break;
        }
        case 3: {
          // Capped at what is left, because ReadFull fails when the text ends before the request
          // is met.
          std::string buf(std::min(want, left), '\0');
          size_t got = 0;
          ASSERT_FALSE(r.ReadFull(buf.data(), buf.size(), got));
          ASSERT_EQ(buf, text.substr(pos, buf.size()));
          pos += buf.size();
          break;
        }
        case 4: {
          size_t n = std::min(want, left);
          std::string_view v;
          size_t got = 0;
          ASSERT_FALSE(r.ReadView(n, scratch, v, got));
          ASSERT_EQ(v, text.substr(pos, n));
          note(v, pos);
          pos += n;
          break;
        }
        case 5: {
          // Takes nothing new: what the last fill left, or nothing.
          std::string_view taken;
          r.TakeBuffered([&](std::string_view b) {
            // With an empty buffer this takes nothing and the position stays; another kind of read
            // in a later round moves on.
            taken = b.substr(0, std::min(b.size(), want));
            return taken.size();
          });
          ASSERT_EQ(taken, text.substr(pos, taken.size()));
          note(taken, pos);
          pos += taken.size();
          break;
        }
        case 6: {
          size_t limit = std::min(want, left);
          std::string out;
          auto found = r.ReadUntil(';', limit, out);
          ASSERT_TRUE(found.ok());
          size_t semi = text.find(';', pos);
          // The delimiter counts only inside the first limit bytes. From position 10 with limit 5,
          // a ";" at 14 is found, but one at 15 stays unread and the result is false.
          bool within = semi != std::string::npos && semi < pos + limit;
          ASSERT_EQ(*found, within);
          if (within) {
            ASSERT_EQ(out, text.substr(pos, semi - pos));
            pos = semi + 1;
          } else {
            ASSERT_EQ(out, text.substr(pos, limit));
            pos += limit;
          }
          break;
        }
      }
    }
    // Each of these reads asks the fill again, so the end has to be repeatable even though the
    // reader no longer has storage.
    EXPECT_TRUE(io::IsEof(r.ReadLine().error()));
    EXPECT_TRUE(io::IsEof(r.ReadByte().error()));
    char c;
    EXPECT_TRUE(io::IsEof(r.Read(&c, 1).error()));
    // Compared only now, after all the fills, so storage reused too early would show as changed
    // bytes.
    for (const Seen& s : in_storage) {
      ASSERT_EQ(s.view, text.substr(s.at, s.view.size())) << "a view changed after later fills";
    }
  }
}

TEST(IoTest, ReadAllRespectsLimit) {
  io::StringReader src(std::string(100, 'x'));
  auto r = io::ReadAll(src, 99);
  EXPECT_FALSE(r.ok());
  // A fresh source, as the failed call has already consumed the first.
  io::StringReader src2(std::string(100, 'x'));
  EXPECT_EQ(io::ReadAll(src2, 100)->size(), 100u);
}

// Wrapping hides the end: ReadAll and Copy would return a wrapped Eof() as a failure instead of
// finishing.
TEST(IoTest, EofIsExact) {
  EXPECT_TRUE(io::IsEof(io::Eof()));
  EXPECT_FALSE(io::IsEof(errors::Wrap(io::Eof(), "x")));
  EXPECT_FALSE(io::IsEof(io::UnexpectedEof()));
  EXPECT_EQ(io::UnexpectedEof().message(), "unexpected EOF");
}

}  // namespace
