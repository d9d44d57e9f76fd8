// The pickers whose templates tell the row under the cursor by colour
// alone (quickstart, vendor, region, size), on a terminal that shows no
// colour (TERM=dumb), against the local platform: the row under the cursor
// carries the select icon and the others blanks, the mark moves with the
// arrows, and Enter chooses the row it is on.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/platform_e2e.h"
#include "tests/e2e/runner.h"
#include "tests/pty/pty_driver.h"

namespace {

namespace keys = pty::keys;

constexpr char kToken[] = "e2e-pickers-token";

// The rows of the picker on the screen: those under its help line.
std::vector<std::string> PickerRows(const std::string& screen) {
  std::vector<std::string> rows;
  std::istringstream lines(screen);
  bool in_list = false;
  for (std::string row; std::getline(lines, row);) {
    if (in_list && !row.empty()) rows.push_back(row);
    if (row.starts_with("Use the arrow keys")) in_list = true;
  }
  return rows;
}

// Which rows carry the select icon; the others must start with blanks.
std::vector<size_t> Marked(const std::vector<std::string>& rows) {
  std::vector<size_t> marked;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].starts_with("> ")) {
      marked.push_back(i);
    } else {
      EXPECT_TRUE(rows[i].starts_with("  ")) << rows[i];
    }
  }
  return marked;
}

class PickersE2E : public e2e::PlatformE2E {
 protected:
  PickersE2E() : PlatformE2E(kToken, Options()) {}
  static fake::StandaloneOptions Options() {
    fake::StandaloneOptions o;
    o.state.status_delay = std::chrono::milliseconds(0);
    return o;
  }

  std::unique_ptr<pty::Session> StartDumb(std::vector<std::string> args) {
    return Start(std::move(args), {"TERM=dumb"});
  }

  // Once label's picker is up: the first row marked, then the second after
  // Down (and the first again after Up, when back is set), each redraw no
  // more than the mark moved; no colour code is written. Enter's choice is
  // the row marked; its text is returned.
  std::string Pick(pty::Session& s, const std::string& label, bool back = false) {
    SCOPED_TRACE(label);
    EXPECT_TRUE(s.ExpectScreen("? " + label + ":", std::chrono::seconds(30))) << s.ScreenText();
    EXPECT_TRUE(s.ExpectScreen("Use the arrow keys")) << s.ScreenText();
    auto first = PickerRows(s.ScreenText());
    if (first.size() < 2) {
      ADD_FAILURE() << "fewer than two rows:\n" << s.ScreenText();
      return "";
    }
    EXPECT_EQ(Marked(first), std::vector<size_t>{0}) << s.ScreenText();
    auto move = [&](std::string_view key, size_t to) {
      s.Send(key);
      EXPECT_TRUE(s.ExpectScreen("> " + first[to].substr(2))) << s.ScreenText();
      auto moved = PickerRows(s.ScreenText());
      EXPECT_EQ(Marked(moved), std::vector<size_t>{to}) << s.ScreenText();
      EXPECT_EQ(moved.size(), first.size());
      for (size_t i = 0; i < std::min(first.size(), moved.size()); ++i) {
        EXPECT_EQ(moved[i].substr(2), first[i].substr(2));
      }
    };
    move(keys::kDown, 1);
    if (back) move(keys::kUp, 0);
    const std::string output = s.Output();
    const size_t start = output.rfind("? " + label + ":");
    EXPECT_FALSE(std::regex_search(output.substr(start == std::string::npos ? 0 : start),
                                   std::regex("\x1b\\[[0-9;]*m")))
        << output;
    s.Send(keys::kEnter);
    return first[back ? 0 : 1].substr(2);
  }
};

TEST_F(PickersE2E, QuickstartOnADumbTerminal) {
  e2e::TempDir empty;
  r_.SetWorkdir(empty.path());
  auto s = StartDumb({"deploy", "-e", "demo"});
  ASSERT_TRUE(s);
  // Down to the Go template and back: the local platform builds Node.js.
  EXPECT_EQ(Pick(*s, "Quickstart", /*back=*/true), "Node.js Express API");
  ASSERT_TRUE(s->ExpectScreen("v Quickstart: Node.js Express API")) << s->ScreenText();
  ASSERT_TRUE(s->Expect("=> DEPLOYED", std::chrono::seconds(60))) << s->ScreenText();
  EXPECT_EQ(s->Wait(std::chrono::seconds(60)), 0) << s->ScreenText();
}

TEST_F(PickersE2E, VendorOnADumbTerminal) {
  auto s = StartDumb({"providers", "create", "picked"});
  ASSERT_TRUE(s);
  EXPECT_EQ(Pick(*s, "Vendor"), "[aws] Amazon Web Services");
  ASSERT_TRUE(s->ExpectScreen("v Vendor: Amazon Web Services")) << s->ScreenText();
  ASSERT_TRUE(s->ExpectScreen("Access Key ID:"));
  s->Send("k");
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->ExpectScreen("Secret Access Key:"));
  s->Send("s");
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->Expect("Provider account picked created"));
  EXPECT_EQ(s->Wait(), 0);
}

TEST_F(PickersE2E, RegionAndSizeOnADumbTerminal) {
  auto s = StartDumb({"racks", "create", "--provider", "local"});
  ASSERT_TRUE(s);
  const std::string region = Pick(*s, "Region");
  ASSERT_TRUE(s->ExpectScreen("v Region: " + region)) << s->ScreenText();
  ASSERT_TRUE(s->ExpectScreen("Name:"));
  s->Send(keys::kEnter);
  const std::string size = Pick(*s, "Size");
  // The row's second word is the size's name, the chosen line's value.
  std::istringstream words(size);
  std::string category, name;
  words >> category >> name;
  ASSERT_TRUE(s->ExpectScreen("v Size: " + name)) << s->ScreenText();
  ASSERT_TRUE(s->Expect("=> READY"));
  EXPECT_EQ(s->Wait(), 0);
  auto created = Calls("createDatacenter");
  ASSERT_EQ(created.size(), 1u);
  const std::string body = created[0].request.body;
  EXPECT_NE(body.find("\"region\":\"" + region.substr(0, region.find(':')) + "\""),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("\"size\":\"" + name + "\""), std::string::npos) << body;
}

}  // namespace
