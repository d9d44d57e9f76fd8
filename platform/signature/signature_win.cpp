// The signature check with the system's crypto: the PEM key through crypt32
// (base64 and the SubjectPublicKeyInfo), SHA-256 and ECDSA through BCrypt.
#include <windows.h>
// windows.h first: these need its types.
#include <bcrypt.h>
#include <wincrypt.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors/result.h"
#include "platform/signature/signature.h"

namespace signature {

namespace {

constexpr size_t kCoord = 32;  // bytes of a P-256 coordinate

// The DER of the named curve's identifier, 1.2.840.10045.3.1.7.
constexpr unsigned char kP256Oid[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};

// Inside this struct the name LocalFree means the struct itself, so the system function needs the
// leading colons.
struct LocalFree {
  void operator()(void* p) const { ::LocalFree(p); }
};

// Owns a BCrypt algorithm provider. A failed open leaves the handle null, so callers test get()
// before using it. Copying is barred because two owners would close the same handle twice.
class Alg {
 public:
  explicit Alg(const wchar_t* name) {
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&h_, name, nullptr, 0))) h_ = nullptr;
  }
  ~Alg() {
    if (h_ != nullptr) ::BCryptCloseAlgorithmProvider(h_, 0);
  }
  Alg(const Alg&) = delete;
  Alg& operator=(const Alg&) = delete;
  BCRYPT_ALG_HANDLE get() const { return h_; }

 private:
  BCRYPT_ALG_HANDLE h_ = nullptr;
};

// Owns a BCrypt key handle, which starts null and is filled through out(). Calling out() on a Key
// that already holds a handle would leak the old one.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (h_ != nullptr) ::BCryptDestroyKey(h_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  BCRYPT_KEY_HANDLE* out() { return &h_; }
  BCRYPT_KEY_HANDLE get() const { return h_; }

 private:
  BCRYPT_KEY_HANDLE h_ = nullptr;
};

// Call it straight after the failing function, before another system call replaces the last error.
// BCrypt calls return their status instead, so their errors do not use it.
std::string WinReason() { return fmt::format("Windows error {}", ::GetLastError()); }

// The key's SubjectPublicKeyInfo (DER) from its PEM text.
errors::Result<std::vector<unsigned char>> PemToDer(std::string_view pem) {
  // CryptStringToBinaryA takes a length of 0 to mean NUL-terminated text, which a string_view need
  // not be.
  if (pem.empty()) return errors::New("invalid public key: no PEM data");
  DWORD n = 0;
  const auto len = static_cast<DWORD>(pem.size());
  // The first call, with no buffer, only asks for the size; the second one decodes.
  if (!::CryptStringToBinaryA(pem.data(), len, CRYPT_STRING_BASE64HEADER, nullptr, &n, nullptr,
                              nullptr)) {
    return errors::Errorf("invalid public key: {}", WinReason());
  }
  std::vector<unsigned char> der(n);
  if (!::CryptStringToBinaryA(pem.data(), len, CRYPT_STRING_BASE64HEADER, der.data(), &n, nullptr,
                              nullptr)) {
    return errors::Errorf("invalid public key: {}", WinReason());
  }
  der.resize(n);
  return der;
}

// One positive INTEGER of a DER signature, left-padded to 32 bytes. False
// for anything not in its one DER form.
bool ReadInteger(std::string_view& der, unsigned char out[kCoord]) {
  // On success der is moved past this integer, so the next call reads the one after it.
  if (der.size() < 2 || der[0] != 0x02) return false;
  size_t len = static_cast<unsigned char>(der[1]);
  // A 32-byte value with its top bit set needs a zero in front, hence up to 33 bytes.
  if (len == 0 || len > kCoord + 1 || der.size() < 2 + len) return false;
  std::string_view v = der.substr(2, len);
  der.remove_prefix(2 + len);
  if (static_cast<unsigned char>(v[0]) & 0x80) return false;  // negative
  // A leading zero is allowed only where the next byte has its top bit set: 00 b9 passes, 00 7f is
  // refused as a longer form of 7f.
  if (v.size() > 1 && v[0] == 0 && !(static_cast<unsigned char>(v[1]) & 0x80)) return false;
  if (v[0] == 0) v.remove_prefix(1);
  // Catches 33 bytes that did not begin with a zero.
  if (v.size() > kCoord) return false;
  std::memset(out, 0, kCoord);
  // Right-aligned: a 30-byte r lands at out + 2, after two zero bytes.
  std::memcpy(out + (kCoord - v.size()), v.data(), v.size());
  return true;
}

