#include <gtest/gtest.h>

#include "platform/fs/fs.h"
#include "platform/fs/stat.h"
#include "tests/e2e/runner.h"

namespace {

TEST(FsWinTest, ExecutableIsThisTestProgram) {
  auto exe = fs::Executable();
  ASSERT_TRUE(exe.ok()) << exe.error().message();
  EXPECT_EQ(fs::Base(*exe), "fs_test.exe");
}

}  // namespace
