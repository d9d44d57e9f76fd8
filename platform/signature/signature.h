// Detached signatures of downloaded files.
#pragma once

#include <string_view>

#include "platform/errors/error.h"

namespace signature {

// Checks an ECDSA signature (DER, as "openssl dgst -sha256 -sign" writes it)
// over the SHA-256 digest of data, against a PEM public key that must be a
// P-256 key. Empty error when the signature is good.
errors::Error VerifyP256(std::string_view public_key_pem, std::string_view data,
                         std::string_view der_signature);

}  // namespace signature
