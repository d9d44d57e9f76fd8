// Test aids: zlib's inflate as the independent reader of what we deflate,
// and text with binary between the words.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace gzip::test_support {

// Inflates one stream (window_bits as zlib's: -15 raw, 16 + 15 gzip);
// fails unless it ends exactly at the end of in.
inline std::string Inflate(const std::string& in, int window_bits) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, window_bits), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[65536];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream";
  inflateEnd(&z);
  return out;
}

// n bytes of words with a random byte in about one of four places.
inline std::string WordsAndBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  const char* words[] = {"deploy ", "bundle ", "tar ", "\n", "{\"a\":1}", "node_modules/"};
  std::string s;
  s.reserve(n);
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

}  // namespace gzip::test_support
