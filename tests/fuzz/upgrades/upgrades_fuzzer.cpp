// Any bytes as what an upgrade check reads from outside. The version text
// taken is a short printable run that reads back as itself; a signature
// that verifies stops verifying once the image changes by one bit; an
// upgrades file that reads is written and read back to the same text.
// Nothing may crash or read out of bounds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pkg/selfupgrades/state.h"
#include "platform/signature/signature.h"
#include "ravolt/version_text.h"

namespace {

// The public half of the key that signed the seed images.
constexpr char kPublicKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEM90QzJ92umD6DcipwuJA/PUZKC7d\n"
    "SxLMIPgoxnCm/v01CRcMIzBT9/cd25qGdpsQsdH1eatvhb8JSw0CqVMdSQ==\n"
    "-----END PUBLIC KEY-----\n";

constexpr std::string_view kPath = "/home/user/.doran-tix/upgrades";

void Version(std::string_view body) {
  auto v = ravolt::PublishedVersion(body);
  if (!v.ok()) return;
  if (v->empty() || v->size() > ravolt::kMaxVersionText) std::abort();
  if (body.find(*v) == std::string_view::npos) std::abort();
  for (char c : *v) {
    if (c < 0x20 || c > 0x7e) std::abort();
  }
  auto again = ravolt::PublishedVersion(*v + "\r\n");
  if (!again.ok() || *again != *v) std::abort();
}

// The first byte is the signature's length, the rest after it the image.
void Signature(std::string_view data) {
  if (data.empty()) return;
  size_t n = static_cast<unsigned char>(data[0]);
  if (n + 1 > data.size()) return;
  const std::string_view sig = data.substr(1, n);
  std::string image(data.substr(1 + n));
  if (signature::VerifyP256(kPublicKey, image, sig)) return;
  if (image.empty()) {
    image.push_back('\0');
  } else {
    image[image.size() / 2] ^= 1;
  }
  if (!signature::VerifyP256(kPublicKey, image, sig)) std::abort();
}

void State(std::string_view text) {
  auto s = selfupgrades::DecodeState(text, kPath);
  if (!s.ok()) {
    (void)s.error().message();
    return;
  }
  const std::string once = selfupgrades::EncodeState(*s);
  auto back = selfupgrades::DecodeState(once, kPath);
  if (!back.ok() || selfupgrades::EncodeState(*back) != once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  Version(data);
  Signature(data);
  State(data);
  return 0;
}
