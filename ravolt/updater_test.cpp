/*
 * Tests the updater from Check to the replaced file, with a table of canned answers in place of
 * the network and a real temporary folder as the disk. Tests set a version, an image and a
 * signature by address, run Check and often Apply, then compare error texts, file contents, or
 * what the fetcher recorded: counts per address and the limits it was asked to keep. Signing keys
 * are made at run time, one that the updater accepts and one that it does not.
 */
#include "ravolt/updater.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>

#include "platform/fs/fs.h"
#include "tests/fake/downloads/signing_key.h"
#include "tests/fake/downloads/table_fetcher.h"
#include "tests/support/temp_dir.h"

namespace {

const char* kRoot = "https://dl.corvalen.example/cli";
// Written out in full, so a change to the layout that PublishedLocations builds makes these tests
// miss their answers.
const char* kVersionURL = "https://dl.corvalen.example/cli/linux/amd64/VERSION";
const char* kImageURL = "https://dl.corvalen.example/cli/linux/amd64/tolv";
const char* kSigURL = "https://dl.corvalen.example/cli/linux/amd64/tolv.sig";

class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Made once for the whole suite: key_ is the pair whose public half goes into Meta, other_
    // signs what must be refused.
    key_ = new fake::SigningKey(fake::SigningKey::Generate());
    other_ = new fake::SigningKey(fake::SigningKey::Generate());
  }
  static void TearDownTestSuite() {
    delete key_;
    delete other_;
  }
  void SetUp() override {
    dir_ = tmp_.path();
    exe_ = dir_ + "/tolv";
    ASSERT_FALSE(fs::WriteFile(exe_, "old image", 0755));
    fetch_ = std::make_shared<fake::TableFetcher>();
  }

  ravolt::Updater Make(std::string version = "v0.8.11") {
    ravolt::Updater up(ravolt::Meta{version, kRoot, "tolv", "linux", "amd64", key_->public_pem()},
                       fetch_);
    // Has to come before Check, which copies the path into the upgrade; without it Apply would go
    // for the test program itself.
    up.SetExecutable(exe_);
    return up;
  }
  void Publish(const std::string& version_text, const std::string& image, const std::string& sig) {
    fetch_->answers[kVersionURL] = {200, version_text};
    fetch_->answers[kImageURL] = {200, image};
    fetch_->answers[kSigURL] = {200, sig};
  }

  static fake::SigningKey* key_;
  static fake::SigningKey* other_;
  testsupport::TempDir tmp_;
  std::string dir_, exe_;
  std::shared_ptr<fake::TableFetcher> fetch_;
};
fake::SigningKey* UpdaterTest::key_;
fake::SigningKey* UpdaterTest::other_;

// The text is trimmed before Check compares it, so v0.8.11 with a tab before and a line end after
// equals the running version and offers nothing, while the older v0.8.10 is offered.
TEST_F(UpdaterTest, AnyDifferenceOfTheTrimmedTextIsAnUpgrade) {
  struct Case {
    const char* published;
    const char* want;  // "" for no upgrade
  } cases[] = {
      {" v0.8.12\n", "v0.8.12"},
      {"v0.8.10", "v0.8.10"},
      {"\t v0.8.11 \r\n", ""},
      {"v0.8.11-rc1", "v0.8.11-rc1"},
  };
  for (const auto& c : cases) {
    fetch_->answers[kVersionURL] = {200, c.published};
    auto up = Make();
    auto got = up.Check(context::Background());
    ASSERT_TRUE(got.ok()) << got.error().message();
    if (*c.want == '\0') {
      EXPECT_EQ(*got, nullptr) << c.published;
    } else {
      ASSERT_NE(*got, nullptr) << c.published;
      EXPECT_EQ((*got)->Version, c.want);
    }
  }
}

