/*
 * Runs the signature check as a round trip: a generated key signs an image, and VerifyP256 checks
 * the result with the public PEM. The first test changes the image after signing; the second keeps
 * the image and varies the key or the signature. Both compare message texts, so that wording is
 * part of what is tested.
 */
#include "platform/signature/signature.h"

#include <gtest/gtest.h>

#include "tests/fake/downloads/signing_key.h"

namespace {

TEST(SignatureTest, GoodSignatureOfTheSameBytesOnly) {
  auto key = fake::SigningKey::Generate();
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x
  // escape.
  std::string image =
      "\x7f"
      "ELF image bytes\n";
  std::string sig = key.Sign(image);
  EXPECT_FALSE(signature::VerifyP256(key.public_pem(), image, sig));

  std::string tampered = image;
  // Turns the 'F' (0x46) into 'G' (0x47) without changing the length.
  tampered[3] ^= 1;
  EXPECT_EQ(signature::VerifyP256(key.public_pem(), tampered, sig).message(),
            "signature does not match");
  EXPECT_EQ(signature::VerifyP256(key.public_pem(), image + "x", sig).message(),
            "signature does not match");
}

TEST(SignatureTest, RefusesOtherKeysAndBrokenSignatures) {
  auto key = fake::SigningKey::Generate();
  auto other = fake::SigningKey::Generate();
  std::string image = "image";
  std::string sig = key.Sign(image);
  struct Case {
    std::string pem;
    std::string sig;
    std::string want;
  } cases[] = {
      {other.public_pem(), sig, "signature does not match"},
      {key.public_pem(), "", "signature does not match"},
      {key.public_pem(), sig.substr(0, sig.size() - 1), "signature does not match"},
      {key.public_pem(), std::string(64, '\0'), "signature does not match"},
      {fake::SigningKey::Generate("secp384r1").public_pem(), sig,
       "public key is not an ECDSA P-256 key"},
      {"", sig, "invalid public key"},
      {"-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", sig, "invalid public key"},
  };
  for (const auto& c : cases) {
    auto err = signature::VerifyP256(c.pem, image, c.sig);
    ASSERT_TRUE(err) << c.want;
    // Compares the start only, since a reason may follow.
    EXPECT_EQ(err.message().substr(0, c.want.size()), c.want);
  }
}

}  // namespace
