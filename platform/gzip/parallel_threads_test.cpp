// The writer where threads are scarce, as under a user's process limit:
// with fewer than it asks for it uses those it got, with none to spare for
// a worker or for the writer of the stream every write fails with the
// reason, and nothing reaches the output. Each case runs in a child under
// a user id of its own.
#include <gtest/gtest.h>

#include <string>

#include "platform/gzip/gzip_test_support.h"
#include "platform/gzip/parallel.h"
#include "tests/support/child.h"

namespace gzip {
namespace {

TEST(ParallelWriterThreadsTest, ScarceThreadsAreUsedOrReported) {
  if (!testsupport::IsAdministrator()) GTEST_SKIP() << "needs root for a user id of its own";
  const std::string in = test_support::WordsAndBytes(200 * 1024, 7);
  struct Case {
    unsigned spare;
    std::string error;  // empty: compressed with the threads there were
  } cases[] = {
      {0, "could not start the compressor's writer: Resource temporarily unavailable"},
      {1, "could not start the compressor: Resource temporarily unavailable"},
      {2, ""},  // one worker of the four asked for
      {3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spare);
    auto got = testsupport::InChild([&]() -> std::string {
      if (!testsupport::LimitThreads(c.spare)) return "no limit";
      io::StringWriter sink;
      std::string errors;
      {
        ParallelWriter w(sink, {6, 4, 32 * 1024});
        for (size_t off = 0; off < in.size(); off += 10000) {
          if (auto err = w.Write(std::string_view(in).substr(off, 10000))) {
            errors = err.message();
            break;
          }
        }
        auto closed = w.Close();
        if (closed.message() != errors) return "write: " + errors + ", close: " + closed.message();
      }
      if (!errors.empty()) return "error: " + errors + ", " + std::to_string(sink.str().size());
      return "ok: " + sink.str();
    });
    ASSERT_TRUE(got.has_value()) << "the child died";
    if (c.error.empty()) {
      ASSERT_EQ(got->substr(0, 4), "ok: ") << *got;
      EXPECT_EQ(test_support::Inflate(got->substr(4), 16 + 15), in);
    } else {
      EXPECT_EQ(*got, "error: " + c.error + ", 0");
    }
  }
}

}  // namespace
}  // namespace gzip