// The cases run in order on one updater and build on each other's table: an address without an
// answer gives 404, and an entry in errs wins over the 500 still in answers.
TEST_F(UpdaterTest, CheckFailuresSayWhatFailed) {
  auto up = Make();
  struct Case {
    std::function<void()> arrange;
    std::string want;
  } cases[] = {
      {[&] { fetch_->answers.erase(kVersionURL); },
       "remote version metadata unknown http status 404"},
      {[&] {
         fetch_->answers[kVersionURL] = {500, ""};
       },
       "remote version metadata unknown http status 500"},
      {[&] { fetch_->errs[kVersionURL] = errors::New("connection refused"); },
       "failed to request remote version metadata: connection refused"},
      {[&] {
         // The refused connection would otherwise hide every answer set from here on.
         fetch_->errs.clear();
         // 2000 bytes exceed kMaxVersionBytes (1024), so the fetch itself fails while reading the
         // body.
         fetch_->answers[kVersionURL] = {200, std::string(2000, 'v')};
       },
       "failed to download remote version metadata: body too large"},
      {[&] {
         // 65 bytes are well under the fetch limit; the refusal comes from the version text check.
         fetch_->answers[kVersionURL] = {200, std::string(65, 'v')};
       },
       "remote version metadata is not a version text"},
      {[&] {
         fetch_->answers[kVersionURL] = {200, "v0.8.12\x1b[2J"};
       },
       "remote version metadata is not a version text"},
      {[&] {
         fetch_->answers[kVersionURL] = {200, " \n"};
       },
       "remote version metadata is not a version text"},
  };
  for (auto& c : cases) {
    c.arrange();
    auto got = up.Check(context::Background());
    ASSERT_FALSE(got.ok()) << c.want;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

TEST_F(UpdaterTest, DisabledUpdaterAsksNothing) {
  // One updater lacks a version, the other a public key; either gap turns it off.
  for (auto up : {Make(""), ravolt::Updater(ravolt::Meta{"v1", kRoot, "tolv", "linux", "amd64", ""},
                                            fetch_)}) {
    auto got = up.Check(context::Background());
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, nullptr);
  }
  EXPECT_TRUE(fetch_->counts.empty());
}

TEST_F(UpdaterTest, SignedImageReplacesTheExecutable) {
  Publish("v0.8.12\n", "new image", key_->Sign("new image"));
  auto up = Make();
  auto got = up.Check(context::Background());
  ASSERT_TRUE(got.ok() && *got);
  ASSERT_FALSE((*got)->Apply(context::Background()));
  EXPECT_EQ(*fs::ReadFile(exe_), "new image");
  EXPECT_EQ(*fs::Mode(exe_), 0755);
}

// Covers a changed image, a signature by the wrong key, a missing signature and one of 5000 bytes,
// over the 4096 allowed. The last two are fetch failures, which Apply wraps in the same opening
// words as a mismatch.
TEST_F(UpdaterTest, ImagesThatFailTheCheckAreDroppedAndTouchNothing) {
  std::string image = "new image";
  struct Case {
    std::string image;
    std::optional<std::string> sig;  // nullopt: not published
    std::string want;
  } cases[] = {
      {"new imagE", key_->Sign(image),
       "distribution signature check failed: signature does not match"},
      {image, other_->Sign(image), "distribution signature check failed: signature does not match"},
      {image, std::nullopt,
       std::string("distribution signature check failed: remote signature download unknown http "
                   "status 404: ") +
           kSigURL},
      {image, std::string(5000, 's'),
       "distribution signature check failed: failed to download signature: body too large"},
  };
  for (const auto& c : cases) {
    Publish("v0.8.12", c.image, c.sig.value_or(""));
    if (!c.sig) fetch_->answers.erase(kSigURL);
    auto up = Make();
    auto got = up.Check(context::Background());
    ASSERT_TRUE(got.ok() && *got);
    EXPECT_EQ((*got)->Apply(context::Background()).message(), c.want);
    EXPECT_FALSE((*got)->HasContent());
    EXPECT_EQ(*fs::ReadFile(exe_), "old image");
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename());
    // Not even .tolv.lock is there: the check comes before ReplaceExecutable takes the lock.
    EXPECT_EQ(names, std::vector<std::string>{"tolv"});
  }
}

TEST_F(UpdaterTest, DownloadFailuresNameStatusAndURL) {
  Publish("v0.8.12", "new image", key_->Sign("new image"));
  fetch_->answers[kImageURL] = {500, ""};
  auto up = Make();
  auto got = up.Check(context::Background());
  ASSERT_TRUE(got.ok() && *got);
  EXPECT_EQ((*got)->Apply(context::Background()).message(),
            std::string("remote distribution download unknown http status 500: ") + kImageURL);
  // The failed download left content_ empty, so the second Apply asks the address again and meets
  // the new error.
  fetch_->errs[kImageURL] = errors::New("connection reset");
  EXPECT_EQ((*got)->Apply(context::Background()).message(),
            "failed to download distribution: connection reset");
  EXPECT_EQ(*fs::ReadFile(exe_), "old image");
}

// The small texts must come within a fixed time; a large image only has to
// keep up a rate, however long it takes in all.
TEST_F(UpdaterTest, TextsHaveATotalLimitAndTheImageARateFloor) {
  using namespace std::chrono_literals;
  Publish("v0.8.12", "new image", key_->Sign("new image"));
  // Built by hand because Make passes no options; the values differ from the defaults, so a limit
  // that was not passed on shows up.
  ravolt::Updater up(ravolt::Meta{"v0.8.11", kRoot, "tolv", "linux", "amd64", key_->public_pem()},
                     fetch_, {.text_total = 7s, .image_min_rate = 123, .image_rate_period = 9s});
  up.SetExecutable(exe_);
  auto got = up.Check(context::Background());
  ASSERT_TRUE(got.ok() && *got);
  ASSERT_FALSE((*got)->Apply(context::Background()));
  for (const char* url : {kVersionURL, kSigURL}) {
    const auto& b = fetch_->asked[url];
    EXPECT_EQ(b.total, 7s) << url;
    EXPECT_EQ(b.min_rate, 0u) << url;
  }
  const auto& image = fetch_->asked[kImageURL];
  EXPECT_EQ(image.max_body, ravolt::kMaxImageBytes);
  // DownloadLocked sets no total, so the field keeps its default.
  EXPECT_EQ(image.total, 0s);
  EXPECT_EQ(image.min_rate, 123u);
  EXPECT_EQ(image.rate_period, 9s);
}

TEST_F(UpdaterTest, PreDownloadAndApplyFetchTheImageOnce) {
  Publish("v0.8.12", "new image", key_->Sign("new image"));
  auto up = Make();
  auto got = up.Check(context::Background());
  ASSERT_TRUE(got.ok() && *got);
  (*got)->StartPreDownload(context::Background());
  ASSERT_FALSE((*got)->Apply(context::Background()));
  // One fetch whichever takes content_mutex_ first, the background task or Apply: the other then
  // finds the image held.
  EXPECT_EQ(fetch_->counts[kImageURL], 1);
  (*got)->Close();
  EXPECT_FALSE((*got)->HasContent());
}

}  // namespace
