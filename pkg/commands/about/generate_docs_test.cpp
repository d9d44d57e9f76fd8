#include <gtest/gtest.h>

#include <filesystem>

#include "pkg/commands/about/about.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

TEST(GenerateDocsTest, FrontMatterAndLinks) {
  EXPECT_EQ(about::FrontMatter("out/tolv_environments_create.md"),
            "---\n"
            "title: \"Corvalen CLI: tolv environments create\"\n"
            "commandTitle: \"tolv environments create\"\n"
            "layout: cli\n"
            "---\n");
  EXPECT_EQ(about::PageLink("tolv_environments.md"), "/cli/tolv_environments");
  EXPECT_EQ(about::PageLink("tolv.md"), "/cli");
  EXPECT_EQ(about::PageLink("tolv_x_tolv.md"), "/cli/tolv_x_tolv");
}

TEST(GenerateDocsTest, WritesPagesOfAvailableCommands) {
  auto ok = [](cli::Command&, const cli::Args&) { return errors::Error(); };
  auto root = std::make_unique<cli::Command>("tolv");
  root->SetShort("Corvalen CLI v1").SetRun(ok);
  auto& envs = root->AddCommand(std::make_unique<cli::Command>("environments"));
  envs.SetShort("Environments").SetRun(ok);
  envs.AddCommand(std::make_unique<cli::Command>("create")).SetShort("creates").SetRun(ok);
  about::ExportToAbsoluteRoot(context::Background(), nullptr, *root);
  root->InitHelpCommand();

  fs::path dir = fs::temp_directory_path() / ("docs-" + std::to_string(getpid()));
  fs::create_directories(dir);
  ASSERT_FALSE(about::GenerateDocs(*root, dir.string()));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"tolv.md", "tolv_environments.md",
                                             "tolv_environments_create.md", "tolv_version.md"}));
  std::string page = testsupport::ReadFile((dir / "tolv_environments.md").string());
  EXPECT_EQ(page.substr(0, page.find("## ")),
            "---\ntitle: \"Corvalen CLI: tolv environments\"\n"
            "commandTitle: \"tolv environments\"\nlayout: cli\n---\n");
  EXPECT_NE(page.find("* [tolv](/cli)\t - Corvalen CLI v1\n"), std::string::npos);
  EXPECT_NE(page.find("* [tolv environments create](/cli/tolv_environments_create)\t - creates\n"),
            std::string::npos);
  std::string top = testsupport::ReadFile((dir / "tolv.md").string());
  EXPECT_EQ(top.find("generate-docs"), std::string::npos);
  EXPECT_EQ(top.find("](/cli)"), std::string::npos) << "the root has no parent item";
  EXPECT_EQ(top.find("Auto generated"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
