#include "pkg/config/workspace.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/iostreams/iostreams.h"
#include "platform/logging/plain.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;

// A project tree in a temporary folder and a workspace record whose working
// directory is one of its folders.
class WorkspaceTest : public ::testing::Test {
 protected:
  std::shared_ptr<config::WorkspaceConfig> At(const std::string& rel) {
    std::string wd = rel.empty() ? root() : Path(rel);
    stdfs::create_directories(wd);
    return config::NewWorkspaceConfig([wd] { return errors::Result<std::string>(wd); });
  }
  void Put(const std::string& rel, const std::string& text) {
    ASSERT_FALSE(fs::WriteFile(Path(rel), text, 0644));
  }
  std::string Read(const std::string& rel) { return testsupport::ReadFile(Path(rel)); }
  const std::string& root() const { return tmp_.path(); }
  // rel ('/'-separated) under the root, in the system's separators.
  std::string Path(std::string rel) const {
#if defined(_WIN32)
    std::replace(rel.begin(), rel.end(), '/', '\\');
    return root() + "\\" + rel;
#else
    return root() + "/" + rel;
#endif
  }

  testsupport::TempDir tmp_;
};

TEST_F(WorkspaceTest, FoundInAParentAndWrittenBackThere) {
  Put("corvalen.json", R"({"stacksPaths":{".":"web"},"environment":"prod","extra":[1,2]})");
  auto w = At("api");
  ASSERT_FALSE(w->Load());
  EXPECT_EQ(w->FileName(), Path("corvalen.json"));
  EXPECT_EQ(w->Environment, "prod");
  EXPECT_EQ(w->Stacks.at("."), "web");
  auto rel = w->CurrentRelativePath();
  ASSERT_TRUE(rel.ok());
  EXPECT_EQ(*rel, "api");

  w->Stacks[*rel] = "api-<&>";
  w->Stacks["a"] = "first";
  ASSERT_FALSE(w->Save());
  // Extra keys are dropped, paths sorted, HTML characters escaped, no line
  // end after the last line.
  EXPECT_EQ(Read("corvalen.json"),
            "{\n"
            "  \"stacksPaths\": {\n"
            "   \".\": \"web\",\n"
            "   \"a\": \"first\",\n"
            "   \"api\": \"api-\\u003c\\u0026\\u003e\"\n"
            "  },\n"
            "  \"environment\": \"prod\"\n"
            " }");
#ifndef _WIN32
  EXPECT_EQ(*fs::Mode(Path("corvalen.json")), 0644);
#endif
  EXPECT_FALSE(fs::Exists(Path("api/corvalen.json")));
}

TEST_F(WorkspaceTest, InTheFilesOwnFolderThePathIsDot) {
  Put("corvalen.json", "{}");
  auto w = At("");
  ASSERT_FALSE(w->Load());
  EXPECT_EQ(*w->CurrentRelativePath(), ".");
#if defined(_WIN32)
  EXPECT_EQ(*w->RelativePath(Path("x/y")), "x\\y");  // the system's separator
#else
  EXPECT_EQ(*w->RelativePath(Path("x/y")), "x/y");
#endif
  EXPECT_EQ(*w->RelativePath(fs::Dir(root())), "..");
}

TEST_F(WorkspaceTest, NoFileAnywhereReadsNothingAndAnEmptyRecordWritesNothing) {
  auto w = At("deep/er");
  ASSERT_FALSE(w->Load());
  EXPECT_EQ(w->FileName(), Path("deep/er/corvalen.json"));
  EXPECT_TRUE(w->IsEmpty());
  ASSERT_FALSE(w->Save());
  EXPECT_FALSE(fs::Exists(w->FileName()));

  w->Environment = "staging";
  ASSERT_FALSE(w->Save());
  EXPECT_EQ(Read("deep/er/corvalen.json"),
            "{\n  \"stacksPaths\": {},\n  \"environment\": \"staging\"\n }");
}

