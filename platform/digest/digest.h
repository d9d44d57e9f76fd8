// Message digests and the standard Base64 text of their bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/errors/result.h"

namespace digest {

// MD5, fed in pieces.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void Update(std::string_view data);
  // The digest of everything fed so far; the object is spent afterwards.
  std::array<uint8_t, 16> Sum();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Standard Base64 (RFC 4648) with '=' padding.
std::string Base64(std::string_view bytes);
// Its inverse: padding required, nothing but the alphabet except line
// breaks (which are skipped); bits the padding leaves over are ignored.
// Error: "illegal base64 data at input byte N".
errors::Result<std::string> DecodeBase64(std::string_view text);

}  // namespace digest