// r and s side by side, as BCrypt takes them, from SEQUENCE { r, s }.
bool SignatureToRaw(std::string_view der, unsigned char raw[2 * kCoord]) {
  if (der.size() < 2 || der[0] != 0x30) return false;
  size_t len = static_cast<unsigned char>(der[1]);
  // Two integers take at most 2 * (2 + 33) = 70 bytes, below the 0x80 where long forms begin. The
  // exact size match refuses cut or trailing bytes.
  if (len >= 0x80 || der.size() != 2 + len) return false;  // both integers fit a short form
  der.remove_prefix(2);
  // The order matters: the first call consumes r and leaves der at s. The last test refuses
  // anything after s inside the sequence.
  return ReadInteger(der, raw) && ReadInteger(der, raw + kCoord) && der.empty();
}

}  // namespace

// Decodes the key and checks its curve, repacks its point for BCrypt, hashes the data, and only
// then parses and verifies the signature. A bad key is thus reported ahead of a bad signature.
errors::Error VerifyP256(std::string_view public_key_pem, std::string_view data,
                         std::string_view der_signature) {
  auto der = PemToDer(public_key_pem);
  if (!der.ok()) return der.error();
  CERT_PUBLIC_KEY_INFO* info = nullptr;
  DWORD info_len = 0;
  if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der->data(),
                             static_cast<DWORD>(der->size()), CRYPT_DECODE_ALLOC_FLAG, nullptr,
                             &info, &info_len)) {
    return errors::Errorf("invalid public key: {}", WinReason());
  }
  // The decoder allocated one block holding the structure and all it points to. alg and point
  // refer into it, so the owner has to live until the point is copied.
  std::unique_ptr<CERT_PUBLIC_KEY_INFO, LocalFree> info_owner(info);
  const CRYPT_ALGORITHM_IDENTIFIER& alg = info->Algorithm;
  // The algorithm identifier only says elliptic curve; the curve is named in the parameters, so
  // both are compared.
  const bool p256 = alg.pszObjId != nullptr &&
                    std::strcmp(alg.pszObjId, szOID_ECC_PUBLIC_KEY) == 0 &&
                    alg.Parameters.cbData == sizeof kP256Oid &&
                    std::memcmp(alg.Parameters.pbData, kP256Oid, sizeof kP256Oid) == 0;
  if (!p256) return errors::New("public key is not an ECDSA P-256 key");
  // An uncompressed point: 0x04, X, Y.
  const CRYPT_BIT_BLOB& point = info->PublicKey;
  // 1 + 2 * 32 = 65 bytes. A compressed point, with only X, is refused here.
  if (point.cbData != 1 + 2 * kCoord || point.pbData[0] != 0x04) {
    return errors::New("invalid public key: not an uncompressed P-256 point");
  }
  // BCrypt's layout is a header followed by X and Y, so the 0x04 marker is skipped in the copy.
  std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kCoord);
  auto* header = reinterpret_cast<BCRYPT_ECCKEY_BLOB*>(blob.data());
  header->dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
  header->cbKey = kCoord;
  std::memcpy(blob.data() + sizeof(BCRYPT_ECCKEY_BLOB), point.pbData + 1, 2 * kCoord);

  Alg ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  Alg sha256(BCRYPT_SHA256_ALGORITHM);
  if (ecdsa.get() == nullptr || sha256.get() == nullptr) {
    return errors::New("cannot start signature check: ECDSA P-256 or SHA-256 unavailable");
  }
  // Declared after ecdsa, so it is destroyed first, while its provider is still open.
  Key key;
  if (!BCRYPT_SUCCESS(::BCryptImportKeyPair(ecdsa.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.out(),
                                            blob.data(), static_cast<ULONG>(blob.size()), 0))) {
    return errors::New("invalid public key: the point is not on the curve");
  }

  unsigned char digest[32];
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(sha256.get(), &hash, nullptr, 0, nullptr, 0, 0))) {
    return errors::New("cannot start signature check: no SHA-256 hash");
  }
  bool hashed = true;
  for (std::string_view rest = data; hashed && !rest.empty();) {
    // BCryptHashData takes a 32-bit length, so data goes in pieces of at most 1 GiB: 2.5 GiB makes
    // three calls. Empty data makes none and gives the digest of an empty message.
    ULONG n = rest.size() > (1u << 30) ? (1u << 30) : static_cast<ULONG>(rest.size());
    hashed = BCRYPT_SUCCESS(
        ::BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(rest.data())), n, 0));
    rest.remove_prefix(n);
  }
  // A failed piece skips the finish, but the hash object is still destroyed before returning.
  hashed = hashed && BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest, sizeof digest, 0));
  ::BCryptDestroyHash(hash);
  if (!hashed) return errors::New("cannot check signature: hashing failed");

  unsigned char raw[2 * kCoord];
  // Malformed DER gets the same message as a wrong signature.
  if (!SignatureToRaw(der_signature, raw)) return errors::New("signature does not match");
  NTSTATUS rc =
      ::BCryptVerifySignature(key.get(), nullptr, digest, sizeof digest, raw, sizeof raw, 0);
  if (!BCRYPT_SUCCESS(rc)) return errors::New("signature does not match");
  return {};
}

}  // namespace signature
