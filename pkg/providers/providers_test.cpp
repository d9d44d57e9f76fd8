// The provider accounts manager against the local platform: the fake API
// server answering from the platform's state over loopback, with scripted
// replies where a case needs what the platform never sends. Prompts run in
// line mode on piped input.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "ostrel/client/operations/client.h"
#include "pkg/providers/providers_impl.h"
#include "platform/prompt/prompt.h"
#include "tests/support/manager_session.h"

namespace {

namespace ops = ostrel::client::operations;
using fake::Seeded;
using providers::ProviderAccountHeader;

constexpr const char* kToken = testsupport::Session::kToken;
constexpr char kDOLink[] = "https://corvalen.example/guides/vendors/do#credentials";
constexpr char kAWSLink[] = "https://corvalen.example/guides/vendors/aws#credentials";

class ProvidersTest : public ::testing::Test {
 protected:
  // Every reply a test scripted was asked for.
  void TearDown() override { EXPECT_EQ(s_.api.Verify(), std::vector<std::string>{}); }
  ProvidersTest() { unsetenv("TOLV_TESTING_HOME_PAGE"); }

  // A manager signed in with the session's token, reading input from text.
  providers::Providers& Make(const std::string& input = "", ostrelcommons::IDSource new_id = {}) {
    auto& io = s_.Streams(input);
    manager_ = std::make_unique<providers::Providers>(io, s_.SignedInApi(), std::move(new_id));
    return *manager_;
  }
  void Unseeded() {
    fake::StateOptions o;
    o.seed = false;
    s_.state = std::make_unique<fake::PlatformState>(o);
  }

  std::vector<fake::APICall> Calls(std::string_view operation) const { return s_.Calls(operation); }
  std::string Out() const { return s_.Out(); }
  std::string Err() const { return s_.Err(); }

  const context::Context ctx_ = context::Background();
  testsupport::Session s_;
  fake::APIServer& api_ = s_.api;
  std::unique_ptr<providers::Providers> manager_;
};

bool IsUUIDv4(const std::string& s) {
  static const std::regex re("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(s, re);
}

// ---- vendors ----

TEST(VendorsTest, RegistryAndLinks) {
  const auto& vendors = providers::Vendors();
  ASSERT_GE(vendors.size(), 2u);
  EXPECT_EQ(vendors[0].ID, "do");
  EXPECT_EQ(vendors[0].PromptTitle, "[do] DigitalOcean");
  EXPECT_EQ(vendors[0].CredentialsInstructionsLink, kDOLink);
  EXPECT_EQ(vendors[1].PromptTitle, "[aws] Amazon Web Services");
  EXPECT_EQ(vendors[1].CredentialsInstructionsLink, kAWSLink);
  EXPECT_TRUE(vendors[1].RequiredCredentialTypes.Contains("Secret Access Key"));
  EXPECT_FALSE(vendors[1].RequiredCredentialTypes.Contains("Token"));
  // Exact ids only.
  for (const char* id : {"DO", "Aws", " do", ""}) EXPECT_FALSE(providers::VendorByID(id)) << id;
  ASSERT_TRUE(providers::VendorByID("aws"));
  EXPECT_EQ(providers::VendorByID("aws")->Title, "Amazon Web Services");
}

// ---- creation ----

TEST_F(ProvidersTest, FullFlagsSendOneRequestWithoutAnyPrompt) {
  auto& m = Make();
  auto created = m.CreateUI(ctx_, "mine", "do-token-1", "", "", "do", false);
  ASSERT_TRUE(created.ok()) << created.error().message();
  EXPECT_EQ(created->Name, "mine");
  EXPECT_EQ(Out(), "Provider account mine created\n");
  EXPECT_EQ(Err(), "");

  auto calls = api_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].operation, "createProviderAccount");
  EXPECT_TRUE(IsUUIDv4(calls[0].path_params["id"])) << calls[0].path_params["id"];
  EXPECT_EQ(created->ID, calls[0].path_params["id"]);
  EXPECT_EQ(calls[0].request.headers.Get("Authorization"), std::string("Bearer ") + kToken);
  // Empty credentials and the body's own id stay out.
  EXPECT_EQ(calls[0].request.body,
            R"({"credentials":{"token":"do-token-1"},"name":"mine","vendor":"do"})"
            "\n");
}

