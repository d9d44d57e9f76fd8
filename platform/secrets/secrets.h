// The secrets the process holds (the access token, a proxy's credentials),
// kept so that no text the program writes shows one, whatever put it
// there: a server that echoes the Authorization header into its message,
// a proxy that echoes its credentials, a reply in the debug dump. The
// terminal writers mask every write; nothing else needs to.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/io/io.h"

namespace secrets {

// What a held secret shows as.
inline constexpr std::string_view kMask = "[masked]";

// Shorter texts are not held: masking every "abc" in the output would
// garble it, and no credential the program gets is that short.
inline constexpr size_t kMinLength = 6;

// Holds secret for the rest of the process, with the forms the program's
// escapers (strconv's, JSON's) turn it into, so that an escaped line masks
// it too. Cheap to call again with a secret already held.
void Hold(std::string_view secret);

// text with every piece that is a held secret replaced by kMask; where
// secrets overlap, the whole stretch is one mask.
std::string Mask(std::string_view text);

// Writes each text masked, in one call on out, so that a line written with
// one call stays one write.
class MaskingWriter : public io::Writer {
 public:
  explicit MaskingWriter(std::unique_ptr<io::Writer> out) : out_(std::move(out)) {}
  errors::Error Write(std::string_view data) override;

 private:
  std::unique_ptr<io::Writer> out_;
};

// Drops every held secret (for tests).
void ForgetAllForTesting();

}  // namespace secrets
