/*
 * Checks MD5 and Base64 against fixed texts, then Base64 against its own inverse. MD5 results are
 * compared in Base64 form, so those tests depend on the encoder too. The refusal table pins both
 * the error text and its offset.
 */
#include "platform/digest/digest.h"

#include <gtest/gtest.h>

namespace digest {
namespace {

// Feeds the parts in order to one hash; the 16 digest bytes become 24 characters.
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
  // The same message cut in pieces, one of them empty, must give the digest of the whole.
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

TEST(DigestTest, DecodeBase64RoundTripsAndRefusesWhatIsNotStandard) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // Lengths 0, 37, 74 and so on to 222 leave remainders 0, 1 and 2 modulo 3, so unpadded, doubly
  // and singly padded texts all occur.
  for (size_t n = 0; n <= all.size(); n += 37) {
    auto back = DecodeBase64(Base64(all.substr(0, n)));
    ASSERT_TRUE(back.ok()) << n;
    EXPECT_EQ(*back, all.substr(0, n));
  }
  // Line breaks are skipped, as in PEM-style wrapped text.
  auto wrapped = DecodeBase64("Zm9v\r\nYg==\n");
  ASSERT_TRUE(wrapped.ok());
  EXPECT_EQ(*wrapped, "foob");

  // The offset is that of the first refused character, or the length of the text when it ends too
  // early.
  const struct {
    const char* in;
    const char* error;
  } bad[] = {
      {"Zm9", "illegal base64 data at input byte 3"},       // short group
      {"Zg", "illegal base64 data at input byte 2"},        // padding left out
      {"Zg=", "illegal base64 data at input byte 3"},       // half the padding
      {"Z===", "illegal base64 data at input byte 1"},      // too much padding
      {"Zg==Zg==", "illegal base64 data at input byte 4"},  // data after the end
      {"Zm9-", "illegal base64 data at input byte 3"},      // the URL alphabet
      {"Zm9_", "illegal base64 data at input byte 3"},
      {"Zm 9v", "illegal base64 data at input byte 2"},  // blanks
      {"Zm=v", "illegal base64 data at input byte 3"},
  };
  for (const auto& c : bad) {
    auto r = DecodeBase64(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error().message(), c.error) << c.in;
  }
}

}  // namespace
}  // namespace digest