TEST_F(ProvidersTest, AwsWithOnlyTheKeyIDAsksOnlyTheSecretAndTrimsIt) {
  auto& m = Make("  s3cr3t-value \t\n");
  auto created = m.CreateUI(ctx_, "", "", " AKIA-GIVEN ", "", "aws", false);
  ASSERT_TRUE(created.ok()) << created.error().message();
  EXPECT_EQ(Err(), "") << "no information line when a credential was given";
  EXPECT_NE(Out().find("Secret Access Key"), std::string::npos) << Out();
  EXPECT_EQ(Out().find("Access Key ID"), std::string::npos) << Out();
  EXPECT_EQ(Out().find("Token"), std::string::npos) << Out();
  // Given values go as they are; typed ones trimmed. The server names an
  // account created without a name.
  auto calls = Calls("createProviderAccount");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(
      calls[0].request.body,
      R"({"credentials":{"accessKeyID":" AKIA-GIVEN ","secretAccessKey":"s3cr3t-value"},"vendor":"aws"})"
      "\n");
  EXPECT_TRUE(created->Name.starts_with("aws-")) << created->Name;
  EXPECT_NE(Out().find("Provider account " + created->Name + " created\n"), std::string::npos);
}

TEST_F(ProvidersTest, NoFlagsAskTheVendorThenInformThenEachCredentialInOrder) {
  auto& m = Make("2\nAK-typed\nSK-typed\n");
  auto created = m.CreateUI(ctx_, "picked", "", "", "", "", false);
  ASSERT_TRUE(created.ok()) << created.error().message();
  const std::string out = Out();
  const size_t vendor = out.find("Vendor");
  const size_t do_row = out.find("[do] DigitalOcean");
  const size_t aws_row = out.find("[aws] Amazon Web Services");
  const size_t chosen = out.find("v Vendor: Amazon Web Services\n");
  const size_t key = out.find("Access Key ID");
  const size_t secret = out.find("Secret Access Key");
  for (size_t at : {vendor, do_row, aws_row, chosen, key, secret}) {
    ASSERT_NE(at, std::string::npos) << out;
  }
  EXPECT_LT(do_row, aws_row);
  EXPECT_LT(chosen, key);
  EXPECT_LT(key, secret);
  EXPECT_EQ(Err(),
            std::string("You're going to need an Access Key ID and Secret Access Key from Amazon "
                        "Web Services, follow the instructions on how to get them at ") +
                kAWSLink + "\n");
  // Masked: the typed secrets are echoed as stars only.
  EXPECT_EQ(out.find("AK-typed"), std::string::npos) << out;
  EXPECT_NE(out.find("********"), std::string::npos) << out;

  auto& d = Make("TOK\n");
  ASSERT_TRUE(d.CreateUI(ctx_, "single", "", "", "", "do", false).ok());
  EXPECT_NE(Err().find("from DigitalOcean, follow the instructions on how to get one at "),
            std::string::npos)
      << Err();
}

TEST_F(ProvidersTest, BlankAnswersAreRefusedWithTheVendorsLink) {
  auto& m = Make("\n   \n\t\n  real-token  \n");
  auto created = m.CreateUI(ctx_, "blank", "", "", "", "do", false);
  ASSERT_TRUE(created.ok()) << created.error().message();
  const std::string refusal = std::string("required, check ") + kDOLink;
  size_t refusals = 0;
  for (size_t at = Out().find(refusal); at != std::string::npos; at = Out().find(refusal, at + 1)) {
    ++refusals;
  }
  EXPECT_EQ(refusals, 3u) << Out();
  auto calls = Calls("createProviderAccount");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].request.body.find(R"("token":"real-token")"), std::string::npos);
}

TEST_F(ProvidersTest, UnmaskedShowsWhatIsTyped) {
  auto& m = Make("visible-token\n");
  ASSERT_TRUE(m.CreateUI(ctx_, "u", "", "", "", "do", true).ok());
  EXPECT_NE(Out().find("visible-token"), std::string::npos) << Out();
}

TEST_F(ProvidersTest, UnknownVendorFailsBeforeAnyRequestOrPrompt) {
  for (const char* vendor : {"DO", "Aws", "gcp", " do"}) {
    SCOPED_TRACE(vendor);
    auto& m = Make("should-not-be-read\n");
    auto created = m.CreateUI(ctx_, "x", "", "", "", vendor, false);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().message(), std::string("vendor '") + vendor + "' is not valid");
    EXPECT_EQ(Out(), "");
    EXPECT_EQ(Err(), "");
  }
  EXPECT_TRUE(api_.Calls().empty());
}