TEST_F(WorkspaceTest, FilesThatDoNotLoad) {
  struct Case {
    const char* content;  // nullptr: a directory of that name
    const char* phrase;
    const char* reason;  // what follows the path; nullptr: not checked
  } cases[] = {
      {nullptr, "failed to load ", nullptr},
      {"", "failed to parse ", "unexpected end of JSON input at line 1, column 1 (offset 0)"},
      {R"({"environment": 3})", "failed to parse ",
       "cannot unmarshal number into field environment of type string"},
      {R"({"stacksPaths": {"a": 1}})", "failed to parse ",
       "cannot unmarshal number into field stacksPaths of type string"},
      {R"({"stacksPaths": []})", "failed to parse ",
       "cannot unmarshal array into field stacksPaths of type object"},
      {"[]", "failed to parse ", "cannot unmarshal array into the workspace record"},
      {"{", "failed to parse ", "unexpected end of JSON input at line 1, column 2 (offset 1)"},
      // The place of the damage, never the text around it.
      {"{\n \"stacksPaths\": {\n  \"api\": \"web-prod\n", "failed to parse ",
       "control character in string literal at line 3, column 19 (offset 38)"},
  };
  for (const auto& c : cases) {
    stdfs::remove_all(Path("corvalen.json"));
    if (c.content == nullptr) {
      stdfs::create_directory(Path("corvalen.json"));
    } else {
      Put("corvalen.json", c.content);
    }
    auto w = At("sub");
    errors::Error err = w->Load();
    ASSERT_TRUE(err) << (c.content ? c.content : "<dir>");
    const std::string head = std::string(c.phrase) + Path("corvalen.json: ");
    EXPECT_EQ(err.message().rfind(head, 0), 0u) << err.message();
    if (c.reason != nullptr) {
      EXPECT_EQ(err.message(), head + c.reason);
    }
  }
}

TEST_F(WorkspaceTest, AByteOrderMarkFromAnEditorIsSkipped) {
  Put("corvalen.json", "\xEF\xBB\xBF{\"environment\": \"staging\"}");
  auto w = At("");
  ASSERT_FALSE(w->Load());
  EXPECT_EQ(w->Environment, "staging");
}

#ifndef _WIN32  // named pipes and forked children
TEST_F(WorkspaceTest, APipeOrAnOversizedFileIsALoadErrorNamingIt) {
  const std::string file = Path("corvalen.json");
  testsupport::MakeFifo(file);
  auto w = At("sub");
  // In a child: a load that blocks on the pipe fails here instead of
  // stopping the test.
  auto got = testsupport::InChild([&] { return w->Load().message(); });
  ASSERT_TRUE(got.has_value()) << "the load hung";
  EXPECT_EQ(*got, "failed to load " + file + ": " + file + " is not a regular file");

  stdfs::remove(file);
  Put("corvalen.json", "{\"environment\": \"" + std::string(1 << 20, 'e') + "\"}");
  EXPECT_EQ(w->Load().message(), "failed to load " + file + ": " + file + " is larger than 1 MiB");
}
#endif

// Lines of the plain logger while the test runs.
class CapturedLog {
 public:
  CapturedLog() : log_(out_, [] { return civil::Clock::time_point(); }) { logging::SetStd(&log_); }
  ~CapturedLog() { logging::SetStd(nullptr); }
  std::string text() const { return out_.str(); }

 private:
  io::StringWriter out_;
  logging::Plain log_;
};

#ifndef _WIN32  // handing a file to another user
TEST_F(WorkspaceTest, AnAncestorsFileOfAnotherUserIsPassedOverWithALine) {
  if (!testsupport::IsAdministrator()) GTEST_SKIP() << "handing a file to another user needs root";
  // root/corvalen.json is ours; root/shared/corvalen.json, as left in a
  // shared temporary folder, is not.
  Put("corvalen.json", R"({"environment":"mine"})");
  stdfs::create_directories(Path("shared/project"));
  Put("shared/corvalen.json", R"({"environment":"planted"})");
  testsupport::SetOwner(Path("shared/corvalen.json"), 12345);
  {
    CapturedLog log;
    auto w = At("shared/project");
    ASSERT_FALSE(w->Load());
    EXPECT_EQ(w->FileName(), Path("corvalen.json"));
    EXPECT_EQ(w->Environment, "mine");
    EXPECT_NE(log.text().find("ignoring " + root() +
                              "/shared/corvalen.json: it belongs to another user\n"),
              std::string::npos)
        << log.text();
  }
  {
    // Nothing above: the record is the working directory's own.
    stdfs::remove(Path("corvalen.json"));
    CapturedLog log;
    auto w = At("shared/project");
    ASSERT_FALSE(w->Load());
    EXPECT_EQ(w->FileName(), Path("shared/project/corvalen.json"));
    EXPECT_EQ(w->Environment, "");
  }
  {
    // In the working directory itself the file is the user's choice.
    CapturedLog log;
    auto w = At("shared");
    ASSERT_FALSE(w->Load());
    EXPECT_EQ(w->Environment, "planted");
    EXPECT_EQ(log.text(), "");
  }
}
#endif

