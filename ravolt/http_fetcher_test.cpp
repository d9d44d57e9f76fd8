// The updater over the real HTTP client against the fake download site.
#include "ravolt/http_fetcher.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs/fs.h"
#include "ravolt/updater.h"
#include "tests/fake/downloads/download_site.h"
#include "tests/fake/downloads/signing_key.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Gives each test its own signing key, site and temporary folder, with "old image" already
// installed there as tolv. A test publishes or serves files on site_, then runs an updater from
// Make against it.
class HTTPFetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = tmp_.path() + "/tolv";
    ASSERT_FALSE(fs::WriteFile(exe_, "old image", 0755));
  }
  // The target is fixed to linux and amd64, so the requested paths are the same on every host.
  // SetExecutable makes Apply replace the file in the temporary folder.
  ravolt::Updater Make(const std::string& root, ravolt::FetchLimits limits = {},
                       ravolt::UpdaterOptions options = {}) {
    ravolt::Updater up(ravolt::Meta{"v0.8.11", root, "tolv", "linux", "amd64", key_.public_pem()},
                       std::make_shared<ravolt::HTTPFetcher>(limits), options);
    up.SetExecutable(exe_);
    return up;
  }
  // Lists the whole folder, so a test can show that a failed upgrade left no partial file beside
  // the executable.
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(tmp_.path())) {
      out.push_back(e.path().filename());
    }
    return out;
  }

  fake::SigningKey key_ = fake::SigningKey::Generate();
  fake::DownloadSite site_;
  testsupport::TempDir tmp_;
  std::string exe_;
};

TEST_F(HTTPFetcherTest, UpgradeOverHTTPKeepsTheRootsQuery) {
  site_.Publish("/cli", "v0.8.12\n", "new image", key_);
  auto up = Make(site_.base() + "/cli?channel=stable");
  auto got = up.Check(context::Background());
  ASSERT_TRUE(got.ok()) << got.error().message();
  // An ok result can still hold a null pointer, so both are checked before Apply is called through
  // it.
  ASSERT_NE(*got, nullptr);
  ASSERT_FALSE((*got)->Apply(context::Background()));
  EXPECT_EQ(*fs::ReadFile(exe_), "new image");
  // Compares the full list, which fixes the order of the requests and shows that each file is
  // asked for once.
  EXPECT_EQ(site_.Requests(), (std::vector<std::string>{
                                  "/cli/linux/amd64/VERSION?channel=stable",
                                  "/cli/linux/amd64/tolv?channel=stable",
                                  "/cli/linux/amd64/tolv.sig?channel=stable",
                              }));
}

TEST_F(HTTPFetcherTest, OversizedVersionTextIsAReadFailure) {
  // One byte past the cap, the smallest body that must be refused.
  site_.Serve("/linux/amd64/VERSION", std::string(ravolt::kMaxVersionBytes + 1, 'v'));
  auto got = Make(site_.base()).Check(context::Background());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(),
            "failed to download remote version metadata: stream longer than 1024 bytes");
}

TEST_F(HTTPFetcherTest, StatusOtherThan200IsNotRead) {
  // The body names a newer version, so ignoring the status would show up as an offered upgrade
  // instead of an error.
  site_.Serve("/linux/amd64/VERSION", "v0.8.12", 403);
  auto got = Make(site_.base()).Check(context::Background());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "remote version metadata unknown http status 403");
}

// A site that accepts and then says nothing ends the request after the
// idle limit instead of holding the command's exit forever.
TEST_F(HTTPFetcherTest, SilentSiteEndsAtTheIdleLimit) {
  site_.Serve("/linux/amd64/VERSION", "v0.8.12");
  // With no headers sent there is no status yet, so the message says "failed to request", not
  // "failed to download".
  site_.Stall("/linux/amd64/VERSION", fake::DownloadSite::Stall::kBeforeHeaders);
  auto got = Make(site_.base(), {.connect = 5s, .idle = 300ms}).Check(context::Background());
  ASSERT_FALSE(got.ok());
  // rfind with position 0 tests for a prefix; the rest of the message comes from the HTTP client.
  EXPECT_EQ(got.error().message().rfind("failed to request remote version metadata: ", 0), 0u)
      << got.error().message();
}

