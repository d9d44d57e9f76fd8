// The region and size pickers under a real terminal, against a fake API on
// loopback: the rows as the user sees them, the colours of the row under
// the cursor, the reason under the list, and unusable entries that can
// still be chosen.
#include <gtest/gtest.h>

#include "tests/fake/api_server.h"
#include "tests/pty/pty_driver.h"
#include "tests/support/temp_dir.h"

namespace {

namespace keys = pty::keys;

// The standard terminal codes for red and blue text. The tests look for them in Output(), and
// check positions and wording in ScreenText().
constexpr char kRed[] = "\x1b[31m";
constexpr char kBlue[] = "\x1b[34m";

// Each test gets its own fake server with the two replies below already set, and its own empty
// home folder. GoogleTest builds the fixture anew for each test, so an answer replaced in one does
// not reach another.
class PickersPtyTest : public ::testing::Test {
 protected:
  PickersPtyTest() {
    // The server's order (ams3, sfo2, nyc1) is neither ascending nor descending, so the order seen
    // on the screen must come from the picker.
    api_.Answer("retrieveProviderAccountRegions", fake::Reply::Json(200, R"([
      {"name":"ams3","title":"Amsterdam 3"},
      {"name":"sfo2","title":"sfo2"},
      {"name":"nyc1","title":"New York 1","error":{"message":"takes no new racks"}}])"));
    // The prices arrive as 12, 5 and 1000000, so the picker has to move s-half to the top.
    api_.Answer("retrieveProviderAccountRegionSizes", fake::Reply::Json(200, R"([
      {"category":"Basic","name":"s-2g","memory":{"quantity":2048},
       "monthlyPrice":{"amount":12,"currency":{"abbreviation":"USD","symbol":"$"}},
       "processor":{"class":"vCPU","count":1}},
      {"category":"Basic","name":"s-half","memory":{"quantity":512},
       "monthlyPrice":{"amount":5,"currency":{"abbreviation":"USD","symbol":"$"}},
       "processor":{"class":"vCPU","count":1}},
      {"category":"GP","name":"g-sold","error":{"message":"sold out here"},
       "memory":{"quantity":1536},
       "monthlyPrice":{"amount":1000000,"currency":{"abbreviation":"USD","symbol":"$"}},
       "processor":{"class":"vCPU","count":2}}])"));
  }

  std::unique_ptr<pty::Session> Start(std::vector<std::string> args) {
    pty::Options o;
    o.argv = {PICKERS_PTY_CHILD};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    // The child finds the fake server and its token through these variables.
    o.env = {"TERM=xterm", "PATH=/usr/bin:/bin", "HOME=" + home_.path(), "CORVALEN_TOKEN=pty-token",
             "CORVALEN_SERVER_URL=" + api_.URL()};
    // Wide enough for each row to stay on one line, as the tests search for whole rows.
    o.cols = 120;
    std::string error;
    auto s = pty::Session::Start(o, &error);
    // An ASSERT returns without a value, so it cannot be used in a function that returns the
    // session.
    EXPECT_NE(s, nullptr) << error;
    return s;
  }

