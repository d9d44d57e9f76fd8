/*
 * Verifies the signature with OpenSSL's EVP interface. VerifyP256 parses the PEM key, insists on
 * the P-256 curve, then hashes and checks in one call. OpenSSL keeps its errors in a queue per
 * thread, so the code empties it on entry and again once a result is known.
 */
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <string>

#include "platform/signature/signature.h"

namespace signature {

namespace {

// Takes the oldest queued error, usually the root cause, and drops the rest.
std::string OpenSSLReason() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown reason";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

// One deleter for all three OpenSSL types; overloading picks the matching free function.
struct Free {
  void operator()(BIO* b) const { BIO_free(b); }
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

errors::Error VerifyP256(std::string_view public_key_pem, std::string_view data,
                         std::string_view der_signature) {
  // Without this, OpenSSLReason could report an error left by earlier, unrelated calls.
  ERR_clear_error();
  std::unique_ptr<BIO, Free> bio(
      BIO_new_mem_buf(public_key_pem.data(), static_cast<int>(public_key_pem.size())));
  if (!bio) return errors::New("out of memory");
  std::unique_ptr<EVP_PKEY, Free> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key) return errors::Errorf("invalid public key: {}", OpenSSLReason());
  char group[64] = {0};
  size_t group_len = 0;
  // OpenSSL's name for P-256 is prime256v1.
  if (!EVP_PKEY_is_a(key.get(), "EC") ||
      EVP_PKEY_get_group_name(key.get(), group, sizeof group, &group_len) != 1 ||
      std::string_view(group, group_len) != "prime256v1") {
    ERR_clear_error();
    return errors::New("public key is not an ECDSA P-256 key");
  }
  std::unique_ptr<EVP_MD_CTX, Free> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
    return errors::Errorf("cannot start signature check: {}", OpenSSLReason());
  }
  int rc = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(der_signature.data()),
                            der_signature.size(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size());
  ERR_clear_error();
  // 1 alone means a match: 0 is a mismatch and a negative value another failure, such as malformed
  // DER.
  if (rc != 1) return errors::New("signature does not match");
  return {};
}

}  // namespace signature