TEST_F(ProvidersTest, InterruptedOrEndedInputCreatesNothing) {
  auto& m = Make("");  // input ends at the vendor picker
  auto created = m.CreateUI(ctx_, "x", "", "", "", "", false);
  ASSERT_FALSE(created.ok());
  EXPECT_TRUE(created.error().Is<prompt::EofError>()) << created.error().message();
  auto& n = Make("");  // and at the credential prompt
  EXPECT_FALSE(n.CreateUI(ctx_, "x", "", "", "", "aws", false).ok());
  EXPECT_TRUE(api_.Calls().empty());
}

TEST_F(ProvidersTest, RefusalsBecomeTheServersMessageVerbatim) {
  auto& m = Make();
  // The platform's own refusals: a taken name (409), a missing token (422).
  auto taken = m.Create(ctx_, Seeded::kProviderName, "t", "", "", "do");
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().message(), "a provider account named local already exists");
  EXPECT_EQ(taken.error().cause().message(), "") << "a plain error";
  auto missing = m.Create(ctx_, "n", "", "", "", "do");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "a DigitalOcean account needs an API token");

  // Percent signs are the server's, not a format.
  api_.Answer("createProviderAccount",
              fake::Reply::Json(409, R"({"code":409,"message":"100%s taken %d"})"));
  auto pct = m.Create(ctx_, "n", "t", "", "", "do");
  ASSERT_FALSE(pct.ok());
  EXPECT_EQ(pct.error().message(), "100%s taken %d");

  // Any other status passes up as the typed default reply.
  api_.Answer("createProviderAccount", fake::Reply::Json(500, R"({"code":500,"message":"boom"})"));
  auto other = m.Create(ctx_, "n", "t", "", "", "do");
  ASSERT_FALSE(other.ok());
  EXPECT_NE(other.error().As<ops::CreateProviderAccountDefault>(), nullptr)
      << other.error().message();
}

TEST_F(ProvidersTest, FailingRandomSourceSendsNothing) {
  auto& m = Make("", [] { return errors::Result<std::string>(errors::New("no entropy")); });
  auto created = m.CreateUI(ctx_, "x", "t", "", "", "do", false);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().message(), "no entropy");
  EXPECT_TRUE(api_.Calls().empty());
}

// Whatever happens to a creation, the credentials show nowhere: not in the
// output, not in an error, not in the debug dump of the exchange.
TEST_F(ProvidersTest, CredentialsNeverShowInOutputErrorsOrTheDebugDump) {
  const std::string secrets[] = {"K3Y-ID-9f8e", "S3CR3T-7d6c", "T0K3N-5b4a"};
  setenv("DEBUG", "1", 1);
  const struct {
    const char* name;
    std::optional<fake::Reply> reply;
  } cases[] = {
      {"created", std::nullopt},
      {"conflict", fake::Reply::Json(409, R"({"code":409,"message":"taken"})")},
      {"rejected", fake::Reply::Json(422, R"({"code":422,"message":"bad","param":"credentials"})")},
      {"failed", fake::Reply::Json(500, R"({"code":500,"message":"boom"})")},
      {"garbled", fake::Reply::Json(200, "{not json")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reply) api_.Answer("createProviderAccount", *c.reply);
    // Typed (masked, unmasked is off) and given.
    auto& m = Make(secrets[1] + "\n");
    auto created =
        m.CreateUI(ctx_, std::string("acct-") + c.name, secrets[2], secrets[0], "", "aws", false);
    const std::string shown = Out() + Err() + (created.ok() ? "" : created.error().message());
    EXPECT_NE(Err().find("PUT /providers/"), std::string::npos) << "the dump is on";
    for (const auto& s : secrets) EXPECT_EQ(shown.find(s), std::string::npos) << s << "\n" << shown;
  }
  // The secrets did travel, in the body.
  auto calls = Calls("createProviderAccount");
  ASSERT_FALSE(calls.empty());
  for (const auto& s : secrets) EXPECT_NE(calls[0].request.body.find(s), std::string::npos) << s;
}

// ---- listing and lookups ----

