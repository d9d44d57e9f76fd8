#include "platform/digest/digest.h"

#include <gtest/gtest.h>

namespace digest {
namespace {

std::string Md5Base64(std::initializer_list<std::string_view> parts) {
  Md5 h;
  for (auto p : parts) h.Update(p);
  auto sum = h.Sum();
  return Base64(std::string_view(reinterpret_cast<const char*>(sum.data()), sum.size()));
}

TEST(DigestTest, Md5InPiecesIsTheWhole) {
  // RFC 1321 test vectors, in the Base64 form an upload declares.
  EXPECT_EQ(Md5Base64({}), "1B2M2Y8AsgTpgAmY7PhCfg==");
  EXPECT_EQ(Md5Base64({"abc"}), "kAFQmDzST7DWlj99KOF/cg==");
  EXPECT_EQ(Md5Base64({"a", "", "bc"}), "kAFQmDzST7DWlj99KOF/cg==");
}

TEST(DigestTest, Base64Padding) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
               {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}};
  for (auto& c : cases) EXPECT_EQ(Base64(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace digest
