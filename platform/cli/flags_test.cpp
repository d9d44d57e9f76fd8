/*
 * Registers flags of each type in a FlagSet, runs ParseFlags over hand-written argument lists and
 * compares what comes back. Results are read through the bound local variables, the typed getters,
 * the returned positionals or the error text. The locals start uninitialised because registration
 * stores the default in them before anything reads them.
 */
#include "platform/cli/flags.h"

#include <gtest/gtest.h>

namespace {

TEST(FlagsTest, ReadBackByName) {
  cli::FlagSet set;
  std::string s;
  bool b;
  int64_t i;
  duration::Duration d;
  std::vector<std::string> l;
  set.String(&s, "name", "n", "x", "");
  set.Bool(&b, "force", "f", false, "");
  set.Int(&i, "port", "", 0, "");
  set.Duration(&d, "http-connect-timeout", "", duration::Duration(0), "");
  set.StringList(&l, "endpoint", "", {"default"}, "");
  // A flag that needs a value takes the next argument even when it starts with a dash, so "-5" is
  // the port. "pos" follows a completed pair and is left as the only positional.
  auto rest = cli::ParseFlags(set.All(), {"--http-connect-timeout", "20s", "--endpoint", "a",
                                          "--endpoint", "b", "--port", "-5", "pos"});
  ASSERT_TRUE(rest.ok()) << rest.error().message();
  EXPECT_EQ(*rest, std::vector<std::string>{"pos"});
  EXPECT_EQ(*set.GetDuration("http-connect-timeout"), std::chrono::seconds(20));
  EXPECT_EQ(*set.GetStringList("endpoint"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(*set.GetInt("port"), -5);
  EXPECT_EQ(*set.GetString("name"), "x");
  EXPECT_TRUE(set.Changed("port"));
  // A default can be read back, yet it does not count as set on the command line.
  EXPECT_FALSE(set.Changed("name"));
  EXPECT_FALSE(set.Changed("nosuch"));
  EXPECT_FALSE(set.GetInt("name").ok());
  EXPECT_FALSE(set.GetBool("nosuch").ok());
}

TEST(FlagsTest, IntegerEdges) {
  cli::FlagSet set;
  int64_t i;
  set.Int(&i, "n", "", 0, "");
  // The "--n=" form keeps the empty text and the leading blank inside one argument. The last entry
  // is INT64_MAX plus one.
  for (const char* bad : {"", "1.5", "0x10", "1e3", "++1", " 1", "9223372036854775808"}) {
    EXPECT_FALSE(cli::ParseFlags(set.All(), {std::string("--n=") + bad}).ok()) << bad;
  }
  ASSERT_TRUE(cli::ParseFlags(set.All(), {"--n=+9223372036854775807"}).ok());
  EXPECT_EQ(i, INT64_MAX);
  // Overflow has its own reason in the message, apart from text that is no number.
  EXPECT_EQ(cli::ParseFlags(set.All(), {"--n=99999999999999999999"}).error().message(),
            "invalid argument \"99999999999999999999\" for \"--n\" flag: value out of range");
}

TEST(FlagsTest, ListDefaultIsReplacedNotExtended) {
  cli::FlagSet set;
  std::vector<std::string> l;
  set.StringList(&l, "tag", "t", {"x"}, "");
  EXPECT_EQ(l, std::vector<std::string>{"x"});
  // In "-ta=b" everything after the letter is the value, so the "=" stays part of "a=b".
  ASSERT_TRUE(cli::ParseFlags(set.All(), {"-t", "a", "-ta=b"}).ok());
  EXPECT_EQ(l, (std::vector<std::string>{"a", "a=b"}));
}

TEST(FlagsTest, ValueMayLookLikeAFlag) {
  cli::FlagSet set;
  std::string s;
  bool b;
  set.String(&s, "name", "n", "", "");
  set.Bool(&b, "force", "f", false, "");
  ASSERT_TRUE(cli::ParseFlags(set.All(), {"-n", "-f"}).ok());
  EXPECT_EQ(s, "-f");
  EXPECT_FALSE(b);
  // The boolean f takes no value, so n is read as a second short flag, and with nothing left in
  // that argument it takes "v".
  ASSERT_TRUE(cli::ParseFlags(set.All(), {"-fn", "v"}).ok());
  EXPECT_EQ(s, "v");
  EXPECT_TRUE(b);
}

TEST(FlagsTest, UsageListing) {
  cli::FlagSet set;
  std::string out;
  bool force;
  std::vector<std::string> ep;
  duration::Duration d;
  set.String(&out, "output", "o", "temp", "output directory");
  set.Bool(&force, "force", "f", false, "proceed without confirmation");
  set.StringList(&ep, "endpoint", "", {}, "--endpoint <endpoint URL>");
  set.Duration(&d, "since", "", std::chrono::minutes(1), "");
  std::string zero;
  set.String(&zero, "zero", "", "0", "a text default that reads like a number");
  // The rows are sorted by name, not by registration. The text default "0" is printed because only
  // the empty text is zero for that type.
  EXPECT_EQ(cli::FlagUsages(set.All()),
            "      --endpoint strings   --endpoint <endpoint URL>\n"
            "  -f, --force              proceed without confirmation\n"
            "  -o, --output string      output directory (default \"temp\")\n"
            "      --since duration     (default 1m0s)\n"
            "      --zero string        a text default that reads like a number (default \"0\")\n");
}

}  // namespace
