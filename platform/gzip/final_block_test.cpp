/*
 * Checks, with zlib as the judge, that the final block of a raw deflate stream is found and that
 * the stream can be made to go on. Deflate makes the streams, InflateWalk says where the final
 * block lies, and Unfinished reopens a copy, which must inflate together with the stream put after
 * it. Damaged or open streams must be refused and left as they were. The last tests join the
 * back-end's own blocks, directly and through ParallelWriter.
 */
#include "platform/gzip/final_block.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "platform/gzip/block.h"
#include "platform/gzip/gzip_test_support.h"
#include "platform/gzip/parallel.h"

namespace gzip::block {
namespace {

std::string Text(size_t n, unsigned seed) { return test_support::WordsAndBytes(n, seed); }

std::string Random(size_t n, unsigned seed) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Raw deflate by zlib; a flush every `every` bytes (0: none) adds the
// empty stored blocks a sync flush makes.
std::string Deflate(const std::string& in, int level, int strategy, size_t every = 0) {
  z_stream z{};
  // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning a
  // string cannot do.
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  // At least 1, since empty input would otherwise divide by zero below.
  size_t step = std::max<size_t>(every == 0 ? in.size() : every, 1);
  // The flushes need room beyond deflateBound: 300 bytes flushed one by one get 6 * 300 = 1800
  // bytes more.
  std::string out(deflateBound(&z, static_cast<uLong>(in.size())) + 64 + 6 * (in.size() / step),
                  '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  size_t off = 0;
  // The body runs once even for empty input, which still needs its Z_FINISH call to become a whole
  // stream.
  do {
    size_t n = std::min(step, in.size() - off);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + off));
    z.avail_in = static_cast<uInt>(n);
    off += n;
    int flush = off == in.size() ? Z_FINISH : Z_SYNC_FLUSH;
    EXPECT_EQ(deflate(&z, flush), flush == Z_FINISH ? Z_STREAM_END : Z_OK);
  } while (off < in.size());
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// Where zlib's inflate, stopping at each block, finds the final block.
FinalBlock InflateWalk(const std::string& raw) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  std::string window(1 << 16, '\0');
  // Header 0 is already right for a stream of one block, whose only boundary to record is its end.
  FinalBlock found{0, 0};
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(window.data());
    z.avail_out = static_cast<uInt>(window.size());
    int rc = inflate(&z, Z_BLOCK);
    if (rc != Z_OK) {
      ADD_FAILURE() << "inflate: " << rc;
      break;
    }
    // Whole bytes taken, less the bits of the last one not yet used: 5 bytes with 3 bits left over
    // give bit 37.
    uint64_t bit = uint64_t{z.total_in} * 8 - static_cast<uint64_t>(z.data_type & 7);
    // Without 128 inflate stopped for some other reason than a block's end, such as a full output
    // buffer, and the bit means nothing here.
    if ((z.data_type & 128) == 0) continue;
    if ((z.data_type & 64) != 0) {
      found.end = bit;
      break;
    }
    found.header = bit;
  }
  inflateEnd(&z);
  return found;
}

std::string InflateRaw(const std::string& in) { return test_support::Inflate(in, -15); }

