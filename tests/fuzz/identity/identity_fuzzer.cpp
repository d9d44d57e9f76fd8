// Any bytes as the body of each of the identity service's answers, and as
// the identity file. Nothing may crash or hang; a token an answer hands
// out is one the identity file keeps unchanged; a user's creation time and
// a file that reads are written and read back to the same value.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "identity/envelope.h"
#include "pkg/identity/state.h"
#include "platform/civil/rfc3339.h"

namespace {

namespace internal = identity::internal;

constexpr std::string_view kPath = "/home/user/.doran-tix/identity";

void SameToken(const identity::State& a, const identity::State& b) {
  if (a.AccessToken.has_value() != b.AccessToken.has_value()) std::abort();
  if (a.AccessToken && a.AccessToken->Token != b.AccessToken->Token) std::abort();
}

template <class T>
void Shown(const errors::Result<T>& r) {
  if (!r.ok()) (void)r.error().message();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);

  Shown(internal::SignInAnswer(data));
  Shown(internal::SignUpAnswer(data));

  auto token = internal::TokenAnswer(data);
  Shown(token);
  if (token.ok()) {
    const identity::State held{*token};
    auto back = identity::ParseState(identity::SerializeState(held), kPath);
    if (!back.ok()) std::abort();
    SameToken(held, *back);
  }

  auto me = internal::MeAnswer(data);
  Shown(me);
  if (me.ok() && *me && (*me)->createdAt) {
    const std::string once = civil::FormatRFC3339(*(*me)->createdAt);
    auto again = civil::ParseRFC3339(once);
    if (!again.ok() || civil::FormatRFC3339(*again) != once) std::abort();
  }

  auto state = identity::ParseState(data, kPath);
  if (state.ok()) {
    const std::string once = identity::SerializeState(*state);
    auto back = identity::ParseState(once, kPath);
    if (!back.ok() || identity::SerializeState(*back) != once) std::abort();
    SameToken(*state, *back);
  }
  return 0;
}
