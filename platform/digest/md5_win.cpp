#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <cstdlib>

#include "platform/digest/digest.h"

namespace digest {

namespace {
// Opened once and kept: the provider is thread-safe and costly to open.
BCRYPT_ALG_HANDLE Provider() {
  static BCRYPT_ALG_HANDLE alg = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&h, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
      h = nullptr;
    }
    return h;
  }();
  return alg;
}
}  // namespace

struct Md5::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Md5::Md5() : s_(std::make_unique<State>()) {
  // Without the algorithm nothing can be hashed at all.
  BCRYPT_ALG_HANDLE alg = Provider();
  if (alg == nullptr ||
      !BCRYPT_SUCCESS(::BCryptCreateHash(alg, &s_->hash, nullptr, 0, nullptr, 0, 0))) {
    std::abort();
  }
}

Md5::~Md5() { ::BCryptDestroyHash(s_->hash); }

void Md5::Update(std::string_view data) {
  while (!data.empty()) {
    ULONG n = data.size() > (1u << 30) ? (1u << 30) : static_cast<ULONG>(data.size());
    ::BCryptHashData(s_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), n, 0);
    data.remove_prefix(n);
  }
}

std::array<uint8_t, 16> Md5::Sum() {
  std::array<uint8_t, 16> out{};
  ::BCryptFinishHash(s_->hash, out.data(), static_cast<ULONG>(out.size()), 0);
  return out;
}

}  // namespace digest