TEST_F(ProvidersTest, ListShowsOneLinePerAccountWithSortedAttributes) {
  auto& m = Make();
  ASSERT_TRUE(m.Create(ctx_, "second", "", "AK", "SK", "aws").ok());
  ASSERT_TRUE(m.ListUI(ctx_, false).ok());
  EXPECT_EQ(Out(), "local [vendor: do]\nsecond [vendor: aws]\n");
  const std::string second_id = Calls("createProviderAccount")[0].path_params["id"];
  auto& n = Make();
  ASSERT_TRUE(n.ListUI(ctx_, true).ok());
  EXPECT_EQ(Out(), std::string("local [id: ") + Seeded::kProviderID +
                       ", vendor: do]\nsecond [id: " + second_id + ", vendor: aws]\n");
  EXPECT_EQ(Err(), "");
}

TEST_F(ProvidersTest, EmptyListOnlyHintsOnStandardError) {
  Unseeded();
  auto& m = Make();
  ASSERT_TRUE(m.ListUI(ctx_, true).ok());
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(Err(),
            "Unfortunately, you have no providers, try running: tolv help providers create\n");
}

TEST_F(ProvidersTest, ServerTextsAreEscapedWhereTheyArePrinted) {
  api_.Answer(
      "retrieveProviderAccounts",
      fake::Reply::Json(
          200, R"([{"id":"i\u001b[2J","name":"ev\u001b]0;t\u0007il","vendor":"do\r"}, null])"));
  auto& m = Make();
  ASSERT_TRUE(m.ListUI(ctx_, true).ok());
  EXPECT_EQ(Out(), "ev\\x1b]0;t\\x07il [id: i\\x1b[2J, vendor: do\\x0d]\n");
  // A lookup hands the text back as sent.
  auto found = m.FindID(ctx_, "i\x1b[2J");
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->Name, "ev\x1b]0;t\ail");

  api_.Answer("createProviderAccount",
              fake::Reply::Json(200, R"({"id":"n","name":"new\u001b[31m","vendor":"do"})"));
  auto& c = Make();
  ASSERT_TRUE(c.CreateUI(ctx_, "x", "t", "", "", "do", false).ok());
  EXPECT_EQ(Out(), "Provider account new\\x1b[31m created\n");
}

TEST_F(ProvidersTest, LookupsMatchExactlyAndRequireNameNamesWhatIsMissing) {
  auto& m = Make();
  auto by_name = m.FindName(ctx_, Seeded::kProviderName);
  ASSERT_TRUE(by_name.ok());
  ASSERT_TRUE(*by_name);
  EXPECT_EQ((*by_name)->ID, Seeded::kProviderID);
  auto by_id = m.FindID(ctx_, Seeded::kProviderID);
  ASSERT_TRUE(by_id.ok() && *by_id);
  EXPECT_EQ((*by_id)->Name, Seeded::kProviderName);

  for (const char* miss : {"LOCAL", "local ", "loc", ""}) {
    SCOPED_TRACE(miss);
    auto none = m.FindName(ctx_, miss);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none);
    auto required = m.RequireName(ctx_, miss);
    ASSERT_FALSE(required.ok());
    EXPECT_EQ(required.error().message(), std::string("unable to find provider ") + miss);
  }
  auto required = m.RequireName(ctx_, Seeded::kProviderName);
  ASSERT_TRUE(required.ok());
  EXPECT_EQ(required->ID, Seeded::kProviderID);

  // A record handed out stays whole once the account changes on the server.
  ProviderAccountHeader kept = **by_name;
  api_.Answer("retrieveProviderAccounts", fake::Reply::Json(200, "[]"));
  auto gone = m.FindID(ctx_, Seeded::kProviderID);
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(*gone) << "every lookup lists anew";
  EXPECT_EQ(kept.Name, Seeded::kProviderName);

  // A failed listing fails the lookups with the listing's error.
  api_.Answer("retrieveProviderAccounts", fake::Reply::Json(500, R"({"message":"down"})"));
  auto failed = m.FindName(ctx_, Seeded::kProviderName);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().As<ops::RetrieveProviderAccountsDefault>(), nullptr);
  EXPECT_FALSE(m.RequireName(ctx_, Seeded::kProviderName).ok());
  EXPECT_FALSE(m.ListUI(ctx_, false).ok());
}