TEST_F(WorkspaceTest, NullAndAbsentKeysLeaveTheRecordAlone) {
  for (const char* text : {"null", R"({"stacksPaths": null, "environment": null})", "{}"}) {
    Put("corvalen.json", text);
    auto w = At("");
    w->Environment = "kept";
    ASSERT_FALSE(w->Load()) << text;
    EXPECT_EQ(w->Environment, "kept") << text;
    EXPECT_TRUE(w->Stacks.empty()) << text;
  }
}

TEST_F(WorkspaceTest, WithoutAWorkingDirectoryLoadSucceedsAndSaveFails) {
  auto w = config::NewWorkspaceConfig(
      [] { return errors::Result<std::string>(errors::New("getwd: No such file or directory")); });
  ASSERT_FALSE(w->Load());
  EXPECT_EQ(w->FileName(), "");
  EXPECT_FALSE(w->CurrentRelativePath().ok());
  w->Environment = "x";
  errors::Error err = w->Save();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("failed to write : ", 0), 0u) << err.message();
}

TEST_F(WorkspaceTest, FailedSaveKeepsTheOldFile) {
  Put("corvalen.json", R"({"environment":"old"})");
  auto w = At("");
  ASSERT_FALSE(w->Load());
  // A directory where the temporary file would be renamed to cannot take it.
  stdfs::remove(Path("corvalen.json"));
  stdfs::create_directories(Path("corvalen.json/inside"));
  w->Environment = "new";
  EXPECT_TRUE(w->Save());
  EXPECT_TRUE(stdfs::is_directory(Path("corvalen.json/inside")));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(root())) ++entries;
  EXPECT_EQ(entries, 1);  // no temporary file left behind
}

// Saving keeps what the user made of the file: its mode, and a link to a
// file kept elsewhere (which is written there, through the link).
TEST_F(WorkspaceTest, SaveKeepsTheFilesModeAndWritesALinksTarget) {
  ASSERT_FALSE(fs::WriteFile(Path("corvalen.json"), R"({"environment":"old"})", 0600));
  auto w = At("");
  ASSERT_FALSE(w->Load());
  w->Environment = "new";
  ASSERT_FALSE(w->Save());
  EXPECT_NE(Read("corvalen.json").find(R"("environment": "new")"), std::string::npos);
  EXPECT_EQ(*fs::Mode(Path("corvalen.json")), 0600);
}

#ifndef _WIN32  // links need a privilege there
TEST_F(WorkspaceTest, ALinkedFileIsWrittenAtItsTarget) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, what it holds
    std::string target;                                      // the file written, under the root
    int mode;  // the target's before the save; 0: none there
  } cases[] = {
      {"relative", {{"app/corvalen.json", "../shared/ws.json"}}, "shared/ws.json", 0600},
      {"absolute, to a link",
       {{"app/corvalen.json", "@/shared/hop"}, {"shared/hop", "ws.json"}},
       "shared/ws.json",
       0640},
      {"dangling", {{"app/corvalen.json", "../shared/ws.json"}}, "shared/ws.json", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stdfs::remove_all(Path("app"));
    stdfs::remove_all(Path("shared"));
    stdfs::create_directories(Path("app"));
    stdfs::create_directories(Path("shared"));
    if (c.mode != 0) {
      ASSERT_FALSE(fs::WriteFile(Path(c.target), R"({"environment":"old"})", c.mode));
    }
    for (const auto& [link, to] : c.links) {
      stdfs::create_symlink(to[0] == '@' ? root() + to.substr(1) : to, Path(link));
    }
    auto w = At("app");
    ASSERT_FALSE(w->Load());
    EXPECT_EQ(w->Environment, c.mode != 0 ? "old" : "");
    w->Environment = "new";
    ASSERT_FALSE(w->Save());
    for (const auto& [link, to] : c.links) {
      EXPECT_TRUE(stdfs::is_symlink(Path(link))) << link;
    }
    EXPECT_NE(Read(c.target).find(R"("environment": "new")"), std::string::npos);
    EXPECT_EQ(*fs::Mode(Path(c.target)), c.mode != 0 ? c.mode : 0644);
    // Nothing else appeared beside the link or the target.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(Path("app"))) ++entries;
    for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(Path("shared"))) ++entries;
    EXPECT_EQ(entries, c.links.size() + 1);
  }
}
#endif

