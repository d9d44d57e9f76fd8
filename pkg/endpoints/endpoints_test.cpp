// The endpoints manager against the local platform (the fake API answering
// from the platform's state over loopback), with scripted replies where a
// case needs what the platform never sends.
#include <gtest/gtest.h>

#include "ostrel/client/operations/client.h"
#include "pkg/endpoints/endpoints_impl.h"
#include "tests/support/attribute_lines.h"
#include "tests/support/manager_session.h"

namespace {

namespace ops = ostrel::client::operations;
using endpoints::EndpointHeader;
using fake::Seeded;

// The local platform serves its built-in endpoint at this address. ListUI must print it, and the
// delete tests use it as a target.
constexpr char kDefaultURL[] = "https://demo.apps.corvalen.example";

// List and LookupReferences take an environment header directly, so tests that pass this one never
// go through the environments fake.
const endpoints::EnvironmentHeader kDemo{
    .DatacenterName = Seeded::kRackName, .ID = Seeded::kEnvironmentID, .Name = "demo"};

// Holds one fake session per test. The API state, the recorded calls and the environments fake
// live in s_ and outlast any single manager, so an endpoint created through one manager is still
// found by the next one Make builds.
class EndpointsTest : public ::testing::Test {
 protected:
  // Every reply a test scripted was asked for.
  void TearDown() override { EXPECT_EQ(s_.api.Verify(), std::vector<std::string>{}); }
  // Starts new streams with the given input, then builds a manager on them. The order matters
  // because the constructor takes *s_.io. The reference points into manager_, so the next Make
  // destroys the manager an earlier reference named; use each one only until then. Output starts
  // empty again, which the delete test needs when it checks that nothing was printed after an
  // earlier create.
  endpoints::Endpoints& Make(const std::string& input = "", ostrelcommons::IDSource new_id = {}) {
    s_.Streams(input);
    manager_ = std::make_unique<endpoints::Endpoints>(*s_.io, s_.SignedInApi(), s_.envs, nullptr,
                                                      std::move(new_id));
    return *manager_;
  }
  // Queues one reply for an operation. TearDown fails on a reply nobody asked for, so each Answer
  // has to be followed by a call that really reaches that operation.
  void Answer(const std::string& operation, int status, const std::string& json) {
    s_.api.Answer(operation, fake::Reply::Json(status, json));
  }

