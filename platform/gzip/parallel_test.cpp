#include "platform/gzip/parallel.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace gzip {
namespace {

// Inflates one gzip member; fails unless it ends exactly at the end.
std::string Gunzip(const std::string& gz) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 16 + 15), Z_OK);
  std::string out;
  char buf[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the member";
  inflateEnd(&z);
  return out;
}

std::string Sample(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(n);
  const char* words[] = {"deploy ", "bundle ", "tar ", "\n", "{\"a\":1}", "node_modules/"};
  while (s.size() < n) {
    if (rng() % 4 == 0) {
      s += static_cast<char>(rng() & 0xFF);
    } else {
      s += words[rng() % 6];
    }
  }
  s.resize(n);
  return s;
}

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

TEST(ParallelWriterTest, RatioCloseToOneStream) {
  std::string in = Sample(4 << 20, 1);
  io::StringWriter sink;
  ParallelWriter w(sink, {6, 4, 128 * 1024});
  ASSERT_TRUE(w.Write(in).ok());
  ASSERT_TRUE(w.Close().ok());
  uLongf one = compressBound(static_cast<uLong>(in.size()));
  std::string single(one, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(single.data()), &one,
                      reinterpret_cast<const Bytef*>(in.data()), static_cast<uLong>(in.size()), 6),
            Z_OK);
  EXPECT_LT(static_cast<double>(sink.str().size()), 1.01 * static_cast<double>(one));
}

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