#ifndef _WIN32  // other users, mount namespaces
// A file the user may write in a folder that takes no new file from them
// (a shared checkout, a sticky folder, a read-only mount with the file a
// writable mount of its own) is saved in place: updated, with its mode,
// owner and links kept. Each save runs in a child under a user id of its
// own; the read-only mount is made in the child's own mount namespace.
TEST_F(WorkspaceTest, AFolderThatRefusesATemporaryFileStillTakesTheSave) {
  if (!testsupport::IsAdministrator()) GTEST_SKIP() << "needs root to take a user id of its own";
  const unsigned uid = 40000 + static_cast<unsigned>(getpid()) % 20000;
  ASSERT_EQ(chmod(root().c_str(), 0755), 0);
  struct Case {
    const char* name;
    int folder_mode;      // of "shared", root's
    unsigned file_owner;  // of shared/corvalen.json
    int file_mode;        // 0: no file there yet
    bool via_link;        // loaded from the user's own folder app, through a link
    bool read_only;       // "shared" mounted read-only, the file a writable mount
    const char* refused;  // the failed step, when the save fails
  } cases[] = {
      {"a file all may write in root's folder", 0755, 0, 0666, false, false, nullptr},
      {"the user's own file in root's folder", 0555, uid, 0640, false, false, nullptr},
      {"through a link from the user's own folder", 0755, 0, 0646, true, false, nullptr},
      // The temporary file is made; replacing root's file with it is refused.
      {"a sticky folder and root's file", 01777, 0, 0666, false, false, nullptr},
      {"a read-only mount and a writable file", 0777, 0, 0666, false, true, nullptr},
      {"a file the user may not write either", 0755, 0, 0644, false, false, "open"},
      {"no file to write in place", 0755, 0, 0, false, false, "create temporary file for"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stdfs::remove_all(Path("shared"));
    stdfs::remove_all(Path("app"));
    stdfs::create_directories(Path("shared"));
    stdfs::create_directories(Path("app"));
    const std::string old = R"({"stacksPaths":{"api":"web"},"environment":"old"})";
    if (c.file_mode != 0) {
      Put("shared/corvalen.json", old);
      ASSERT_EQ(chmod(Path("shared/corvalen.json").c_str(), static_cast<mode_t>(c.file_mode)), 0);
      testsupport::SetOwner(Path("shared/corvalen.json"), c.file_owner);
    }
    testsupport::SetOwner(Path("app"), uid);
    if (c.via_link) stdfs::create_symlink("../shared/corvalen.json", Path("app/corvalen.json"));
    ASSERT_EQ(chmod(Path("shared").c_str(), static_cast<mode_t>(c.folder_mode)), 0);
    const std::string shared = Path("shared"), file = Path("shared/corvalen.json");
    auto w = At(c.via_link ? "app" : "shared");

    auto said = testsupport::InChild([&]() -> std::string {
      if (c.read_only) {
        if (unshare(CLONE_NEWNS) != 0) return "skip: no mount namespace";
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(shared.c_str(), shared.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, shared.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
                0 ||
            mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, file.c_str(), nullptr, MS_REMOUNT | MS_BIND, nullptr) != 0) {
          return "skip: cannot mount";
        }
      }
      const gid_t gid = uid;
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) return "setuid";
      if (auto err = w->Load()) return "load: " + err.message();
      w->Environment = "new";
      if (auto err = w->Save()) return err.message();
      return "saved";
    });
    ASSERT_TRUE(said.has_value());
    if (said->starts_with("skip: ")) {
      std::cout << c.name << ": " << *said << "\n";
      continue;
    }
    ASSERT_EQ(chmod(shared.c_str(), 0755), 0);
    if (c.refused != nullptr) {
      EXPECT_EQ(*said,
                "failed to write " + file + ": " + c.refused + " " + file + ": permission denied");
    } else {
      EXPECT_EQ(*said, "saved");
    }
    if (c.file_mode != 0) {
      struct stat st {};
      ASSERT_EQ(lstat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(c.file_mode));
      EXPECT_EQ(st.st_uid, c.file_owner);
      EXPECT_EQ(Read("shared/corvalen.json"),
                c.refused != nullptr ? old
                                     : "{\n  \"stacksPaths\": {\n   \"api\": \"web\"\n  },\n  "
                                       "\"environment\": \"new\"\n }");
    }
    if (c.via_link) {
      EXPECT_TRUE(stdfs::is_symlink(Path("app/corvalen.json")));
    }
    // No temporary file left in either folder.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(shared)) ++entries;
    for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(Path("app"))) ++entries;
    EXPECT_EQ(entries, (c.via_link ? 1u : 0u) + (c.file_mode != 0 ? 1u : 0u));
  }
}
#endif

}  // namespace
