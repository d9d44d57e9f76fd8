#include "pkg/ostrelcommons/api.h"

namespace ostrelcommons {

errors::Result<Call> Api::Begin(const context::Context& ctx) const {
  auto token = Token(ctx);
  if (!token.ok()) return token.error();
  return With(*token);
}

Call Api::With(const identity::AccessToken& token) const {
  return Call{ostrel::client::runtime::BearerToken(token.Token), new_client_()};
}

}  // namespace ostrelcommons
