/*
 * Checks which settings enable upgrades, how CurrentMeta fills them from the build, and how a web
 * root becomes published URLs. Enabled supplies a complete Meta, and the tests change only the
 * fields they are about.
 */
#include "ravolt/meta.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

ravolt::Meta Enabled() {
  return ravolt::Meta{"v0.8.11", "https://dl.corvalen.example/cli", "tolv", "windows", "amd64",
                      "PEM"};
}

TEST(MetaTest, EnabledOnlyWithEverySetting) {
  EXPECT_TRUE(Enabled().IsEnabled());
  // Blanks one field at a time in a fresh copy, so each is shown to be required on its own. GOOS
  // and GOARCH are left out because IsEnabled does not require them.
  for (auto field : {&ravolt::Meta::Version, &ravolt::Meta::WebRootURL, &ravolt::Meta::Distribution,
                     &ravolt::Meta::PublicKey}) {
    ravolt::Meta m = Enabled();
    m.*field = "";
    EXPECT_FALSE(m.IsEnabled());
  }
}

TEST(MetaTest, CurrentMetaComesFromTheBuild) {
  setenv("TOLV_TESTING_VERSION", "v9.9.9", 1);
  setenv("TOLV_TESTING_DISTRIBUTION", "tolv", 1);
  ravolt::Meta m = ravolt::CurrentMeta();
  // The Meta holds its own strings, so the variables can be removed before the checks and do not
  // reach later tests.
  unsetenv("TOLV_TESTING_VERSION");
  unsetenv("TOLV_TESTING_DISTRIBUTION");
  EXPECT_EQ(m.Version, "v9.9.9");
  EXPECT_EQ(m.GOARCH, "amd64");
#if defined(_WIN32)
  EXPECT_EQ(m.GOOS, "windows");
  EXPECT_EQ(m.Distribution, "tolv.exe");
#else
  EXPECT_EQ(m.GOOS, "linux");
  EXPECT_EQ(m.Distribution, "tolv");  // no suffix on this target
#endif
}

// The roots cover doubled slashes, no path at all, dot segments, a space and a bare query. For
// example "/a/./b/../cli" cleans to "/a/cli", "?sig=x&t=1" moves behind the file name, and "#frag"
// is dropped.
TEST(MetaTest, PublishedLocationsJoinThePathAndKeepTheQuery) {
  struct Case {
    const char* root;
    const char* version;
    const char* image;
  } cases[] = {
      {"https://dl.corvalen.example/cli", "https://dl.corvalen.example/cli/windows/amd64/VERSION",
       "https://dl.corvalen.example/cli/windows/amd64/tolv.exe"},
      {"https://dl.corvalen.example//cli//",
       "https://dl.corvalen.example/cli/windows/amd64/VERSION",
       "https://dl.corvalen.example/cli/windows/amd64/tolv.exe"},
      {"https://dl.corvalen.example", "https://dl.corvalen.example/windows/amd64/VERSION",
       "https://dl.corvalen.example/windows/amd64/tolv.exe"},
      {"https://dl.corvalen.example:8443/a/./b/../cli?sig=x&t=1#frag",
       "https://dl.corvalen.example:8443/a/cli/windows/amd64/VERSION?sig=x&t=1",
       "https://dl.corvalen.example:8443/a/cli/windows/amd64/tolv.exe?sig=x&t=1"},
      {"https://dl.corvalen.example/c li",
       "https://dl.corvalen.example/c%20li/windows/amd64/VERSION",
       "https://dl.corvalen.example/c%20li/windows/amd64/tolv.exe"},
      {"http://127.0.0.1:9/?k", "http://127.0.0.1:9/windows/amd64/VERSION?k",
       "http://127.0.0.1:9/windows/amd64/tolv.exe?k"},
  };
  for (const auto& c : cases) {
    ravolt::Meta m = Enabled();
    m.WebRootURL = c.root;
    m.Distribution = "tolv.exe";
    auto at = ravolt::PublishedLocations(m);
    ASSERT_TRUE(at.ok()) << c.root << ": " << at.error().message();
    EXPECT_EQ(at->version, c.version);
    EXPECT_EQ(at->image, c.image);
    // The suffix belongs to the file name, not the end of the URL. Inserting it 8 characters after
    // the start of "tolv.exe" puts it before any query, as in "tolv.exe.sig?k".
    EXPECT_EQ(at->signature,
              std::string(c.image).insert(std::string(c.image).find("tolv.exe") + 8, ".sig"));
  }
}

TEST(MetaTest, UnusableRootsAreParseErrors) {
  // In turn: no scheme, a scheme other than http or https, an empty host, a control character in
  // the path, and a port without a host name.
  for (const char* root :
       {"dl.corvalen.example/cli", "ftp://dl.corvalen.example/cli", "https:///cli",
        "https://dl.corvalen.example/\x01cli", "https://:443/"}) {
    ravolt::Meta m = Enabled();
    m.WebRootURL = root;
    auto at = ravolt::PublishedLocations(m);
    ASSERT_FALSE(at.ok()) << root;
    // Only the shared prefix is compared, since the reason after it differs from root to root.
    EXPECT_EQ(at.error().message().rfind("failed to parse web root url: ", 0), 0u)
        << at.error().message();
  }
}

}  // namespace
