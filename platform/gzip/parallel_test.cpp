#include "platform/gzip/parallel.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "platform/gzip/block.h"
#include "platform/gzip/gzip_test_support.h"

namespace gzip {
namespace {

// One gzip member, ending exactly at the end.
std::string Gunzip(const std::string& in) { return test_support::Inflate(in, 16 + 15); }

std::string Sample(size_t n, unsigned seed) { return test_support::WordsAndBytes(n, seed); }

TEST(ParallelWriterTest, RoundTripsAtEverySizeAndThreadCount) {
  const size_t block = 32 * 1024;
  for (size_t n : {size_t{0}, size_t{1}, block - 1, block, block + 1, 7 * block / 2, 20 * block}) {
    for (unsigned threads : {1u, 3u, 8u}) {
      std::string in = Sample(n, static_cast<unsigned>(n + threads));
      io::StringWriter sink;
      ParallelWriter w(sink, {6, threads, block});
      // Odd write sizes cross block boundaries.
      for (size_t off = 0; off < in.size(); off += 1000) {
        ASSERT_TRUE(w.Write(std::string_view(in).substr(off, 1000)).ok());
      }
      ASSERT_TRUE(w.Close().ok());
      EXPECT_EQ(Gunzip(sink.str()), in) << n << " bytes, " << threads << " threads";
    }
  }
}

std::string Compress(const std::string& in, ParallelOptions opt, size_t piece = 1 << 20) {
  io::StringWriter sink;
  ParallelWriter w(sink, opt);
  for (size_t off = 0; off < in.size(); off += piece) {
    EXPECT_TRUE(w.Write(std::string_view(in).substr(off, piece)).ok());
  }
  EXPECT_TRUE(w.Close().ok());
  return sink.str();
}

size_t OneStreamSize(const std::string& in, int level) {
  uLongf one = compressBound(static_cast<uLong>(in.size()));
  std::string single(one, '\0');
  EXPECT_EQ(
      compress2(reinterpret_cast<Bytef*>(single.data()), &one,
                reinterpret_cast<const Bytef*>(in.data()), static_cast<uLong>(in.size()), level),
      Z_OK);
  return one;
}

TEST(ParallelWriterTest, RatioCloseToOneStream) {
  std::string in = Sample(4 << 20, 1);
  std::string gz = Compress(in, {6, 4});  // the back-end's block size
  EXPECT_LT(static_cast<double>(gz.size()), 1.01 * static_cast<double>(OneStreamSize(in, 6)));
}

// Text like the sources of a deployed tree, where the blocks' lost windows
// would show; made here from a fixed seed, so the margin is the
// compressor's alone. 6 MiB is several blocks of either back-end.
TEST(ParallelWriterTest, DefaultBlocksStayWithinOnePercentOfLevelSix) {
  std::string in = test_support::SourceLike(6 << 20, 1);
  std::string gz = Compress(in, {6, 3});
  EXPECT_EQ(Gunzip(gz), in);
  const double one = static_cast<double>(OneStreamSize(in, 6));
  EXPECT_LT(static_cast<double>(gz.size()), 1.01 * one);
  if (!block::UsesDictionary()) {
    // The sample shows what a block loses without the window before it:
    // at a tenth of the size, far more than the margin.
    EXPECT_GT(static_cast<double>(Compress(in, {6, 3, 64 << 10}).size()), 1.01 * one);
  }
}

// Stored blocks (random bytes), long matches (zeros) and text each end a
// block differently; every kind must join with the next.
TEST(ParallelWriterTest, RoundTripsWhateverTheData) {
  std::mt19937 rng(7);
  std::string random(3 << 20, '\0');
  for (char& c : random) c = static_cast<char>(rng() & 0xFF);
  std::string zeros(3 << 20, '\0');
  std::string mixed =
      Sample(1 << 20, 3) + random.substr(0, 700000) + zeros.substr(0, 900000) + Sample(1 << 20, 4);
  for (const std::string* in : {&random, &zeros, &mixed}) {
    for (size_t block : {size_t{0}, size_t{40000}}) {
      EXPECT_EQ(Gunzip(Compress(*in, {6, 3, block}, 77777)), *in)
          << in->size() << " bytes, block " << block;
    }
  }
}

#ifndef _WIN32  // GNU gzip is not there for a Windows program
// GNU gzip, an independent reader: one member whose trailer it checks.
TEST(ParallelWriterTest, GzipReadsItBack) {
  std::string in = Sample(3 << 20, 5) + test_support::SourceLike(2 << 20, 6);
  // Unique per run: both back-ends' test binaries run this at once.
  std::random_device seed;
  std::string path = ::testing::TempDir() + "parallel_gzip_test_" + std::to_string(seed()) + "_" +
                     std::to_string(seed()) + ".gz";
  std::ofstream(path, std::ios::binary) << Compress(in, {6, 4});
  FILE* p = popen(("gzip -dc '" + path + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_TRUE(out == in) << out.size() << " bytes back of " << in.size();
  EXPECT_EQ(std::system(("gzip -t '" + path + "'").c_str()), 0);
  std::remove(path.c_str());
}
#endif

class FailingWriter : public io::Writer {
 public:
  errors::Error Write(std::string_view) override { return errors::New("disk full"); }
};

TEST(ParallelWriterTest, SinkFailureComesBack) {
  FailingWriter sink;
  ParallelWriter w(sink, {6, 2, 32 * 1024});
  std::string in = Sample(1 << 20, 2);
  errors::Error err;
  for (size_t off = 0; off < in.size() && err.ok(); off += 4096) {
    err = w.Write(std::string_view(in).substr(off, 4096));
  }
  errors::Error closed = w.Close();
  EXPECT_EQ(closed.message(), "disk full");
}

}  // namespace
}  // namespace gzip
