/*
 * Checks the archive writer byte by byte. One group of tests takes EncodeHeader's blocks apart
 * with Field and ChecksumOk; the other drives a Writer into memory and compares what arrives.
 * SmallRooms and TextReader stand at the two ends of ReadContent: rooms of 5 bytes and reads of 3
 * do not line up, so content has to be carried across both. The last test runs its cases with and
 * without a lending output.
 */
#include "platform/tar/tar.h"

#include <gtest/gtest.h>

#include <array>

namespace tar {
namespace {

// Reads one header field as text up to its first NUL. A field with none, such as a name of exactly
// 100 bytes, comes back whole because find then yields npos.
std::string Field(const std::string& block, size_t off, size_t len) {
  std::string f = block.substr(off, len);
  return f.substr(0, f.find('\0'));
}

// Sums the first 512 bytes as unsigned values, with the eight checksum bytes counted as spaces,
// and compares that with the octal number stored there. A later block must be cut out before it is
// passed in.
bool ChecksumOk(const std::string& block) {
  unsigned sum = 0;
  for (size_t i = 0; i < 512; ++i)
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
  return std::stoul(Field(block, 148, 7), nullptr, 8) == sum;
}

TEST(TarTest, UstarFields) {
  Header h;
  h.name = "dir/file.txt";
  h.mode = kModeRegular | 0755;
  h.size = 5;
  h.mtime = 1700000000;
  std::string b = EncodeHeader(h);
  ASSERT_EQ(b.size(), 512u);
  EXPECT_EQ(Field(b, 0, 100), "dir/file.txt");
  EXPECT_EQ(Field(b, 100, 8), "0100755");
  EXPECT_EQ(Field(b, 108, 8), "0000000");
  EXPECT_EQ(Field(b, 116, 8), "0000000");
  EXPECT_EQ(Field(b, 124, 12), "00000000005");
  EXPECT_EQ(Field(b, 136, 12), "14524770400");
  EXPECT_EQ(b[156], '0');
  EXPECT_EQ(b.substr(257, 8), std::string("ustar\0"
                                          "00",
                                          8));
  EXPECT_EQ(Field(b, 265, 32), "");
  EXPECT_EQ(Field(b, 297, 32), "");
  EXPECT_TRUE(ChecksumOk(b));
}

TEST(TarTest, ExtendedHeaderOnlyWhenNeeded) {
  Header h;
  h.type = Type::kSymlink;
  h.mode = kModeSymlink | 0755;
  h.name = std::string(100, 'n');
  h.linkname = "t";
  EXPECT_EQ(EncodeHeader(h).size(), 512u);  // exactly 100 bytes fits
  h.name += "/x";
  h.linkname = "ziel-\xC3\xBC";
  h.mtime = -5;
  std::string out = EncodeHeader(h);
  // Three blocks: the header of the extended header (type 'x'), its records, and the ordinary
  // header at 1024.
  ASSERT_EQ(out.size(), 3 * 512u);
  EXPECT_EQ(out[156], 'x');
  EXPECT_TRUE(ChecksumOk(out));
  std::string records = Field(out, 512, 512);
  // Each length counts its own digits, the space and the newline: 3 + 6 + 2 + 1 = 12 for mtime, 4
  // + 5 + 102 + 1 = 112 for the 102-byte name.
  EXPECT_EQ(records, "20 linkpath=ziel-\xC3\xBC\n12 mtime=-5\n112 path=" + h.name + "\n");
  std::string main = out.substr(1024);
  EXPECT_EQ(main[156], '2');
  EXPECT_TRUE(ChecksumOk(main));
}

TEST(TarTest, RecordLengthCountsItsOwnDigits) {
  Header h;
  // Without its length the record has 9 bytes; one digit would make 10, which needs two digits, so
  // the length is 11. The size field below holds the same 11 in octal, 13.
  h.name = "\xC3\xA4";  // non-ASCII: a path record "11 path=..\n"
  std::string out = EncodeHeader(h);
  EXPECT_EQ(Field(out, 512, 512), "11 path=\xC3\xA4\n");
  EXPECT_EQ(Field(out, 124, 12), "00000000013");
}

TEST(TarTest, NamesThatAreNotUtf8AreMarkedBinary) {
  struct Case {
    std::string name, linkname;
    bool binary;
  } cases[] = {
      {"caf\xC3\xA9", "", false},     {"\xF0\x9F\x98\x80", "\xEF\xBF\xBD", false},
      {"bad\xFF", "", true},          {"ok", "cut\xC3", true},
      {"\xC0\xAF", "", true},          // overlong "/"
      {"\xED\xA0\x80", "", true},      // a surrogate
      {"\xF5\x80\x80\x80", "", true},  // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    Header h;
    h.name = c.name;
    h.linkname = c.linkname;
    std::string records = Field(EncodeHeader(h), 512, 512);
    EXPECT_EQ(records.find("hdrcharset=BINARY\n") != std::string::npos, c.binary)
        << testing::PrintToString(c.name + c.linkname);
  }
}

TEST(TarTest, WriterPadsAndEnds) {
  io::StringWriter sink;
  Writer w(sink);
  Header h;
  h.name = "a";
  h.mode = kModeRegular | 0644;
  h.size = 3;
  ASSERT_TRUE(w.WriteHeader(h).ok());
  // The refused write must leave no trace: "ab" is accepted next and must be the first content
  // stored.
  EXPECT_FALSE(w.Write("abcd").ok());  // longer than declared
  ASSERT_TRUE(w.Write("ab").ok());
  h.name = "b";
  EXPECT_FALSE(w.WriteHeader(h).ok());  // "a" misses a byte
  ASSERT_TRUE(w.FillRemaining().ok());
  ASSERT_TRUE(w.Close().ok());
  std::string s = sink.str();
  ASSERT_EQ(s.size(), 512u * 4);
  EXPECT_EQ(s.substr(512, 4), std::string("ab\0\0", 4));
  EXPECT_EQ(s.substr(1024), std::string(1024, '\0'));
}

// Lends a few bytes at a time, so that content takes many rooms.
class SmallRooms : public io::BufferWriter {
 public:
  errors::Error Write(std::string_view data) override {
    out += data;
    return {};
  }
  std::span<char> Room() override { return room_; }
  errors::Error Commit(size_t n) override {
    out.append(room_.data(), n);
    room_.fill('?');  // what is not committed must not show
    return {};
  }
  std::string out;

