#include "platform/http/proxy.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/io/io.h"
#include "platform/secrets/secrets.h"

namespace {

void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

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

// The proxy's credentials are held as the program takes them from the
// environment: the pair whole (as written and unescaped) and its
// Proxy-Authorization value, never the password alone. The main road's
// texts, where the password "example" stands as a word, pass byte for
// byte, written whole or cut anywhere into two writes; the pair itself is
// masked in every form.
TEST(ProxyTest, HeldCredentialsChangeNoByteOfTheMainRoadsTexts) {
  secrets::ForgetAllForTesting();
  SetEnv("HTTP_PROXY", "http://ops:example@proxy.corvalen.example:3128");
  SetEnv("HTTPS_PROXY", "http://ops%3Aadmin:example%21@proxy.corvalen.example:3128");
  (void)http::ProxyEnv::FromEnvironment();
  SetEnv("HTTP_PROXY", "");
  SetEnv("HTTPS_PROXY", "");
  const std::string unchanged[] = {
      // endpoints list
      "ID                                    URL                                  PUBLISHED\n"
      "8f0c2d4e-0000-4000-8000-00000000e001  https://demo.apps.corvalen.example   true\n"
      "8f0c2d4e-0000-4000-8000-00000000e002  https://www.example.com              false\n",
      // deploy's status lines
      "Deploying . as stack app to environment demo (https://demo.apps.corvalen.example)\n",
      "=> VERSION v3\n",
      "=> BUILDING\n",
      "=> DEPLOYED\n",
      "Visit https://demo.apps.corvalen.example/api to see your app\n",
      // logs lines
      "2026-12-17T17:00:00Z [edge-rack] app/web: GET /example?user=ops 200 1.2ms\n",
      "2026-12-17T17:00:01Z [edge-rack] app/web: running example ops: example\n",
      // the services report, an error line, a question
      "  Type: Web Service\n    https://demo.apps.corvalen.example\n",
      "Error: proxyconnect tcp: dial tcp 10.0.0.9:3128: connect: connection refused\n",
      "Deploy to environment example? [y/N] ",
      // pieces of the pair and of its forms that are not the pair
      "ops:exampl\n",
      "xops:examplx\n",
      "ops%3Aexampl\n",
      "b3BzOmV4YW1wbG\n",
  };
  for (const std::string& text : unchanged) {
    EXPECT_EQ(secrets::Mask(text), text);
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      auto out = std::make_unique<io::StringWriter>();
      io::StringWriter* seen = out.get();
      {
        secrets::MaskingWriter w(std::move(out));
        ASSERT_FALSE(w.Write(text.substr(0, cut)));
        ASSERT_FALSE(w.Write(text.substr(cut)));
        ASSERT_FALSE(w.Flush());
        EXPECT_EQ(seen->str(), text) << cut;
      }
    }
  }
  struct Case {
    std::string in, want;
  } masked[] = {
      {"echo ops:example!", "echo [masked]!"},
      {"proxyuser=ops%3Aexample", "proxyuser=[masked]"},
      {"Proxy-Authorization: Basic b3BzOmV4YW1wbGU=\n", "Proxy-Authorization: Basic [masked]\n"},
      {"as written ops%3Aadmin:example%21 unescaped ops:admin:example!",
       "as written [masked] unescaped [masked]"},
      {R"({"auth":"ops:admin:example!"})", R"({"auth":"[masked]"})"},
  };
  for (const auto& c : masked) EXPECT_EQ(secrets::Mask(c.in), c.want) << c.in;
  secrets::ForgetAllForTesting();
}

}  // namespace