TEST_F(HTTPFetcherTest, ImageThatStopsHalfWayIsNotInstalled) {
  site_.Publish("", "v0.8.12", "new image bytes", key_);
  site_.Stall("/linux/amd64/tolv", fake::DownloadSite::Stall::kInBody);
  auto up = Make(site_.base(), {.connect = 5s, .idle = 300ms});
  auto got = up.Check(context::Background());
  // Only the image stalls. The version text arrives whole, so Check succeeds and the failure
  // belongs to Apply.
  ASSERT_TRUE(got.ok() && *got);
  auto err = (*got)->Apply(context::Background());
  EXPECT_EQ(err.message().rfind("failed to download distribution: ", 0), 0u) << err.message();
  EXPECT_EQ(*fs::ReadFile(exe_), "old image");
  EXPECT_EQ(Names(), std::vector<std::string>{"tolv"});
}

// A site that sends a byte now and then never trips the idle limit; the
// version text has a total limit and the image a floor on its rate.
TEST_F(HTTPFetcherTest, TricklingVersionEndsAtTheTotalLimit) {
  site_.Serve("/linux/amd64/VERSION", "v0.8.12" + std::string(60, ' '));
  site_.Trickle("/linux/amd64/VERSION", 50ms);  // 3 s for the whole text
  // Gaps of 50 ms stay far below the 5 s idle limit, so of the limits set here only the 300 ms
  // total can end this request.
  auto got = Make(site_.base(), {.connect = 5s, .idle = 5s}, {.text_total = 300ms})
                 .Check(context::Background());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(),
            "failed to download remote version metadata: request took longer than its time limit");
}

TEST_F(HTTPFetcherTest, ImageBelowTheRateFloorIsNotInstalled) {
  std::string image(4000, 'i');
  site_.Publish("", "v0.8.12", image, key_);
  site_.Trickle("/linux/amd64/tolv", 50ms, 10);  // 200 bytes a second: 20 s for the image
  // A 300 ms period at this floor asks for 300 bytes, and the site sends about 60 in that time.
  ravolt::UpdaterOptions options{.image_min_rate = 1000, .image_rate_period = 300ms};
  auto up = Make(site_.base(), {.connect = 5s, .idle = 5s}, options);
  auto got = up.Check(context::Background());
  ASSERT_TRUE(got.ok() && *got);
  auto err = (*got)->Apply(context::Background());
  EXPECT_EQ(err.message(),
            "failed to download distribution: transfer slower than 1000 bytes/s over 300 ms");
  EXPECT_EQ(*fs::ReadFile(exe_), "old image");
  EXPECT_EQ(Names(), std::vector<std::string>{"tolv"});

  // Above the floor the same image comes through, over several periods.
  site_.Trickle("/linux/amd64/tolv", 50ms, 400);  // 8000 bytes a second
  // Applies the same upgrade object again, so a failed Apply must leave it fit for another try. At
  // this rate 4000 bytes take about half a second, longer than one rate period.
  ASSERT_FALSE((*got)->Apply(context::Background()));
  EXPECT_EQ(*fs::ReadFile(exe_), image);
}

TEST_F(HTTPFetcherTest, UnreachableSiteIsARequestFailure) {
  // Nothing is expected to listen on port 1, so connecting fails. The reason after the URL depends
  // on the system and is not compared.
  auto got = Make("http://127.0.0.1:1/cli").Check(context::Background());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message().rfind(
                "failed to request remote version metadata: Get \"http://127.0.0.1:1/cli/linux/"
                "amd64/VERSION\": ",
                0),
            0u)
      << got.error().message();
}

}  // namespace
