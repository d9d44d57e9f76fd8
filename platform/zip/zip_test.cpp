/*
 * Builds archives in memory with ziptest::Build, opens them through a StringSource and checks what
 * Reader lists and extracts. Sound archives must read back byte for byte, and damaged or lying
 * ones must fail with an exact message. Where the failure shows matters: a bad end record or
 * directory stops Open, while a fault in one entry appears only when that entry is extracted. Read
 * and Data wrap those two steps, and a test that must see partial output calls Extract itself.
 */
#include "platform/zip/zip.h"

#include <gtest/gtest.h>

#include "platform/zip/zip_test_support.h"

namespace zip {
namespace {

using ziptest::Entry;

// The Reader takes over the source, so the archive's bytes live as long as the result does.
errors::Result<Reader> Read(const std::vector<Entry>& entries) {
  return Reader::Open(StringSource(ziptest::Build(entries)));
}

// An index outside the directory makes at() throw instead of reading past the vector. On an error
// the bytes already written to out are dropped with it.
errors::Result<std::string> Data(const Reader& r, size_t i, uint64_t max = UINT64_MAX) {
  io::StringWriter out;
  if (auto err = r.Extract(r.entries().at(i), out, max)) return err;
  return out.str();
}

// Every byte value and a run long enough to span several inflate chunks.
std::string Mixed() {
  std::string s;
  // The product needs unsigned arithmetic: at the last step 299999 * 7919 is 2375692081, past the
  // top of a signed 32-bit int but below 2^32, so it does not wrap.
  for (uint32_t i = 0; i < 300000; ++i) s += static_cast<char>((i * 7919u) % 251u);
  return s + std::string(200000, 'z');
}

TEST(ReaderTest, StoredDeflatedAndDescriptorEntriesReadBackExactly) {
  struct Case {
    const char* name;
    Entry entry;
  };
  Entry stored = Entry::File("a/stored.bin", Mixed());
  stored.deflate = false;
  Entry described = Entry::File("a/described.txt", "after the data\n");
  described.descriptor = true;
  // With zeros in the local header and no deflate end marker, nothing before or in the data tells
  // where it stops. Only the sizes in the central directory can make this case pass.
  Entry described_stored = Entry::File("a/described-stored", "raw");
  described_stored.deflate = false;
  described_stored.descriptor = true;
  const Case cases[] = {
      {"deflated", Entry::File("a/deflated.bin", Mixed())},
      {"stored", stored},
      {"descriptor", described},
      {"descriptor, stored", described_stored},
      {"empty", Entry::File("a/empty", "")},
  };
  std::vector<Entry> entries;
  for (const auto& c : cases) entries.push_back(c.entry);
  auto r = Read(entries);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The loop below indexes both lists with i, so a differing count must end the test here. Build
  // writes directory records in the order given, which makes entry i the one from case i.
  ASSERT_EQ(r->entries().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(r->entries()[i].name, cases[i].entry.name);
    auto data = Data(*r, i);
    ASSERT_TRUE(data.ok()) << data.error().message();
    // Compared inside EXPECT_TRUE so that a mismatch prints the size read, not half a megabyte of
    // data.
    EXPECT_TRUE(*data == cases[i].entry.data) << data->size();
  }
}

// The kind and bits come from the Unix mode when one is recorded, else from
// the MS-DOS attributes: read-only and folder.
TEST(ReaderTest, ModesFromUnixOrMSDOSAttributes) {
  // File() records a Unix host and mode, so both fields are overwritten afterwards. The high byte
  // of made_by names the host, and external is taken whole, both halves included.
  auto with = [](std::string name, uint16_t made_by, uint32_t external) {
    Entry e = Entry::File(std::move(name), "x");
    e.made_by = made_by;
    e.external = external;
    return e;
  };
  // Bits above 0777 must be dropped: 06755 reads as 0755 and 01777 as 0777. In the MS-DOS half
  // 0x01 is read-only and 0x10 is a folder, so 0x11 gives a folder with 0555. A name ending in a
  // slash or backslash is a folder even with no attribute set.
  struct Case {
    Entry entry;
    Kind kind;
    uint32_t mode;
  } cases[] = {
      {Entry::File("plain", "x", 0640), Kind::kFile, 0640},
      {Entry::File("setuid", "x", 06755), Kind::kFile, 0755},
      {Entry::File("sticky", "x", 01777), Kind::kFile, 0777},
      {Entry::Folder("dir/", 0750), Kind::kFolder, 0750},
      {Entry::Symlink("link", "target"), Kind::kSymlink, 0777},
      {with("fifo", ziptest::kMadeByUnix, 0010644u << 16), Kind::kOther, 0644},
      {with("dev", ziptest::kMadeByUnix, 0020644u << 16), Kind::kOther, 0644},
      // A Unix host that recorded no mode: the MS-DOS attributes count.
      {with("nomode", ziptest::kMadeByUnix, 0x01), Kind::kFile, 0444},
      {with("dos", ziptest::kMadeByMSDOS, 0x20), Kind::kFile, 0666},
      {with("dos-ro", ziptest::kMadeByMSDOS, 0x21), Kind::kFile, 0444},
      {with("dos-dir", ziptest::kMadeByMSDOS, 0x10), Kind::kFolder, 0777},
      {with("dos-ro-dir", ziptest::kMadeByMSDOS, 0x11), Kind::kFolder, 0555},
      {with("named-dir/", ziptest::kMadeByMSDOS, 0), Kind::kFolder, 0777},
      {with("backslash-dir\\", ziptest::kMadeByMSDOS, 0), Kind::kFolder, 0777},
      // A Windows host's attributes say nothing of Unix modes, whatever
      // the upper half holds.
      {with("ntfs", (11 << 8) | 20, (0120777u << 16) | 0x20), Kind::kFile, 0666},
  };
  std::vector<Entry> entries;
  for (const auto& c : cases) entries.push_back(c.entry);
  auto r = Read(entries);
  ASSERT_TRUE(r.ok()) << r.error().message();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].entry.name);
    EXPECT_EQ(r->entries()[i].kind, cases[i].kind);
    EXPECT_EQ(r->entries()[i].mode, cases[i].mode) << std::oct << r->entries()[i].mode;
  }
}