 private:
  std::array<char, 5> room_{};
};

// Reads a text three bytes at a time; past its end it fails, or ends.
class TextReader : public io::Reader {
 public:
  TextReader(std::string_view text, bool fails) : text_(text, 3), fails_(fails) {}
  errors::Result<size_t> Read(char* buf, size_t n) override {
    auto got = text_.Read(buf, n);
    if (!got.ok() && fails_) return errors::New("disk on fire");
    return got;
  }

 private:
  io::StepReader text_;
  bool fails_;
};

TEST(TarTest, ReadContentStopsAtTheDeclaredSizeOrTheReadersEnd) {
  struct {
    std::string text;
    bool fails;
    std::string stored, read_error, left;  // left: what the reader still has
    int64_t missing;
  } cases[] = {
      {"abcdefghijkl", false, "abcdefghijkl", "", "", 0},
      {"abcdefghijklmn", false, "abcdefghijkl", "", "mn", 0},
      {"abcdefg", false, "abcdefg", "EOF", "", 5},
      {"abcdefg", true, "abcdefg", "disk on fire", "", 5},
  };
  for (bool lend : {false, true}) {
    for (auto& c : cases) {
      SCOPED_TRACE(c.text + (c.fails ? " fails" : "") + (lend ? " lent" : ""));
      SmallRooms rooms;
      io::StringWriter plain;
      Writer w = lend ? Writer(rooms) : Writer(static_cast<io::Writer&>(plain));
      Header h;
      h.name = "f";
      h.size = 12;
      ASSERT_TRUE(w.WriteHeader(h).ok());
      TextReader r(c.text, c.fails);
      errors::Error read_error;
      ASSERT_TRUE(w.ReadContent(r, read_error).ok());
      EXPECT_EQ(read_error ? read_error.message() : "", c.read_error);
      EXPECT_EQ(w.Remaining(), c.missing);
      std::string out = lend ? rooms.out : plain.str();
      // Only content follows the header here: the padding of the last block is still owed, even
      // when all 12 bytes are in.
      EXPECT_EQ(out.substr(512), c.stored);
      char rest[8];
      // A further read shows that nothing past the declared size was taken: of 14 bytes 12 are
      // stored and "mn" is still there.
      auto n = r.Read(rest, sizeof rest);
      EXPECT_EQ(n.ok() ? std::string(rest, *n) : "", c.left);
    }
  }
}

}  // namespace
}  // namespace tar
