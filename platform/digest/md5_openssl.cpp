#include <openssl/evp.h>

#include <cstdlib>

#include "platform/digest/digest.h"

namespace digest {

struct Md5::State {
  EVP_MD_CTX* ctx = nullptr;
};

Md5::Md5() : s_(std::make_unique<State>()) {
  s_->ctx = EVP_MD_CTX_new();
  // Without a context or the algorithm nothing can be hashed at all.
  if (s_->ctx == nullptr || EVP_DigestInit_ex(s_->ctx, EVP_md5(), nullptr) != 1) std::abort();
}

Md5::~Md5() { EVP_MD_CTX_free(s_->ctx); }

void Md5::Update(std::string_view data) {
  if (!data.empty()) EVP_DigestUpdate(s_->ctx, data.data(), data.size());
}

std::array<uint8_t, 16> Md5::Sum() {
  std::array<uint8_t, 16> out{};
  unsigned int n = 0;
  EVP_DigestFinal_ex(s_->ctx, out.data(), &n);
  return out;
}

}  // namespace digest