// Data that disagrees with its record fails, and nothing past the record
// or the limit is handed on.
TEST(ReaderTest, DataThatDisagreesWithItsRecordFails) {
  const std::string data(100000, 'a');
  // A nullopt leaves Build to record the true value, so a case falsifies one field at most and its
  // error can have one cause.
  auto lie = [&](bool deflate, std::optional<uint32_t> crc, std::optional<uint32_t> size) {
    Entry e = Entry::File("f", data);
    e.deflate = deflate;
    e.crc32 = crc;
    e.size = size;
    return e;
  };
  struct Case {
    const char* name;
    Entry entry;
    uint64_t max;
    std::string error;
  } cases[] = {
      {"wrong crc", lie(true, 1234, std::nullopt), UINT64_MAX, "zip: checksum error in entry f"},
      {"wrong crc, stored", lie(false, 1234, std::nullopt), UINT64_MAX,
       "zip: checksum error in entry f"},
      {"recorded smaller", lie(true, std::nullopt, 1000), UINT64_MAX,
       "zip: entry f is larger than recorded"},
      {"recorded larger", lie(true, std::nullopt, 200000), UINT64_MAX,
       "zip: entry f is shorter than recorded"},
      {"stored sizes differ", lie(false, std::nullopt, 1000), UINT64_MAX,
       "zip: stored entry f has differing sizes"},
      {"over the limit", lie(true, std::nullopt, std::nullopt), 99999,
       "zip: entry f is larger than the limit of 99999 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The lies sit in fields that Open does not check against the data, so opening must succeed
    // and the failure must come from Extract.
    auto r = Read({c.entry});
    ASSERT_TRUE(r.ok()) << r.error().message();
    io::StringWriter out;
    auto err = r->Extract(r->entries()[0], out, c.max);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_TRUE(err.Is<FormatError>());
    // Output written before the failure is allowed, but only up to the smaller of limit and
    // recorded size: 1000 bytes for "recorded smaller", 99999 for "over the limit".
    EXPECT_LE(out.str().size(), std::min<uint64_t>(c.max, c.entry.size.value_or(data.size())));
  }
}

// Archives whose structure is broken fail to open or to read, and never
// make the reader ask for more than the archive holds.
TEST(ReaderTest, BrokenArchivesFail) {
  const std::string good = ziptest::Build({Entry::File("a", "hello"), Entry::File("b", "world")});
  // Overwrites bytes in place, counted back from the end. The end record is 22 bytes here, so 22 -
  // from_end is the offset in it: 6 reaches the directory offset at 16, 14 the two entry counts at
  // 8, and 18 the disk number at 4.
  auto patched = [&](size_t from_end, std::string bytes) {
    std::string s = good;
    s.replace(s.size() - from_end, bytes.size(), bytes);
    return s;
  };
  // Patches holding zero bytes are built with an explicit length, since a plain literal would end
  // at the first zero and leave part of the field unchanged.
  struct Case {
    const char* name;
    std::string archive;
    std::string error;
  } cases[] = {
      {"empty", "", "zip: not a valid zip file"},
      {"text", "<html>Not Found</html>", "zip: not a valid zip file"},
      {"cut short", good.substr(0, good.size() - 5), "zip: not a valid zip file"},
      {"directory outside", patched(6, std::string("\xff\xff\x00\x00", 4)),
       "zip: the central directory lies outside the archive"},
      {"count lies", patched(14, std::string("\xff\xff\xff\xff", 4)),
       "zip: the central directory is shorter than its entry count"},
      {"split", patched(18, std::string("\x01\x00", 2)),
       "zip: archives split over disks are not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Reader::Open(StringSource(c.archive));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.error);
  }

  // A local header overwritten: the entry fails, the other still reads.
  std::string bad_local = good;
  // Build puts the first entry at offset 0, so this breaks the signature of a's local header. The
  // directory is untouched, which is why Open still succeeds.
  bad_local[0] = 'X';
  auto r = Reader::Open(StringSource(bad_local));
  ASSERT_TRUE(r.ok());
  auto first = Data(*r, 0);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().message(), "zip: entry a has no local header");
  EXPECT_EQ(*Data(*r, 1), "world");
}

// The end record is found behind a comment, even one that holds what looks
// like another end record.
TEST(ReaderTest, ArchiveCommentIsSkipped) {
  std::string s = ziptest::Build({Entry::File("a", "hello")});
  // Signature and 18 zeros make a complete 22-byte end record. It claims an empty comment although
  // 8 more bytes follow it, while the true record's comment length of 30 runs exactly to the end
  // of the archive.
  const std::string comment = std::string("PK\x05\x06", 4) + std::string(18, '\0') + " comment";
  // The comment length is the last field of the end record. Writing its low byte is enough because
  // 30 fits in it and the high byte is already zero.
  s[s.size() - 2] = static_cast<char>(comment.size());
  s += comment;
  auto r = Reader::Open(StringSource(s));
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r->entries().size(), 1u);
  EXPECT_EQ(*Data(*r, 0), "hello");
}

TEST(ReaderTest, UnsupportedEntriesFailWhenRead) {
  std::string s = ziptest::Build({Entry::File("a", "hello")});
  // Method 12 in the central directory (offset 10 of its record).
  const size_t cd = s.find(std::string("PK\x01\x02", 4));
  // The local header still says 8, so the error has to come from the method in the directory.
  s[cd + 10] = 12;
  auto r = Reader::Open(StringSource(s));
  ASSERT_TRUE(r.ok());
  auto data = Data(*r, 0);
  ASSERT_FALSE(data.ok());
  EXPECT_EQ(data.error().message(), "zip: entry a uses the unsupported compression method 12");
  // The method goes back to deflate first, so that encryption is the only reason left to fail.
  s[cd + 10] = 8;
  s[cd + 8] = 1;  // encrypted
  r = Reader::Open(StringSource(s));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(Data(*r, 0).error().message(), "zip: entry a is encrypted");
}

}  // namespace
}  // namespace zip
