// A signing key pair made with the openssl command when a test runs, so no
// private key is ever kept in the repository.
#pragma once

#include <string>

namespace fake {

class SigningKey {
 public:
  // A new key on the named curve; aborts the test program if openssl fails.
  static SigningKey Generate(const std::string& curve = "prime256v1");

  const std::string& public_pem() const { return public_pem_; }
  // A DER signature over the SHA-256 digest of data.
  std::string Sign(const std::string& data) const;

 private:
  std::string private_pem_;
  std::string public_pem_;
};

}  // namespace fake