TEST(FindIDTest, FirstExactMatchOfTheList) {
  const providers::Accounts accounts = {
      {.ID = "a", .Name = "one", .Vendor = "do"},
      {.ID = "b", .Name = "two", .Vendor = "aws"},
      {.ID = "a", .Name = "dup", .Vendor = "do"},
  };
  EXPECT_EQ(providers::FindID(accounts, "a")->Name, "one");
  EXPECT_FALSE(providers::FindID(accounts, "A"));
  EXPECT_FALSE(providers::FindID({}, "a"));
  EXPECT_EQ(providers::Names(accounts), (std::vector<std::string>{"one", "two", "dup"}));
}

// ---- the account picker ----

TEST_F(ProvidersTest, PickerOffersCreationFirstAndReturnsTheAccountAtItsRow) {
  auto& m = Make("2\n");
  auto picked = m.PickUI(ctx_);
  ASSERT_TRUE(picked.ok()) << picked.error().message();
  EXPECT_EQ(picked->ID, Seeded::kProviderID);
  EXPECT_NE(Out().find("  1) [Create new provider]\n  2) local\n"), std::string::npos) << Out();
  EXPECT_NE(Out().find("v Provider: local\n"), std::string::npos) << Out();

  // The first row runs the whole creation: vendor, information, masked prompt.
  auto& c = Make("1\n1\nnew-token\n");
  auto created = c.PickUI(ctx_);
  ASSERT_TRUE(created.ok()) << created.error().message();
  EXPECT_NE(Err().find("You're going to need an API Token from DigitalOcean"), std::string::npos);
  EXPECT_EQ(Out().find("new-token"), std::string::npos) << Out();
  auto calls = Calls("createProviderAccount");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(created->ID, calls[0].path_params["id"]);

  Unseeded();
  auto& e = Make("");
  EXPECT_FALSE(e.PickUI(ctx_).ok());
  EXPECT_NE(Out().find("  1) [Create new provider]\n"), std::string::npos) << Out();
}

// ---- regions and sizes ----

constexpr char kRegions[] = R"([
  {"name":"ams3","title":"Amsterdam 3"},
  {"name":"sfo2","title":"sfo2"},
  {"name":"nyc1","title":"New York 1","error":{"message":"takes no new racks"}},
  null
])";

std::string SizeJSON(const std::string& name, const std::string& parts) {
  return R"({"name":")" + name + "\"" + (parts.empty() ? "" : "," + parts) + "}";
}
std::string Priced(double amount) {
  return R"("monthlyPrice":{"amount":)" + fmt::format("{}", amount) +
         R"(,"currency":{"abbreviation":"USD","symbol":"$"}})";
}
const std::string kSizes =
    "[" +
    SizeJSON(
        "s-big",
        R"("category":"Basic","memory":{"quantity":2048},"processor":{"class":"vCPU","count":2},)" +
            Priced(1e6)) +
    "," +
    SizeJSON(
        "s-half",
        R"("category":"Basic","memory":{"quantity":1536},"processor":{"class":"vCPU","count":1.5},)" +
            Priced(10.5)) +
    "," +
    SizeJSON(
        "s-small",
        R"("category":"Basic","memory":{"quantity":512},"processor":{"class":"vCPU","count":1},)" +
            Priced(5)) +
    "," + SizeJSON("s-bare", "") + "," +
    SizeJSON(
        "s-err",
        R"("category":"GP","error":{"message":"sold out"},"memory":{"quantity":4096},"processor":{"class":"vCPU","count":2},)" +
            Priced(7)) +
    "]";

TEST_F(ProvidersTest, RegionsListInServerOrderAndPickInDescendingNameOrder) {
  api_.Answer("retrieveProviderAccountRegions", fake::Reply::Json(200, kRegions));
  auto& m = Make();
  auto listed = m.ListRegions(ctx_, "acct-1");
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  ASSERT_EQ(listed->size(), 3u) << "the null entry is no region";
  EXPECT_EQ((*listed)[0].Name, "ams3");
  EXPECT_EQ(api_.LastCall().path_params["id"], "acct-1");

  // The unusable region is listed and can be chosen; the caller decides.
  auto& p = Make("2\n");
  auto picked = p.PickRegionUI(ctx_, "acct-1");
  ASSERT_TRUE(picked.ok()) << picked.error().message();
  EXPECT_EQ(picked->Name, "nyc1");
  EXPECT_FALSE(picked->Selectable());
  EXPECT_EQ(picked->UnselectableReason(), "takes no new racks");
  EXPECT_NE(Out().find("  1) sfo2\n  2) nyc1: New York 1\n  3) ams3: Amsterdam 3\n"),
            std::string::npos)
      << Out();
  EXPECT_NE(Out().find("v Region: nyc1: New York 1\n"), std::string::npos) << Out();
}