// Unfinish on a copy, with the room it asks for.
std::string Unfinished(const std::string& raw) {
  std::vector<unsigned char> s(raw.begin(), raw.end());
  s.resize(raw.size() + 5);
  size_t n = raw.size();
  EXPECT_TRUE(Unfinish(s.data(), n));
  return std::string(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

// Every block type and every bit the final block can start and end on:
// stored, fixed and dynamic blocks, many blocks, empty stored blocks
// between them, codes of up to 15 bits.
TEST(FinalBlockTest, FoundWhereInflateFindsItAndTheStreamGoesOn) {
  std::string mixed = Text(300000, 1) + Random(100000, 2) + std::string(200000, '\0') + Text(1, 3);
  // Rare bytes get the longest codes.
  for (int rare = 0; rare < 256; ++rare)
    mixed += std::string(1 + rare % 3, static_cast<char>(rare));
  struct Case {
    const char* name;
    std::string in;
    int level, strategy;
    size_t every;
  } cases[] = {
      {"empty", "", 6, Z_DEFAULT_STRATEGY, 0},
      {"one byte", "x", 6, Z_DEFAULT_STRATEGY, 0},
      {"one byte, fixed", "x", 6, Z_FIXED, 0},
      {"empty, stored", "", 0, Z_DEFAULT_STRATEGY, 0},
      {"stored", Text(200000, 4), 0, Z_DEFAULT_STRATEGY, 0},
      {"random", Random(300000, 5), 6, Z_DEFAULT_STRATEGY, 0},
      {"fixed", Text(100000, 6), 6, Z_FIXED, 0},
      {"huffman only", Text(200000, 7), 6, Z_HUFFMAN_ONLY, 0},
      {"run lengths", mixed, 6, Z_RLE, 0},
      {"text, fast", Text(500000, 8), 1, Z_DEFAULT_STRATEGY, 0},
      {"mixed, best", mixed, 9, Z_DEFAULT_STRATEGY, 0},
      {"mixed, flushed", mixed, 6, Z_DEFAULT_STRATEGY, 77777},
      {"one byte at a time", Text(300, 9), 6, Z_DEFAULT_STRATEGY, 1},
  };
  const std::string next = Text(5000, 10);
  const std::string next_raw = Deflate(next, 6, Z_DEFAULT_STRATEGY);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string raw = Deflate(c.in, c.level, c.strategy, c.every);
    auto found = FindFinalBlock(raw);
    ASSERT_TRUE(found.has_value());
    FinalBlock want = InflateWalk(raw);
    EXPECT_EQ(found->header, want.header);
    EXPECT_EQ(found->end, want.end);
    // The two ways of adding the stored block both occur: "empty" ends at bit 10, so its last byte
    // has room for the three header bits and 4 bytes are added; "empty, stored" ends at bit 40, on
    // a byte boundary, and takes 5.
    std::string joined = Unfinished(raw);
    // Compared inside EXPECT_TRUE, so that a mismatch does not print hundreds of thousands of
    // bytes.
    EXPECT_TRUE(InflateRaw(joined + next_raw) == c.in + next);
    // Twice unfinished: the stream that went on can go on again.
    EXPECT_TRUE(InflateRaw(Unfinished(joined + next_raw) + next_raw) == c.in + next + next);
  }
}

TEST(FinalBlockTest, RefusesWhatIsNotOneWholeStream) {
  std::string raw = Deflate(Text(100000, 11), 6, Z_DEFAULT_STRATEGY);
  std::string unfinished = Unfinished(raw);  // no final block
  // Among these, the added zero byte leaves the end one byte short of the size, 0x07 and the 0xff
  // bytes start with the invalid block type 3, and the zeros read as a stored block whose two
  // lengths are not complements.
  for (const std::string& bad :
       {std::string(), raw.substr(0, raw.size() - 1), raw + '\0', raw.substr(0, raw.size() / 2),
        std::string("\x07", 1), std::string(64, '\xff'), std::string(64, '\0'), unfinished}) {
    EXPECT_FALSE(FindFinalBlock(bad).has_value()) << bad.size() << " bytes";
    std::vector<unsigned char> s(bad.begin(), bad.end());
    s.resize(bad.size() + 5, 0xAA);
    size_t n = bad.size();
    EXPECT_FALSE(Unfinish(s.data(), n));
    EXPECT_EQ(n, bad.size());
    // The final-block bit may be cleared only once the whole stream has been accepted, so a
    // refusal changes no byte.
    EXPECT_TRUE(std::string(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n)) == bad);
  }
}

// The back-end's pieces, each one not the last, then a last one: whatever
// a piece holds, they join into one stream.
TEST(CompressorTest, PiecesJoinWhateverTheyHold) {
  std::unique_ptr<Compressor> c = NewCompressor(6, DefaultBlockSize());
  ASSERT_NE(c, nullptr);
  const size_t piece = DefaultBlockSize();
  // The last piece needs a default block of at least 70000 bytes, as the unsigned subtraction
  // would wrap below that.
  const std::vector<std::string> pieces = {"",
                                           "x",
                                           Text(piece, 13),
                                           Random(piece, 14),
                                           std::string(piece, '\0'),
                                           Text(1000, 15),
                                           Random(70000, 16) + Text(piece - 70000, 17)};
  for (size_t last = 0; last < pieces.size(); ++last) {
    std::string raw, want, dict;
    // One round more than there are pieces: with last at 1, all seven go in as blocks that are not
    // the last, then "x" ends the stream. The same compressor must then start the next stream
    // afresh.
    for (size_t i = 0; i <= pieces.size(); ++i) {
      const std::string& p = pieces[i == pieces.size() ? last : i];
      std::string out;
      ASSERT_TRUE(c->Compress(dict, p, i == pieces.size(), out)) << i;
      raw += out;
      want += p;
      // The window reaches back over several short pieces, not just the one before; after "" and
      // "x" it is the single byte "x".
      dict = want.substr(want.size() - std::min<size_t>(want.size(), 32768));
    }
    EXPECT_TRUE(InflateRaw(raw) == want) << "last " << last;
  }
}

// Input of whole default blocks ends in an empty last block.
TEST(CompressorTest, WholeBlocksOfInputRoundTrip) {
  for (size_t blocks : {size_t{1}, size_t{2}, size_t{5}}) {
    std::string in = Text(blocks * DefaultBlockSize(), static_cast<unsigned>(blocks));
    io::StringWriter sink;
    ParallelWriter w(sink, {6, 3});
    ASSERT_TRUE(w.Write(in).ok());
    ASSERT_TRUE(w.Close().ok());
    std::string gz = sink.str();
    // A gzip header of 10 bytes and a trailer of 8 are cut off below; a shorter output would make
    // the unsigned length wrap.
    ASSERT_GT(gz.size(), 18u);
    EXPECT_TRUE(InflateRaw(gz.substr(10, gz.size() - 18)) == in) << blocks << " blocks";
  }
}

}  // namespace
}  // namespace gzip::block
