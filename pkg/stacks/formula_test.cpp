// The formula table, its summaries, and the parsers of assignments and tags:
// everything of the stacks package that needs no server.
#include "pkg/stacks/formula.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pkg/stacks/stacks.h"

namespace {

namespace models = ostrel::models;
using stacks::Formula;
using statusprint::Attributes;

// Numbers outside the table, -1 and 7 here, still get a name built from the number, while the
// shorthand of 7 is empty.
TEST(FormulaTest, TableNamesAndShorthands) {
  EXPECT_EQ(stacks::FormulaDockerfile.Name(), "dockerfile");
  EXPECT_EQ(stacks::FormulaBuildpack.Name(), "buildpack");
  EXPECT_EQ(stacks::FormulaDockerfile.Shorthand(), "d");
  EXPECT_EQ(stacks::FormulaBuildpack.Shorthand(), "b");
  EXPECT_EQ(stacks::UndefinedFormulaType.Name(), "formula:-1");
  EXPECT_EQ(Formula(7).Name(), "formula:7");
  EXPECT_EQ(Formula(7).Shorthand(), "");

  auto names = stacks::ValidFormulaNames();
  // Sorted first, so the check does not depend on the table's order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"buildpack", "dockerfile"}));
  EXPECT_EQ(stacks::Formulas().size(), 2u);

  EXPECT_EQ(stacks::GetFormulaFromName("dockerfile"), stacks::FormulaDockerfile);
  EXPECT_EQ(stacks::GetFormulaFromName("buildpack"), stacks::FormulaBuildpack);
  // Lookup takes no shorthands, other case, stray spaces or fallback names: "formula:0" misses
  // although 0 is the Dockerfile number.
  for (const char* miss : {"", "Dockerfile", "d", "buildpacks", " buildpack", "formula:0"}) {
    EXPECT_FALSE(stacks::GetFormulaFromName(miss)) << miss;
  }
}

// Starts from an empty map each time, so the text shows just what the formatter added; an absent
// formula gives "[]".
std::string Summary(const std::optional<models::Formula>& f, bool color = false) {
  Attributes a;
  stacks::FormatFormulaAtts(f, a, color);
  return statusprint::FormatAttributes(a);
}

// Runs the formatter without colour, then with it. The expected texts list the keys
// alphabetically, not in the order they are set: formula is set first and shown last.
TEST(FormulaTest, AttributeSummaries) {
  models::FormulaBuildpacks auto_detect{.Builder = "x", .Order = std::vector<std::string>{}};
  models::FormulaBuildpacks three{.Builder = "", .Order = std::vector<std::string>{"a", "b", "c"}};
  const struct {
    const char* name;
    std::optional<models::Formula> formula;
    std::string want;
  } cases[] = {
      {"absent", std::nullopt, "[]"},
      {"dockerfile without settings", models::Formula{}, "[formula: Dockerfile]"},
      {"dockerfile with builder and empty order", models::Formula{.Buildpacks = auto_detect},
       "[builder: x, buildpacks: auto, formula: Dockerfile]"},
      {"buildpack with three", models::Formula{.Buildpacks = three, .Type = 1},
       "[builder: , buildpacks: 3 user-defined, formula: Buildpack]"},
      {"absent order is auto",
       models::Formula{.Buildpacks = models::FormulaBuildpacks{}, .Type = 1},
       "[builder: , buildpacks: auto, formula: Buildpack]"},
      {"unknown type reads as Dockerfile", models::Formula{.Type = 5}, "[formula: Dockerfile]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Summary(c.formula), c.want);
  }
  // With colour: light grey everywhere but "auto".
  const std::string grey = "\x1b[38;5;255m", reset = "\x1b[0m";
  EXPECT_EQ(Summary(models::Formula{.Buildpacks = auto_detect}, true),
            "[builder: " + grey + "x" + reset + ", buildpacks: auto, formula: " + grey +
                "Dockerfile" + reset + "]");
  // An empty builder is still wrapped in colour, so the grey code and the reset stand side by
  // side.
  EXPECT_EQ(Summary(models::Formula{.Buildpacks = three, .Type = 1}, true),
            "[builder: " + grey + reset + ", buildpacks: " + grey + "3 user-defined" + reset +
                ", formula: " + grey + "Buildpack" + reset + "]");
}

// The rows fix the split at the first '=' and the empty parts: no '=', nothing after it, nothing
// before it, no text at all.
TEST(ConfigVarParsingTest, AssignmentsTagsAndTheirRendering) {
  const struct {
    std::string text, name, value;
  } assignments[] = {
      {"A=b", "A", "b"}, {"A=b=c", "A", "b=c"}, {"A", "A", ""},
      {"A=", "A", ""},   {"=x", "", "x"},       {"", "", ""},
  };
  for (const auto& a : assignments) {
    SCOPED_TRACE(a.text);
    EXPECT_EQ(stacks::ParseConfigVarAssignment(a.text), std::make_pair(a.name, a.value));
  }

  // The repeated a keeps its last value, and the comma in c is part of the value, not a separator
  // between tags.
  const auto tags = stacks::ParseConfigVarMap({"a=1", "b", "a=2", "c=x,y"});
  EXPECT_EQ(tags, (models::ConfigVarTags{{"a", "2"}, {"b", ""}, {"c", "x,y"}}));
  EXPECT_TRUE(stacks::ParseConfigVarMap({}).empty());
  EXPECT_EQ(stacks::RenderTags(tags), "a=2,b=,c=x,y");
  EXPECT_EQ(stacks::RenderTags({}), "");
}

// Name and ID lookups are told apart by a header whose ID is "web", the name of the two others: by
// name the first of those, i1, is found, by ID the one named api.
TEST(HeaderListTest, FirstExactMatchInListOrder) {
  const stacks::Headers headers = {
      {.ID = "i1", .Name = "web"},
      {.ID = "web", .Name = "api"},
      {.ID = "i3", .Name = "web"},
  };
  EXPECT_EQ(stacks::Names(headers), (std::vector<std::string>{"web", "api", "web"}));
  EXPECT_EQ(stacks::FindHeader(headers, "web")->ID, "i1");
  EXPECT_EQ(stacks::FindHeaderID(headers, "web")->Name, "api");
  // Matching minds case, and an empty list gives no match.
  EXPECT_FALSE(stacks::FindHeader(headers, "WEB"));
  EXPECT_FALSE(stacks::FindHeaderID(headers, "I1"));
  EXPECT_FALSE(stacks::FindHeader({}, "web"));
}

}  // namespace