TEST_F(ProvidersTest, SizesPickFromTheCheapestWithTheirTexts) {
  api_.Answer("retrieveProviderAccountRegionSizes", fake::Reply::Json(200, kSizes));
  auto& m = Make("3\n");
  const ProviderAccountHeader account{.ID = Seeded::kProviderID, .Name = "local", .Vendor = "do"};
  auto picked = m.PickSizeUI(ctx_, account, "x/y z");
  ASSERT_TRUE(picked.ok()) << picked.error().message();
  EXPECT_EQ(api_.LastCall().path_params["region"], "x/y z");
  // The third cheapest, unusable and still returned, with its account and vendor.
  EXPECT_EQ(picked->Name, "s-err");
  EXPECT_FALSE(picked->Selectable());
  EXPECT_EQ(picked->Provider.Name, "local");
  ASSERT_TRUE(picked->Vendor);
  EXPECT_EQ(picked->Vendor->Title, "DigitalOcean");
  EXPECT_NE(Out().find("  1) >  s-bare 0 0B RAM DigitalOcean /mo: 0\n"
                       "  2) > Basic s-small 1vCPU 512M RAM DigitalOcean /mo: $5 USD\n"
                       "  3) > GP s-err 2vCPU 4G RAM DigitalOcean /mo: $7 USD\n"
                       "  4) > Basic s-half 1.5vCPU 1.5G RAM DigitalOcean /mo: $10.5 USD\n"
                       "  5) > Basic s-big 2vCPU 2G RAM DigitalOcean /mo: $1e+06 USD\n"),
            std::string::npos)
      << Out();
  EXPECT_NE(Out().find("v Size: s-err\n"), std::string::npos) << Out();

  // An account whose vendor nobody registered: no vendor, no crash.
  auto& u = Make("1\n");
  auto unknown = u.PickSizeUI(ctx_, {.ID = "a", .Name = "n", .Vendor = "gcp"}, "r");
  ASSERT_TRUE(unknown.ok()) << unknown.error().message();
  EXPECT_FALSE(unknown->Vendor);
  EXPECT_NE(Out().find("  2) > Basic s-small 1vCPU 512M RAM  /mo: $5 USD\n"), std::string::npos)
      << Out();
}

TEST_F(ProvidersTest, EmptyListsFailAtOnceInsteadOfAPickerNobodyCanConfirm) {
  api_.Answer("retrieveProviderAccountRegions", fake::Reply::Json(200, "[]"));
  api_.Answer("retrieveProviderAccountRegionSizes", fake::Reply::Json(200, "[null]"));
  auto& m = Make("1\n");
  auto region = m.PickRegionUI(ctx_, "acct-9");
  ASSERT_FALSE(region.ok());
  EXPECT_EQ(region.error().message(), "no regions available for provider account acct-9");
  auto size = m.PickSizeUI(ctx_, {.ID = "acct-9", .Name = "nine", .Vendor = "do"}, "nyc1");
  ASSERT_FALSE(size.ok());
  EXPECT_EQ(size.error().message(), "no sizes available for provider account acct-9");
  EXPECT_EQ(Out(), "");
}

TEST_F(ProvidersTest, RegionsAndSizesOfTheLocalPlatform) {
  auto& m = Make("1\n1\n");
  auto region = m.PickRegionUI(ctx_, Seeded::kProviderID);
  ASSERT_TRUE(region.ok()) << region.error().message();
  EXPECT_EQ(region->Name, "sfo3") << "the last by name comes first";
  const ProviderAccountHeader account{.ID = Seeded::kProviderID, .Name = "local", .Vendor = "do"};
  auto size = m.PickSizeUI(ctx_, account, region->Name);
  ASSERT_TRUE(size.ok()) << size.error().message();
  EXPECT_EQ(size->Name, "s-1vcpu-2gb");

  // The platform's refusals pass up unchanged.
  auto missing = m.ListSizes(ctx_, account, "nowhere");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().As<ops::RetrieveProviderAccountRegionSizesDefault>(), nullptr)
      << missing.error().message();
  auto no_account = m.ListRegions(ctx_, "no-such-account");
  ASSERT_FALSE(no_account.ok());
  EXPECT_NE(no_account.error().message().find("provider account no-such-account not found"),
            std::string::npos)
      << no_account.error().message();
}

}  // namespace
