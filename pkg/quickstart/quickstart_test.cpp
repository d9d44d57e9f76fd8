/*
 * Tests the template table, the pick and the installation in one process, against fake sites on
 * the local machine. Most installations get a scratch folder with separate places for the
 * destination and the temporary file, so the tests can check the unpacked files and also that no
 * download is left over. The archive base comes from an environment variable that the tests set
 * and unset themselves. Wellknown keeps the addresses of its first call, so tests that need
 * another base build their own Quickstart.
 */
#include "pkg/quickstart/quickstart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/fs/fs.h"
#include "platform/prompt/prompt.h"
#include "platform/zip/zip_test_support.h"
#include "tests/fake/server.h"
#include "tests/fake/standalone.h"
#include "tests/fake/templates.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace quickstart {
namespace {

namespace sfs = std::filesystem;
using testsupport::Tree;
using ziptest::Entry;

// Install uses TarURL as it stands and never calls Prepare, so a test can point this template at
// any address. The name still decides which root folder is taken off: "go-api-quickstart-master".
Quickstart Go(const std::string& url) { return {"go-api-quickstart", "Go API", url}; }

TEST(QuickstartTest, TableAndArchiveAddresses) {
  // Has to be set before the first call of Wellknown in the process, because the stored addresses
  // are compared below with ones built from the current value.
  setenv("TOLV_TESTING_QUICKSTART_ROOT", "http://127.0.0.1:9/org", 1);
  EXPECT_EQ(ArchiveURL("go-api-quickstart"),
            "http://127.0.0.1:9/org/go-api-quickstart/archive/master.zip");
  Quickstart q{"go-api-quickstart", "Go API", ""};
  q.Prepare();
  EXPECT_EQ(q.TarURL, "http://127.0.0.1:9/org/go-api-quickstart/archive/master.zip");
  // An address that is already there must survive Prepare.
  Quickstart set{"go-api-quickstart", "Go API", "http://127.0.0.1:9/mine.zip"};
  set.Prepare();
  EXPECT_EQ(set.TarURL, "http://127.0.0.1:9/mine.zip");

  const auto& all = Wellknown();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].Name, "node-express-api-quickstart");
  EXPECT_EQ(all[0].Description, "Node.js Express API");
  EXPECT_EQ(all[1].Name, "go-api-quickstart");
  EXPECT_EQ(all[1].Description, "Go API");
  for (const auto& t : all) EXPECT_EQ(t.TarURL, ArchiveURL(t.Name));
  unsetenv("TOLV_TESTING_QUICKSTART_ROOT");
}

TEST(QuickstartTest, PickOffersTheTableAndReturnsTheChoice) {
  // The answer is a row number counted from one, so "2" picks index 1, the Go template.
  iostreams::TestIOStreams io("2\n");
  auto chosen = Pick(io);
  ASSERT_TRUE(chosen.ok()) << chosen.error().message();
  EXPECT_EQ(chosen->Name, "go-api-quickstart");
  EXPECT_EQ(chosen->TarURL, Wellknown()[1].TarURL);
  EXPECT_NE(io.OutText().find("Node.js Express API"), std::string::npos) << io.OutText();
  EXPECT_NE(io.OutText().find("v Quickstart: Go API"), std::string::npos) << io.OutText();

  // The end of input ends the select, and its error comes back as it is.
  iostreams::TestIOStreams none("");
  auto ended = Pick(none);
  ASSERT_FALSE(ended.ok());
  // The check is on the error's type, which holds because Pick hands the error on without wrapping
  // it.
  EXPECT_TRUE(ended.error().Is<prompt::EofError>()) << ended.error().message();
}

// Each starter of the local platform installs as its files, directly in
// the destination, with one line per file.
TEST(QuickstartTest, InstallsTheLocalPlatformsStarters) {
  fake::Server site;
  const std::string base = fake::ServeQuickstarts(site);
  for (const auto& [name, files] : fake::QuickstartFiles()) {
    SCOPED_TRACE(name);
    testsupport::TempDir tmp;
    const std::string dest = tmp.path() + "/work", temp = tmp.path() + "/tmp";
    sfs::create_directory(temp);
    iostreams::TestIOStreams io;
    // The description plays no part in an installation, so it stays empty.
    Quickstart q{name, "", base + "/" + name + "/archive/master.zip"};
    auto err = q.Install(context::Background(), io, dest, {.temp_dir = temp});
    ASSERT_FALSE(err) << err.message();
    std::string lines;
    // The expected lines are gathered in the order of this map and compared as one text, so the
    // archive has to list its files in the same order.
    for (const auto& [path, content] : files) {
      EXPECT_EQ(*fs::ReadFile(dest + "/" + path), content) << path;
      lines += "extracting " + fs::Join(dest, path) + "\n";
    }
    EXPECT_EQ(io.ErrText(), lines);
    EXPECT_TRUE(Tree(temp).empty());
  }
}