  fake::APIServer api_;
  testsupport::TempDir home_;
};

TEST_F(PickersPtyTest, RegionsDescendByNameAndAnUnusableOneIsRedButChosen) {
  auto s = Start({"region", "acct-1"});
  // ams3 is the last row in descending order, so waiting for it gives the rows above time to
  // appear.
  ASSERT_TRUE(s->ExpectScreen("ams3: Amsterdam 3"));
  const std::string screen = s->ScreenText();
  const size_t sfo = screen.find("sfo2"), nyc = screen.find("nyc1: New York 1"),
               ams = screen.find("ams3: Amsterdam 3");
  ASSERT_NE(sfo, std::string::npos) << screen;
  ASSERT_NE(nyc, std::string::npos) << screen;
  EXPECT_LT(sfo, nyc);
  EXPECT_LT(nyc, ams);
  // The cursor starts on the first row, sfo2. Its title equals its name, so the row is the name
  // alone.
  EXPECT_NE(s->Output().find(std::string(kBlue) + "sfo2"), std::string::npos) << "usable: blue";

  // One step down moves from sfo2 to nyc1, the region that carries an error.
  s->Send(keys::kDown);
  ASSERT_TRUE(s->ExpectScreen("nyc1: New York 1: takes no new racks"));
  EXPECT_NE(s->Output().find(std::string(kRed) + "nyc1: New York 1"), std::string::npos)
      << "unusable: red";
  EXPECT_NE(s->Output().find(std::string(kRed) + "takes no new racks"), std::string::npos);
  s->Send(keys::kEnter);
  // Choosing an unusable region is no error to the picker: the child adds "unselectable" itself
  // after asking Selectable(), and still ends with 0.
  ASSERT_TRUE(s->Expect("RESULT:nyc1 unselectable|ERR:|"));
  EXPECT_NE(s->ScreenText().find("v Region: nyc1: New York 1"), std::string::npos)
      << s->ScreenText();
  EXPECT_EQ(s->Wait(), 0);
}

TEST_F(PickersPtyTest, SizesFromTheCheapestWithMemoryAndPriceTexts) {
  auto s = Start({"size", "acct-1", "do", "nyc1"});
  // g-sold is the dearest and so the last row. Its texts also show the conversions: 1536 mebibytes
  // as 1.5G, 1000000 as $1e+06 and the vendor "do" by its title.
  ASSERT_TRUE(s->ExpectScreen("GP g-sold 2vCPU 1.5G RAM DigitalOcean /mo: $1e+06 USD"));
  const std::string screen = s->ScreenText();
  const size_t half = screen.find("> Basic s-half 1vCPU 512M RAM DigitalOcean /mo: $5 USD");
  const size_t two = screen.find("> Basic s-2g 1vCPU 2G RAM DigitalOcean /mo: $12 USD");
  const size_t sold = screen.find("> GP g-sold");
  ASSERT_NE(half, std::string::npos) << screen;
  ASSERT_NE(two, std::string::npos) << screen;
  EXPECT_LT(half, two);
  EXPECT_LT(two, sold);
  // The row under the cursor is underlined with its price red; the others
  // plain with faint parts.
  EXPECT_NE(s->Output().find("\x1b[4m\x1b[2m\x1b[4ms-half"), std::string::npos) << s->Output();
  EXPECT_NE(s->Output().find("\x1b[4m\x1b[31m$5 USD"), std::string::npos) << s->Output();
  // Code 2 is faint and 0 resets it, so on a row without the cursor the price after the reset is
  // plain.
  EXPECT_NE(s->Output().find("\x1b[2mDigitalOcean /mo: \x1b[0m$12 USD"), std::string::npos)
      << s->Output();

  // The cursor starts on s-half, so two steps pass s-2g and land on g-sold.
  s->Send(keys::kDown);
  s->Send(keys::kDown);
  ASSERT_TRUE(s->ExpectScreen("sold out here"));
  EXPECT_NE(s->Output().find(std::string(kRed) + "sold out here"), std::string::npos);
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->Expect("RESULT:g-sold unselectable|ERR:|"));
  EXPECT_NE(s->ScreenText().find("v Size: g-sold"), std::string::npos) << s->ScreenText();
  EXPECT_EQ(s->Wait(), 0);
}

TEST_F(PickersPtyTest, EmptyListEndsAtOnceAndCtrlCInterrupts) {
  // Replaces the fixture's regions before the child starts, since the child asks for them as soon
  // as it runs.
  api_.Answer("retrieveProviderAccountRegions", fake::Reply::Json(200, "[]"));
  auto empty = Start({"region", "acct-7"});
  // No key is sent: with nothing to choose from, the picker must end by itself with an error that
  // names the account.
  ASSERT_TRUE(empty->Expect("RESULT:|ERR:no regions available for provider account acct-7|"));
  EXPECT_EQ(empty->Wait(), 1);

  auto s = Start({"size", "acct-1", "do", "nyc1"});
  ASSERT_TRUE(s->ExpectScreen("s-half"));
  s->Send(keys::kCtrlC);
  // The interrupt comes back from the picker as an ordinary error with the text ^C, so the child
  // still prints its report and exits with 1.
  ASSERT_TRUE(s->Expect("RESULT:|ERR:^C|"));
  EXPECT_EQ(s->Wait(), 1);
}

}  // namespace
