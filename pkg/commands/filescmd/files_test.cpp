/*
 * Runs ReadFileArgument on in-memory standard input and on a real temporary file, and pins the
 * content and the text of a failed read.
 */
#include "pkg/commands/filescmd/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(ReadFileArgumentTest, DashReadsStandardInput) {
  iostreams::TestIOStreams empty("");
  auto r = filescmd::ReadFileArgument(empty, "-", "--json-file");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, "");
  // The explicit length 4 keeps the NUL and what follows it; built from the bare literal, the
  // string would end after "a".
  iostreams::TestIOStreams some(std::string("a\0b\n", 4));
  EXPECT_EQ(*filescmd::ReadFileArgument(some, "-", "--json-file"), std::string("a\0b\n", 4));
}

TEST(ReadFileArgumentTest, NamedFile) {
  // The process id keeps test processes that run at the same time off each other's file.
  auto path = std::filesystem::temp_directory_path() / ("files-" + std::to_string(getpid()));
  {
    // The inner block destroys the stream, which flushes and closes the file before it is read
    // below.
    std::ofstream f(path, std::ios::binary);
    f << "content";
  }
  // Standard input holds other text, so a read from the wrong source would show.
  iostreams::TestIOStreams ios("ignored");
  EXPECT_EQ(*filescmd::ReadFileArgument(ios, path.string(), "--cert"), "content");
  std::filesystem::remove(path);
  auto r = filescmd::ReadFileArgument(ios, path.string(), "--cert");
  ASSERT_FALSE(r.ok());
  const std::string want = "failed to read file " + path.string() +
                           "(activated by --cert): open " + path.string() + ": ";
#if defined(_WIN32)
  // The reason is the system's text, which differs between versions.
  EXPECT_EQ(r.error().message().substr(0, want.size()), want);
#else
  EXPECT_EQ(r.error().message(), want + "no such file or directory");
#endif
}

}  // namespace