TEST(QuickstartTest, RedirectsAreFollowed) {
  fake::Server site;
  const std::string base = fake::ServeQuickstarts(site);
  // The old address answers 302 with an absolute Location, so the installation succeeds only if
  // the client makes the second request itself.
  site.Handle("GET", "/old.zip", [&](const fake::RecordedRequest&) {
    return fake::Reply::Text(302, "").Header("Location",
                                             base + "/go-api-quickstart/archive/master.zip");
  });
  testsupport::TempDir tmp;
  iostreams::TestIOStreams io;
  auto err =
      Go(site.URL() + "/old.zip")
          .Install(context::Background(), io, tmp.path() + "/work", {.temp_dir = tmp.path()});
  ASSERT_FALSE(err) << err.message();
  // The temporary file is made in the same folder that holds "work", so this full listing would
  // also show a leftover download.
  EXPECT_EQ(Tree(tmp.path()),
            (std::vector<std::string>{"work/", "work/README.md", "work/cmd/", "work/cmd/api/",
                                      "work/cmd/api/main.go", "work/go.mod"}));
}

// Every way an installation fails names its cause, leaves no temporary file
// and, where the archive is refused, writes nothing.
TEST(QuickstartTest, FailuresLeaveNoTemporaryFile) {
  fake::Server site;
  const std::string archive = fake::QuickstartArchive("go-api-quickstart");
  // The harmless entry "ok" comes before the one that climbs out. An empty destination therefore
  // shows that the whole archive is checked before the first file is written.
  const std::string slip = ziptest::Build({Entry::Folder("go-api-quickstart-master/"),
                                           Entry::File("go-api-quickstart-master/ok", "ok"),
                                           Entry::File("go-api-quickstart-master/../evil", "x")});
  // One file of 1 << 20 = 1048576 zero bytes, far over the 1000 bytes its case allows.
  const std::string bomb =
      ziptest::Build({Entry::File("go-api-quickstart-master/zeros", std::string(1 << 20, '\0'))});
  // Registers a reply and returns its full address. The handler keeps its own copy of the reply,
  // so it stays valid after this call returns.
  auto serve = [&](const std::string& path, fake::Reply reply) {
    site.Handle("GET", path, [reply](const fake::RecordedRequest&) { return reply; });
    return site.URL() + path;
  };
  fake::Reply dropped;
  // The header promises the whole archive, but only 100 bytes arrive before the connection drops,
  // so the client can tell that the body is cut short.
  dropped.content_length = static_cast<long long>(archive.size());
  dropped.Chunk(archive.substr(0, 100)).Drop();

  // One way to fail. plant, when set, prepares the destination before the installation, and left
  // is the listing the destination must have afterwards.
  struct Case {
    const char* name;
    std::string url;
    InstallOptions options;
    std::function<void(const std::string& dest)> plant;
    std::string error;  // the whole text, or its start when it ends in "..."
    std::vector<std::string> left;
  };
  // The serve calls run while this list is being built, so every address is registered before the
  // first installation starts.
  const std::vector<Case> cases = {
      {"404 with a page",
       serve("/404.zip", fake::Reply::Text(404, "<html>Not Found</html>", "text/html")),
       {},
       nullptr,
       "failed to download quickstart: 404 Not Found",
       {}},
      {"500",
       serve("/500.zip", fake::Reply::Text(500, "oops")),
       {},
       nullptr,
       "failed to download quickstart: 500 Internal Server Error",
       {}},
      {"200 with a page",
       serve("/page.zip", fake::Reply::Text(200, "<html></html>")),
       {},
       nullptr,
       "zip: not a valid zip file",
       {}},
      {"download over the cap",
       serve("/big.zip", fake::Reply::Text(200, archive)),
       {.max_download = 100},
       nullptr,
       "failed to download quickstart: the archive is larger than 100 bytes",
       {}},
      {"connection dropped",
       serve("/dropped.zip", dropped),
       {},
       nullptr,
       "failed to download quickstart: ...",
       {}},
      {"nobody listening",
       "http://127.0.0.1:1/x.zip",
       {},
       nullptr,
       "failed to download quickstart: ...",
       {}},
      {"zip slip",
       serve("/slip.zip", fake::Reply::Text(200, slip)),
       {},
       nullptr,
       "refusing to unpack go-api-quickstart-master/../evil: its path has a \"..\" element",
       {}},
      {"bomb",
       serve("/bomb.zip", fake::Reply::Text(200, bomb)),
       {.max_unpacked = 1000},
       nullptr,
       "the archive unpacks to more than 1000 bytes",
       {}},
      {"existing file",
       serve("/go.zip", fake::Reply::Text(200, archive)),
       {},
       [](const std::string& dest) {
         // The archive has a README.md as well. The clash must stop the installation before go.mod
         // or any other file is written, which is why only the planted file may be left.
         sfs::create_directories(dest);
         ASSERT_FALSE(fs::WriteFile(dest + "/README.md", "mine", 0644));
       },
       "DEST/README.md already exists",
       {"README.md"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir tmp;
    const std::string dest = tmp.path() + "/work", temp = tmp.path() + "/tmp";
    sfs::create_directory(temp);
    if (c.plant) c.plant(dest);
    // The case is const and its temporary folder differs on each round, so the options are copied
    // before the folder is filled in.
    InstallOptions options = c.options;
    options.temp_dir = temp;
    iostreams::TestIOStreams io;
    auto err = Go(c.url).Install(context::Background(), io, dest, options);
    ASSERT_TRUE(err);
    std::string want = c.error;
    // The destination is known only inside the loop, so the expected text carries the four letters
    // "DEST" and they are replaced here.
    if (auto at = want.find("DEST"); at != std::string::npos) want.replace(at, 4, dest);
    // Connection errors end in wording that can vary, so for these the three dots are cut off and
    // only the start is compared.
    if (want.ends_with("...")) {
      EXPECT_TRUE(err.message().starts_with(want.substr(0, want.size() - 3))) << err.message();
    } else {
      EXPECT_EQ(err.message(), want);
    }
    EXPECT_TRUE(Tree(temp).empty());
    // An empty list fits both a destination that was never made and one that was made but holds
    // nothing.
    EXPECT_EQ(Tree(dest), c.left);
    // Without its root folder the climbing entry is "../evil", which seen from "work" would land
    // here, beside the destination.
    EXPECT_TRUE(Tree(tmp.path() + "/evil").empty());
    EXPECT_FALSE(sfs::exists(tmp.path() + "/evil"));
  }
}

TEST(QuickstartTest, TemporaryFileThatCannotBeMadeFails) {
  testsupport::TempDir tmp;
  iostreams::TestIOStreams io;
  // Nothing is expected to answer at this address, and the message checked below is the one for
  // creating the file. It shows that the file is made before any request is tried.
  auto err = Go("http://127.0.0.1:1/x.zip")
                 .Install(context::Background(), io, tmp.path() + "/work",
                          {.temp_dir = tmp.path() + "/missing"});
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.message().starts_with("failed to create temp dir: ")) << err.message();
  // Neither the missing temporary folder nor the destination may have been created along the way.
  EXPECT_TRUE(Tree(tmp.path()).empty());
}

// The download is one plain GET of the address, and its file is made
// where the system keeps temporary files unless told otherwise.
TEST(QuickstartTest, DownloadTempKeepsTheArchive) {
  fake::Server site;
  const std::string base = fake::ServeQuickstarts(site);
  testsupport::TempDir tmp;
  auto path = Go(base + "/go-api-quickstart/archive/master.zip")
                  .DownloadTemp(context::Background(), {.temp_dir = tmp.path()});
  ASSERT_TRUE(path.ok()) << path.error().message();
  EXPECT_EQ(fs::Dir(*path), tmp.path());
  // The name starts with the template's name and a dash; the part after that is chosen when the
  // file is made.
  EXPECT_TRUE(fs::Base(*path).starts_with("go-api-quickstart-"));
  EXPECT_EQ(*fs::ReadFile(*path), fake::QuickstartArchive("go-api-quickstart"));
  // The mask 077 picks the permission bits of group and others, so only the owner may have access
  // to the download.
  EXPECT_EQ(*fs::Mode(*path) & 077, 0);
  auto reqs = site.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/quickstarts/go-api-quickstart/archive/master.zip");
  // The request must carry no credentials, since the archive address is not the API.
  EXPECT_EQ(reqs[0].headers.Get("Authorization"), "");
}

// The local platform hands out the archive base it serves the starters
// under, and every template of the table installs from it as its files.
TEST(QuickstartTest, LocalPlatformServesEveryTemplate) {
  fake::StandalonePlatform platform;
  const auto env = platform.Env();
  // Stops here if the variable is missing, because the lookup on the next line would throw.
  ASSERT_EQ(env.count("TOLV_TESTING_QUICKSTART_ROOT"), 1u);
  setenv("TOLV_TESTING_QUICKSTART_ROOT", env.at("TOLV_TESTING_QUICKSTART_ROOT").c_str(), 1);
  for (const auto& known : Wellknown()) {
    SCOPED_TRACE(known.Name);
    // The row is built anew with an empty address so that Prepare uses this platform's base; the
    // table may still hold addresses from an earlier test.
    Quickstart q{known.Name, known.Description, ""};
    q.Prepare();
    EXPECT_TRUE(q.TarURL.starts_with(platform.platform().downloads().URL() + "/")) << q.TarURL;
    testsupport::TempDir tmp;
    iostreams::TestIOStreams io;
    auto err = q.Install(context::Background(), io, tmp.path() + "/work", {.temp_dir = tmp.path()});
    ASSERT_FALSE(err) << err.message();
    // A template in the table without files on the fake side stops the test here, before the
    // lookup below can throw.
    ASSERT_EQ(fake::QuickstartFiles().count(q.Name), 1u);
    for (const auto& [path, content] : fake::QuickstartFiles().at(q.Name)) {
      EXPECT_EQ(*fs::ReadFile(tmp.path() + "/work/" + path), content) << path;
    }
  }
  unsetenv("TOLV_TESTING_QUICKSTART_ROOT");
}

}  // namespace
}  // namespace quickstart
