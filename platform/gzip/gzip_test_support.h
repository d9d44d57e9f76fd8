// Test aids: zlib's inflate as the independent reader of what we deflate,
// text with binary between the words, and text like source code.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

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

// n bytes that read and compress like a tree of C++ sources: nested
// blocks of statements, includes and comments over a vocabulary of names
// drawn unevenly (a few often, most rarely), as code reuses its names.
inline std::string SourceLike(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  // Skewed towards the first; mt19937's numbers are the same everywhere,
  // a distribution's need not be.
  auto pick = [&](size_t count) {
    const double u = static_cast<double>(rng()) / 4294967296.0;
    return static_cast<size_t>(static_cast<double>(count) * u * u * u);
  };
  const char* syllables[] = {"read", "write", "file", "path", "deploy", "stack", "name", "size",
                             "buf",  "err",   "out",  "in",   "key",    "map",   "env",  "log",
                             "api",  "conn",  "req",  "body", "tar",    "zip",   "cfg",  "dir"};
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    std::string name;
    const int parts = 1 + static_cast<int>(rng() % 3);
    const bool camel = rng() % 2 == 0;
    for (int k = 0; k < parts; ++k) {
      std::string part = syllables[rng() % std::size(syllables)];
      if (camel) {
        part[0] = static_cast<char>(part[0] - 'a' + 'A');
      } else if (k > 0) {
        name += '_';
      }
      name += part;
    }
    if (rng() % 4 == 0) name += std::to_string(rng() % 10);
    if (!camel && rng() % 3 == 0) name += '_';
    names.push_back(name);
  }
  const char* words[] = {"the",  "a",    "is",    "of",    "when", "file",  "one",   "that",
                         "each", "not",  "only",  "read",  "its",  "stays", "first", "error",
                         "to",   "from", "given", "until", "no",   "more",  "here",  "written"};
  const char* types[] = {"int",  "size_t",        "std::string",        "auto",
                         "bool", "errors::Error", "const std::string&", "std::vector<std::string>"};
  auto name = [&] { return names[pick(names.size())]; };
  std::string s;
  s.reserve(n + 256);
  int depth = 0;
  while (s.size() < n) {
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    switch (depth == 0 ? rng() % 4 : 4 + rng() % 8) {
      case 0:
        s += "#include \"" + name() + "/" + name() + ".h\"\n";
        break;
      case 1:
      case 2:
        s += std::string(types[pick(std::size(types))]) + " " + name() + "(" +
             types[pick(std::size(types))] + " " + name() + ") {\n";
        ++depth;
        break;
      case 3:
      case 4: {
        s += indent + "//";
        for (unsigned k = 3 + rng() % 9; k > 0; --k) s += " " + std::string(words[pick(24)]);
        s += "\n";
        break;
      }
      case 5:
        if (depth < 5) {
          s += indent + "if (" + name() + (rng() % 2 ? " != " : " == ") + name() + ") {\n";
          ++depth;
          break;
        }
        [[fallthrough]];
      case 6:
      case 7:
        s += indent + std::string(types[pick(std::size(types))]) + " " + name() + " = " + name() +
             "(" + name() + ", " + std::to_string(pick(1000)) + ");\n";
        break;
      case 8:
        s += indent + "if (auto err = " + name() + "." + name() + "()) return err;\n";
        break;
      case 9:
        s += indent + "return " + name() + ";\n";
        [[fallthrough]];
      case 10:
        --depth;
        s += std::string(static_cast<size_t>(depth) * 2, ' ') + "}\n";
        if (depth == 0) s += "\n";
        break;
      default:
        s += indent + name() + "->" + name() + "(\"" + name() + "\");\n";
        break;
    }
  }
  s.resize(n);
  return s;
}

}  // namespace gzip::test_support
