// The signature check against fixed keys and signatures made once with
// "openssl dgst -sha256 -sign", so each back-end is held to the same
// answers without a signing tool at test time.
#include <gtest/gtest.h>

#include <string>

#include "platform/signature/signature.h"

namespace {

// The P-256 key that made kSignatures.
const char kKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEC/O5Xr9qh81Te2ufu6Sv6n0mL060\n"
    "8C1wKYejzTc7ZoxOW6G2aVyT2fAf3Ef9/CnoM4S1v7Q6chmNJfqdkbJPbg==\n"
    "-----END PUBLIC KEY-----\n";
// A valid P-256 key that made none of the signatures: it parses, so the refusal has to come from
// the signature check itself.
const char kOtherKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEeS6Qt3S9d38y/RH2ePA1hS2Qux09\n"
    "Syyu6xDKJQUWYL50YyXST4/Rwlzgjv2O6XmQ0/0zPzWQekRMHlTDWWXh+A==\n"
    "-----END PUBLIC KEY-----\n";
// Well formed but on another curve, to reach the curve check rather than the parse error.
const char kP384Key[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAEudu5m53HEJ4yY+xK/CGN4qET/+tAoYj3\n"
    "sE0Snqd/YcRJ/GkYTbP8Jh9V82eaJ/u8PvAhH7oPEFkFPztZt3BfmShvYAEc6cgi\n"
    "WF14y2aie9zSpxuyuakyWgxjTw98XfUc\n"
    "-----END PUBLIC KEY-----\n";

// The line feed is part of the signed bytes; the array's closing NUL is not, as the conversion to
// string_view stops before it.
const char kImage[] = "signed image bytes\n";

// Turns each pair of hex digits into one byte: "3045" gives 0x30, 0x45. The i + 1 bound drops an
// odd last digit.
std::string Hex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Signatures of kImage by kKey; their integers have every DER length: a
// leading zero on r, on both, on neither, and an r of 30 bytes.
const std::string kSignatures[] = {
    Hex("3045022100b9816260d6ad75f084cda2e5e35dd11a8583ee4fbcf3c537bd7431fe68a4fa3b02207b9224"
        "3d8b95382f714529ac5ba11dc3f2e52b50fff67e62a7e0c6ea87658ea2"),
    Hex("3046022100a9b6f2f4c954cf11cb2b1efb11f4a7f43c33e6a3d6461d362af10795c301bfd3022100ac35"
        "a93bec42a6c94b1a799730327e566417ad18516bf10494c6226c65e1be17"),
    Hex("304402205b1ac89f67a770679162c16263c7d649c65142a040f1f996449b9a4a695618010220426ba942"
        "96be2529ca4e139b2d5b9a3ec9a8e4ef6953cf00e43d524104eeed77"),
    Hex("3043021f00a5169f7d59c76fe493a0121867a1bf617c2d0805371aeb29bc9e7e2719ec02206877f7b982"
        "827cfb5480670ca412716277768cea67f2261130c04bbcae0d8243"),
};

// Holds for each DER shape in kSignatures: the exact bytes pass, while one changed bit or one
// added byte is refused.
TEST(SignatureFixedTest, GoodSignaturesOfTheSameBytesOnly) {
  for (const auto& sig : kSignatures) {
    // An error converts to true when it is set, so false means a good signature. The sizes 71, 72,
    // 70 and 69 differ, so the printed one tells which entry failed.
    EXPECT_FALSE(signature::VerifyP256(kKey, kImage, sig)) << sig.size();
    std::string tampered = kImage;
    // Flips the lowest bit of the fourth byte: 'n' (0x6e) becomes 'o' (0x6f), and the length stays
    // the same.
    tampered[3] ^= 1;
    EXPECT_EQ(signature::VerifyP256(kKey, tampered, sig).message(), "signature does not match");
    EXPECT_EQ(signature::VerifyP256(kKey, std::string(kImage) + "x", sig).message(),
              "signature does not match");
  }
}

// Each case changes one input of a check that would otherwise pass, and names the error it must
// end in.
TEST(SignatureFixedTest, RefusesOtherKeysAndBrokenSignatures) {
  const std::string sig = kSignatures[0];
  std::string flipped_r = sig, flipped_s = sig;
  // In this signature r's content fills bytes 4 to 36 and s's ends at the last byte, so both flips
  // leave the DER lengths intact and only the numbers are wrong.
  flipped_r[10] ^= 0x01;
  flipped_s[sig.size() - 1] ^= 0x01;
  std::string long_form = sig;  // the same length in a long form, which DER forbids
  // The start 30 45 becomes 30 81 45: still a length of 69, but written in two bytes.
  long_form.replace(1, 1, "\x81\x45", 2);
  struct Case {
    const char* name;
    std::string pem;
    std::string sig;
    std::string want;
  } cases[] = {
      {"other key", kOtherKey, sig, "signature does not match"},
      {"empty", kKey, "", "signature does not match"},
      {"cut short", kKey, sig.substr(0, sig.size() - 1), "signature does not match"},
      {"trailing byte", kKey, sig + std::string(1, '\0'), "signature does not match"},
      {"r changed", kKey, flipped_r, "signature does not match"},
      {"s changed", kKey, flipped_s, "signature does not match"},
      {"raw r and s", kKey, std::string(64, '\x01'), "signature does not match"},
      {"long length form", kKey, long_form, "signature does not match"},
      {"P-384 key", kP384Key, sig, "public key is not an ECDSA P-256 key"},
      {"no key", "", sig, "invalid public key"},
      {"broken key", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", sig,
       "invalid public key"},
  };
  for (const auto& c : cases) {
    auto err = signature::VerifyP256(c.pem, kImage, c.sig);
    ASSERT_TRUE(err) << c.name;
    // Only the start is compared, because a back-end may add its own reason after "invalid public
    // key".
    EXPECT_EQ(err.message().substr(0, c.want.size()), c.want) << c.name << ": " << err.message();
  }
}

}  // namespace