  const context::Context ctx_ = context::Background();
  testsupport::Session s_;
  std::unique_ptr<endpoints::Endpoints> manager_;
};

// An empty URL leaves the whole alias or custom domain record unset instead of storing a record
// with an empty URL. The lookup tests therefore cover endpoints that lack these records.
EndpointHeader Endpoint(std::string id, std::string name, std::string alias_url,
                        std::string custom_url = "") {
  EndpointHeader e{.ID = std::move(id), .Name = std::move(name)};
  if (!alias_url.empty()) e.PlatformAlias = ostrel::models::PlatformAlias{.URL = alias_url};
  if (!custom_url.empty()) e.CustomDomain = ostrel::models::CustomDomain{.URL = custom_url};
  return e;
}

TEST(EndpointURLTest, TheCustomDomainsElseTheAliasElseNothing) {
  // Both URLs are present here, so this is the case that settles which one goes first.
  EXPECT_EQ(endpoints::EndpointURL(Endpoint("1", "n", "https://a.test", "https://c.test")),
            "https://c.test");
  EXPECT_EQ(endpoints::EndpointURL(Endpoint("1", "n", "https://a.test")), "https://a.test");
  EXPECT_EQ(endpoints::EndpointURL(Endpoint("1", "n", "")), "");
}

TEST(MatchesReferenceTest, FirstEndpointByIdNameOrEitherURL) {
  const std::vector<EndpointHeader> list = {
      Endpoint("e-1", "web", "https://web.a.test", "https://www.example.com"),
      Endpoint("https://web.a.test", "api", "https://api.a.test"),
      Endpoint("e-3", "", ""),
  };
  const struct {
    const char* reference;
    const char* want;  // "" for none
  } cases[] = {
      {"e-1", "e-1"},
      {"web", "e-1"},
      {"https://www.example.com", "e-1"},
      // The first's platform URL is the second's id: the first wins.
      {"https://web.a.test", "e-1"},
      {"api", "https://web.a.test"},
      {"https://api.a.test", "https://web.a.test"},
      {"https://api.a.test/", ""},
      {"API", ""},
      {"", ""},  // not the endpoint without a name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    auto found = endpoints::matchesReference(c.reference, list);
    // The found ID is a std::string, so it is compared with the plain C string by content and not
    // by pointer.
    EXPECT_EQ(found ? found->ID : "", c.want);
  }
}

TEST(FindByDomainTest, OnlyExactURLsServe) {
  const std::vector<EndpointHeader> list = {
      Endpoint("e-1", "web", "https://web.a.test", "https://www.example.com"),
      Endpoint("e-2", "api", "https://www.example.com"),
  };
  EXPECT_EQ(endpoints::findByDomain(list, "https://www.example.com")->ID, "e-1");
  EXPECT_EQ(endpoints::findByDomain(list, "https://web.a.test")->ID, "e-1");
  // The misses cover an id, a name, the bare host, a trailing slash, the other scheme and the
  // empty text. None of them is normalised into a match.
  for (const char* miss : {"e-1", "web", "www.example.com", "https://www.example.com/",
                           "http://www.example.com", ""}) {
    EXPECT_FALSE(endpoints::findByDomain(list, miss)) << miss;
  }
}

TEST_F(EndpointsTest, CreatePrintsTheDNSRecordToAdd) {
  auto& m = Make();
  auto created = m.CreateUI(ctx_, "", "", "www.example.com");
  ASSERT_TRUE(created.ok()) << created.error().message();
  // The environments fake records each request as "flag:" followed by the flag's text, so a bare
  // "flag:" means the empty flag was passed on unchanged.
  EXPECT_EQ(s_.envs->asked, std::vector<std::string>{"flag:"});
  // Without a name the body has none; the server's name is printed.
  auto calls = s_.Calls("createEnvironmentEndpoint");
  ASSERT_EQ(calls.size(), 1u);
  // The whole body is compared, including the newline that ends it, so an empty "name" key
  // slipping in would fail here.
  EXPECT_EQ(calls[0].request.body, R"({"customDomain":"www.example.com"})"
                                   "\n");
  EXPECT_EQ(calls[0].path_params["environmentId"], Seeded::kEnvironmentID);
  // A UUID in text form has 36 characters: 32 hex digits and 4 hyphens. The client picks the id
  // and sends it in the path, and the next check shows that the created endpoint carries the same
  // one.
  EXPECT_EQ(calls[0].path_params["id"].size(), 36u);
  EXPECT_EQ(created->ID, calls[0].path_params["id"]);
  // The full text is pinned, so any change of wording, colour or column width shows up here. The
  // request had no name, and the reply's "www" appears in the first line. The warning and the zone
  // column use the root domain example.com, while the last line has the full URL. HOST has no
  // trailing dot and ANSWER has one.
  EXPECT_EQ(s_.Out(),
            "Endpoint www created\n"
            "\x1b[33mWARN\x1b[0m: domain example.com missing verification\n"
            "Now you will need to supply the following DNS Target to your DNS provider for the "
            "domain \x1b[4mexample.com\x1b[0m as either CNAME or ALIAS record before the endpoint "
            "can serve any traffic:\n"
            "\t\n"
            "\twww-demo.apps.corvalen.example.\n"
            "\t\n"
            "Here's an example configuration for your DNS provider:\n"
            "\n"
            "+----------------+-------------+--------------------------------+"
            "---------------------------------+\n"
            "| TYPE           | DOMAIN/ZONE | HOST                           "
            "| ANSWER                          |\n"
            "+----------------+-------------+--------------------------------+"
            "---------------------------------+\n"
            "| CNAME or ALIAS | example.com | www-demo.apps.corvalen.example "
            "| www-demo.apps.corvalen.example. |\n"
            "+----------------+-------------+--------------------------------+"
            "---------------------------------+\n"
            "\n"
            "\x1b[1mNOTE:\x1b[0m It may take your DNS provider a few minutes for this "
            "configurations to take effect.\n"
            "Once done it will be available at: \x1b[4mhttps://www.example.com\x1b[0m\n");

  // With a name given, the body gains the "name" key; the domain key stays as before.
  ASSERT_TRUE(m.CreateUI(ctx_, "", "shop", "shop.example.org").ok());
  EXPECT_EQ(s_.api.LastCall().request.body, R"({"customDomain":"shop.example.org","name":"shop"})"
                                            "\n");
}

TEST_F(EndpointsTest, AVerifiedDomainHasNoWarningAndAMissingOneNoCrash) {
  Answer("createEnvironmentEndpoint", 200,
         R"({"id":"e","name":"v","customDomain":{"rootDomain":"v.test","targetDNS":"t.",)"
         R"("targetHost":"t","url":"https://v.test","verified":true}})");
  auto& m = Make();
  ASSERT_TRUE(m.CreateUI(ctx_, "", "v", "v.test").ok());
  // The reply says "verified":true, which is what removes the warning line. The next check makes
  // sure the instructions follow the first line directly, with no blank line left in its place.
  EXPECT_EQ(s_.Out().find("WARN"), std::string::npos) << s_.Out();
  EXPECT_EQ(s_.Out().rfind("Endpoint v created\nNow you will need", 0), 0u) << s_.Out();

  // The reply lacks the custom domain: the lines print with empty values.
  Answer("createEnvironmentEndpoint", 200, R"({"id":"e","name":"bare"})");
  // Without clearing, the checks below could be satisfied by the first endpoint's output.
  s_.io->ClearOutput();
  auto bare = m.CreateUI(ctx_, "", "", "b.test");
  ASSERT_TRUE(bare.ok()) << bare.error().message();
  // Blank cells are padded to the width of their headings plus one space on either side: 13 for
  // DOMAIN/ZONE, 6 for HOST and 8 for ANSWER.
  EXPECT_NE(s_.Out().find("| CNAME or ALIAS |             |      |        |\n"), std::string::npos)
      << s_.Out();
  // The underline codes are printed even around an empty URL.
  EXPECT_NE(s_.Out().find("Once done it will be available at: \x1b[4m\x1b[0m\n"),
            std::string::npos);
}

TEST_F(EndpointsTest, CreateRefusalsAndEscapedServerTexts) {
  auto& m = Make();
  auto bad = m.CreateUI(ctx_, "", "star", "*.example.com");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "\"*.example.com\" is not a domain name");
  // Takes the domain on the local platform, so that the same request below meets a genuine
  // conflict rather than a scripted one.
  ASSERT_TRUE(m.CreateUI(ctx_, "", "", "www.example.com").ok());
  // 409 is the platform's message too, as a plain error.
  auto taken = m.CreateUI(ctx_, "", "", "www.example.com");
  ASSERT_FALSE(taken.ok());
  // The caller gets only the text: neither the generated conflict type nor a cause may remain on
  // the error.
  EXPECT_FALSE(taken.error().Is<ops::CreateEnvironmentEndpointConflict>());
  EXPECT_FALSE(taken.error().cause());
  // The percent sign here, and the "%s {}" in the 422 below, show that a server's message is never
  // used as a format string. It must come out character for character.
  Answer("createEnvironmentEndpoint", 409,
         R"({"code":409,"message":"domain a.test is taken 100%"})");
  EXPECT_EQ(m.CreateUI(ctx_, "", "", "a.test").error().message(), "domain a.test is taken 100%");
  Answer("createEnvironmentEndpoint", 422, R"({"code":422,"message":"100% %s {}"})");
  EXPECT_EQ(m.CreateUI(ctx_, "", "", "x.test").error().message(), "100% %s {}");

  // Every text of this reply that gets printed carries a control character: ESC in the name,
  // target and URL, BEL in the root domain. Printed raw, "\x1b[2J" would clear the user's
  // terminal.
  Answer("createEnvironmentEndpoint", 200,
         R"({"id":"e","name":"n\u001b[2J","customDomain":{"rootDomain":"r\u0007.test",)"
         R"("targetDNS":"t\u001b]0;x","targetHost":"h","url":"https://u\u001b[1m"}})");
  s_.io->ClearOutput();
  ASSERT_TRUE(m.CreateUI(ctx_, "", "", "x.test").ok());
  // The doubled backslashes stand for visible text: the output must hold the four characters \x1b
  // where the reply had one ESC byte.
  for (const char* shown : {"Endpoint n\\x1b[2J created", "domain r\\x07.test missing",
                            "\tt\\x1b]0;x\n", "https://u\\x1b[1m"}) {
    EXPECT_NE(s_.Out().find(shown), std::string::npos) << shown << "\n" << s_.Out();
  }
  // Only this sequence is searched for, not ESC alone, because the manager's own bold and
  // underline codes rightly contain ESC.
  EXPECT_EQ(s_.Out().find("\x1b[2J"), std::string::npos);
}

TEST_F(EndpointsTest, ListIsAnAttributeListWithItsCallouts) {
  // Three endpoints go from complete to nearly empty. The second has an empty targetDNS, a pending
  // certificate and a stack without services. The third has no URLs and no certificate, and its
  // one service entry has neither stack nor service. Nulls sit at each list level: services,
  // stacks and endpoints.
  Answer("retrieveEnvironmentEndpoints", 200, R"([
    {"id":"e-1","name":"web",
     "customDomain":{"rootDomain":"example.com","targetDNS":"web-demo.apps.test.",
                     "targetHost":"web-demo.apps.test","url":"https://www.example.com"},
     "platformAlias":{"name":"web-demo","url":"https://web-demo.apps.test"},
     "certificate":{"status":"READY","dns_names":["www.example.com","example.com"]},
     "stacks":[{"stack":{"name":"shop"},
                "services":[{"path":"/","service":{"name":"front"}},
                            {"path":"/api","service":{"name":"api"}}]},
               {"stack":{"name":"blog"},"services":[{"path":"/blog","service":{"name":"web"}}]}]},
    {"id":"e-2","name":"plain","platformAlias":{"url":"https://plain.apps.test"},
     "customDomain":{"url":"https://p.example.com","targetDNS":""},
     "certificate":{"status":"PENDING","dns_names":["p.example.com"]},
     "stacks":[{"stack":{"name":"s"},"services":[]}]},
    {"id":"e-3","name":"odd","stacks":[{"services":[{"path":"/x"},null]},null]},
    null])");
  auto& m = Make();
  ASSERT_TRUE(m.ListUI(ctx_, "").ok());
  auto call = s_.api.LastCall();
  EXPECT_EQ(call.operation, "retrieveEnvironmentEndpoints");
  // The table shows services and certificates, so ListUI has to request both; compare the List
  // test below, where both are turned off.
  EXPECT_NE(call.request.query.find("includeServices=true"), std::string::npos);
  EXPECT_NE(call.request.query.find("includeCertificates=true"), std::string::npos);

  // The first argument is true for the "Name" line that opens an endpoint and false for the lines
  // that belong to it.
  auto line = [](bool first, const std::string& name, const std::string& value,
                 const std::string& callout = "") {
    return testsupport::ColoredAttributeLine(first, name, value, 17, callout);
  };
  const std::string& i = testsupport::kInfoCallout;
  const std::string& y = testsupport::kWarningCallout;
  // The custom URL stands above the platform URL. A READY certificate shows its names alone, while
  // any other state shown here adds the status or "<None>" and the warning callout. An empty
  // targetDNS drops the DNS Target line, yet URL and Web Services stay with empty values. Services
  // read path, arrow, stack-service, and "/x" without either becomes "-". Null entries leave no
  // trace.
  EXPECT_EQ(s_.Out(),
            line(true, "Name", "web") +
                line(false, "URL", "https://www.example.com\nhttps://web-demo.apps.test") +
                line(false, "DNS Target", "web-demo.apps.test.") +
                line(false, "TLS Certificate", "www.example.com, example.com") +
                line(false, "Web Services",
                     "/ \u2192 shop-front, /api \u2192 shop-api, /blog \u2192 blog-web", i) +
                line(true, "Name", "plain") +
                line(false, "URL", "https://p.example.com\nhttps://plain.apps.test") +
                line(false, "TLS Certificate", "p.example.com (PENDING)", y) +
                line(false, "Web Services", "", i) + line(true, "Name", "odd") +
                line(false, "URL", "") + line(false, "TLS Certificate", "<None>", y) +
                line(false, "Web Services", "/x \u2192 -", i));
  EXPECT_EQ(s_.Err(), "");
}

TEST_F(EndpointsTest, ListOfTheLocalPlatformAndTheEmptyOne) {
  auto& m = Make();
  ASSERT_TRUE(m.ListUI(ctx_, "").ok());
  // The environment's own endpoint: one URL, no target, no certificate, no services.
  for (const char* shown : {"demo", kDefaultURL, "<None>"}) {
    EXPECT_NE(s_.Out().find(shown), std::string::npos) << shown << "\n" << s_.Out();
  }
  EXPECT_EQ(s_.Out().find("DNS Target"), std::string::npos);

  Answer("retrieveEnvironmentEndpoints", 200, "[]");
  s_.io->ClearOutput();
  ASSERT_TRUE(m.ListUI(ctx_, "").ok());
  // The notice goes to the error stream, so output piped to another program stays empty.
  EXPECT_EQ(s_.Out(), "");
  EXPECT_EQ(s_.Err(), "No endpoints found\n\n");
}

TEST_F(EndpointsTest, ListSendsBothInclusionsAsToldAndLookupNeither) {
  auto& m = Make();
  auto listed = m.List(ctx_, kDemo, false, false);
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(endpoints::EndpointURL((*listed)[0]), kDefaultURL);
  // Both flags are sent as an explicit false instead of being left out. The lookup below differs:
  // its query is empty.
  EXPECT_EQ(s_.api.LastCall().request.query, "includeCertificates=false&includeServices=false");

  // No references is a success with an empty result, not an error.
  auto none = m.LookupReferences(ctx_, kDemo, {});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(s_.api.LastCall().operation, "retrieveEnvironmentEndpoints") << "asked all the same";
  EXPECT_EQ(s_.api.LastCall().request.query, "");
}

TEST_F(EndpointsTest, LookupKeepsTheReferencesOrderAndNamesTheFirstUnknown) {
  auto& m = Make();
  ASSERT_TRUE(m.CreateUI(ctx_, "", "shop", "shop.example.com").ok());
  // The first and third references reach the same endpoint, once by its custom URL and once by
  // name. The result has one entry per reference in the order asked, so nothing is sorted or
  // merged.
  auto found = m.LookupReferences(ctx_, kDemo, {"https://shop.example.com", "demo", "shop"});
  ASSERT_TRUE(found.ok()) << found.error().message();
  ASSERT_EQ(found->size(), 3u);
  EXPECT_EQ((*found)[0].Name, "shop");
  EXPECT_EQ((*found)[1].Name, "demo");
  EXPECT_EQ((*found)[2].ID, (*found)[0].ID) << "a repeated endpoint comes again";

  // Two of the three references are unknown, and only "gone", the earlier one, may appear in the
  // message.
  auto missing = m.LookupReferences(ctx_, kDemo, {"demo", "gone", "nope"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "unable to find endpoint for gone either by id or url");

  Answer("retrieveEnvironmentEndpoints", 500, R"({"message":"down"})");
  auto failed = m.LookupReferences(ctx_, kDemo, {"demo"});
  ASSERT_FALSE(failed.ok());
  // A failed request keeps its API error type, so it cannot be mistaken for a reference that was
  // not found.
  EXPECT_NE(failed.error().As<ops::RetrieveEnvironmentEndpointsDefault>(), nullptr);
}

TEST_F(EndpointsTest, DeleteFindsOnlyByURLAndAsksUnlessForced) {
  auto& m = Make();
  ASSERT_TRUE(m.CreateUI(ctx_, "", "shop", "shop.example.com").ok());
  // The client chose this id when creating, so the path of that request is where to read it.
  const std::string id = s_.Calls("createEnvironmentEndpoint")[0].path_params["id"];

  for (const std::string& miss : {id, std::string("shop"), std::string("https://shop.example.com/"),
                                  std::string("shop.example.com")}) {
    // The input holds a yes, so a missing question can only mean that the lookup failed before
    // asking.
    auto& n = Make("y\n");
    EXPECT_EQ(n.DeleteUI(ctx_, "", false, miss).message(),
              "unable to find endpoint serving URL " + miss);
    EXPECT_EQ(s_.Out(), "") << "no question";
  }
  // Declining is an error of its own, and the last request must still be the list: the URL was
  // resolved, but no delete was sent.
  auto& r = Make("n\n");
  auto refused = r.DeleteUI(ctx_, "", false, "https://shop.example.com");
  EXPECT_EQ(refused.message().rfind("confirmation failed", 0), 0u) << refused.message();
  EXPECT_NE(s_.Out().find("Are you sure you want to destroy this endpoint [yn]"),
            std::string::npos);
  EXPECT_TRUE(s_.Calls("deleteEnvironmentEndpoint").empty());
  EXPECT_EQ(s_.api.LastCall().request.query, "includeCertificates=false&includeServices=false");

  // Forced, with no input to read: a question here would have nothing to answer it.
  auto& f = Make();
  ASSERT_TRUE(f.DeleteUI(ctx_, "", true, "https://shop.example.com").ok());
  EXPECT_EQ(s_.Out(), "") << "nothing on success";
  auto deletes = s_.Calls("deleteEnvironmentEndpoint");
  ASSERT_EQ(deletes.size(), 1u);
  // The user gave a URL, yet the request must carry the id found for it.
  EXPECT_EQ(deletes[0].path_params["id"], id);
  EXPECT_EQ(deletes[0].request.body, "");

  // By the platform URL, after a yes; the conflict names the URL.
  Answer("deleteEnvironmentEndpoint", 409, R"({"code":409,"message":"still serves 50%"})");
  auto& y = Make("y\n");
  EXPECT_EQ(
      y.DeleteUI(ctx_, "", false, kDefaultURL).message(),
      std::string("unable to delete endpoint serving URL ") + kDefaultURL + ": still serves 50%");
  // Unlike the 409 above, whose text is wrapped with the URL, a 404 keeps its generated type. The
  // same manager is used again, and force makes a second answer unnecessary.
  Answer("deleteEnvironmentEndpoint", 404, R"({"code":404,"message":"gone"})");
  EXPECT_TRUE(y.DeleteUI(ctx_, "", true, kDefaultURL).Is<ops::DeleteEnvironmentEndpointNotFound>());
}

TEST_F(EndpointsTest, TheFlagsEnvironmentAndItsFailure) {
  auto& m = Make();
  EXPECT_EQ(m.ListUI(ctx_, "elsewhere").message(), "environment elsewhere not found");
  EXPECT_EQ(m.DeleteUI(ctx_, "elsewhere", true, kDefaultURL).message(),
            "environment elsewhere not found");
  EXPECT_FALSE(m.CreateUI(ctx_, "elsewhere", "", "a.test").ok());
  // All three commands stop at the unknown environment, before any API request. A delete that fell
  // back to another environment would show up here.
  EXPECT_TRUE(s_.api.Calls().empty());
  // The flag also accepts an environment's ID, and it reaches the environments manager as typed.
  ASSERT_TRUE(m.ListUI(ctx_, Seeded::kEnvironmentID).ok());
  EXPECT_EQ(s_.envs->asked.back(), std::string("flag:") + Seeded::kEnvironmentID);
}

}  // namespace
