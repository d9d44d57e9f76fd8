// Server texts reach the terminal as text: escape sequences in a user name
// or a server's message come out escaped, never as codes the terminal runs.
#include <gtest/gtest.h>

#include "tests/e2e/runner.h"
#include "tests/fake/identity/identity_service.h"

namespace {

using fake::IdentityService;

// The loop variable is unsigned because a signed char would make UTF-8 bytes above 0x7f negative,
// so they would pass for codes below 0x20. Tab and newline are let through as ordinary layout. The
// final search catches U+009B, the one-character form of ESC [, whose two UTF-8 bytes are both too
// high for the loop to notice.
bool HoldsControlCodes(const std::string& s) {
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) return true;
  }
  return s.find("\xc2\x9b") != std::string::npos;
}

class EscapingE2E : public ::testing::Test {
 protected:
  EscapingE2E() {
    for (const auto& [k, v] : svc_.TestingEnv()) r_.SetEnv(k, v);
    // The last literal is split after \x9b because a hex escape takes in all hex digits that
    // follow, so an unbroken "\x9b31m" would not be the byte 0x9b followed by "31m".
    svc_.AddAccount({"eve@example.com", "secret", "Eve\x1b]0;owned\x07", "\x1b[2J\x1b[H",
                     "usr-\xc2\x9b"
                     "31m\r\x7f"});
    svc_.AcceptToken("eve-token", "eve@example.com");
    r_.SetEnv("CORVALEN_TOKEN", "eve-token");
  }
  IdentityService svc_;
  e2e::Runner r_;
};

TEST_F(EscapingE2E, WhoAmIShowsAHostileUserNameAsText) {
  auto who = r_.Run({"identity", "whoami"});
  ASSERT_EQ(who.exit_code, 0) << who.err;
  EXPECT_EQ(who.out,
            "Email:       eve@example.com\n"
            R"(First Name:  Eve\x1b]0;owned\x07)"
            "\n"
            R"(Last Name:   \x1b[2J\x1b[H)"
            "\n"
            R"(ID:          usr-\u009b31m\x0d\x7f)"
            "\n");
}

TEST_F(EscapingE2E, ServerMessageInTheErrorLineIsEscaped) {
  svc_.Script("GET", "/me",
              fake::Reply::Json(500, R"({"status":500,"error":{"domain":"identity",)"
                                     R"("message":"refused\u001b]0;owned\u0007\u001b[2J"}})"));
  auto who = r_.Run({"identity", "whoami"});
  EXPECT_EQ(who.exit_code, 1);
  EXPECT_EQ(who.err.rfind("Error: ", 0), 0u) << who.err;
  EXPECT_NE(who.err.find(R"(refused\x1b]0;owned\x07\x1b[2J)"), std::string::npos) << who.err;
  EXPECT_FALSE(HoldsControlCodes(who.err)) << who.err;
}

}  // namespace
