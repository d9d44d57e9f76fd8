#include "platform/http/proxy.h"

#include <gtest/gtest.h>

namespace {

TEST(ProxyTest, ChoiceByScheme) {
  http::ProxyEnv env{"http://hp:3128", "https://user:pw@sp:3129",
                     "skip.example,.sub.example,10.0.0.0/8,nop:8443"};
  struct Case {
    std::string target, want;  // want "" = direct
  } cases[] = {
      {"http://api.example/x", "http://hp:3128"},
      {"ws://api.example/x", "http://hp:3128"},
      {"https://api.example/x", "https://user:pw@sp:3129"},
      {"wss://api.example/x", "https://user:pw@sp:3129"},
      {"https://skip.example/", ""},
      {"https://a.skip.example/", ""},
      {"https://sub.example/", ""},
      {"https://x.sub.example/", ""},
      {"https://noskip.example/", "https://user:pw@sp:3129"},
      {"http://10.1.2.3/", ""},
      {"http://11.1.2.3/", "http://hp:3128"},
      {"https://nop:8443/", ""},
      {"https://nop/", "https://user:pw@sp:3129"},
      // Loopback is never proxied.
      {"http://127.0.0.1:8080/", ""},
      {"http://127.9.9.9/", ""},
      {"https://localhost/", ""},
      {"http://[::1]:80/", ""},
  };
  for (const auto& c : cases) {
    auto target = urls::Parse(c.target);
    ASSERT_TRUE(target.ok());
    auto p = http::ProxyFor(*target, env);
    ASSERT_TRUE(p.ok()) << c.target;
    EXPECT_EQ(p->has_value() ? (*p)->String() : "", c.want) << c.target;
  }
}

TEST(ProxyTest, BareHostPortStarAndNothingSet) {
  auto target = urls::Parse("http://api.example/");
  auto bare = http::ProxyFor(*target, {"proxy.local:3128", "", ""});
  ASSERT_TRUE(bare.ok() && bare->has_value());
  EXPECT_EQ((*bare)->String(), "http://proxy.local:3128");
  auto star = http::ProxyFor(*target, {"proxy.local:3128", "", "*"});
  ASSERT_TRUE(star.ok());
  EXPECT_FALSE(star->has_value());
  auto none = http::ProxyFor(*target, {"", "", ""});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

// Proxy credentials never show in the error for a bad proxy address.
TEST(ProxyTest, BadAddressErrorsHideCredentials) {
  auto target = urls::Parse("http://api.example/");
  ASSERT_TRUE(target.ok());
  struct Case {
    std::string raw, want;
  } cases[] = {
      {"http://user:s3cret@proxy.example/%zz",
       R"(invalid proxy address: parse "http://proxy.example/%zz": invalid URL escape "%zz")"},
      {"socks5://user:s3cret@[::1/%zz",
       R"(invalid proxy address: parse "socks5://[::1/%zz": missing ']' in host)"},
      {"http://user:s3cret@host:bad/%zz",
       R"(invalid proxy address: parse "http://host:bad/%zz": invalid port ":bad" after host)"},
      {"http://us%zzer:s3cret@host/",
       R"(invalid proxy address: parse "http://host/": invalid URL escape "%zz")"},
  };
  for (const auto& c : cases) {
    auto p = http::ProxyFor(*target, {c.raw, c.raw, ""});
    ASSERT_FALSE(p.ok()) << c.raw;
    EXPECT_EQ(p.error().message(), c.want);
    EXPECT_EQ(p.error().message().find("s3cret"), std::string::npos);
  }
}

}  // namespace
