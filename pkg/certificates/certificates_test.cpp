// The certificates manager against the local platform (the fake API
// answering from the platform's state over loopback), with scripted
// replies where a case needs what the platform never sends. The clock of
// the platform and of the manager is fixed.
#include <gtest/gtest.h>

#include "ostrel/client/operations/client.h"
#include "pkg/certificates/certificates_impl.h"
#include "platform/fs/fs.h"
#include "tests/support/manager_session.h"

namespace {

namespace ops = ostrel::client::operations;
using namespace std::chrono;
using fake::Seeded;

// 2026-12-16T00:00:00Z.
const system_clock::time_point kNow{seconds(1797379200)};

constexpr char kCert[] = "-----BEGIN CERTIFICATE-----\nMIIB-cert-body\n-----END CERTIFICATE-----\n";
constexpr char kKeyMarker[] = "S3CRET-KEY-7f3a";
const std::string kKey =
    std::string("-----BEGIN PRIVATE KEY-----\n") + kKeyMarker + "\n-----END PRIVATE KEY-----\n";

fake::StateOptions AtNow(milliseconds delay = milliseconds(1000)) {
  fake::StateOptions o;
  o.clock = [] { return kNow; };
  o.status_delay = delay;
  return o;
}

class CertificatesTest : public ::testing::Test {
 protected:
  // Every reply a test scripted was asked for.
  void TearDown() override { EXPECT_EQ(s_.api.Verify(), std::vector<std::string>{}); }
  explicit CertificatesTest(fake::StateOptions o = AtNow()) : s_(std::move(o)) {}

  certificates::Certificates& Make(const std::string& input = "",
                                   ostrelcommons::IDSource new_id = {}) {
    s_.Streams(input);
    manager_ = std::make_unique<certificates::Certificates>(
        *s_.io, s_.SignedInApi(), s_.envs, nullptr, std::move(new_id), [] { return kNow; });
    return *manager_;
  }
  std::string File(const std::string& name, const std::string& content) {
    std::string path = dir_.path() + "/" + name;
    EXPECT_FALSE(fs::WriteFile(path, content, 0600));
    return path;
  }

  const context::Context ctx_ = context::Background();
  testsupport::TempDir dir_;
  testsupport::Session s_;
  std::unique_ptr<certificates::Certificates> manager_;
};

class IssuingCertificatesTest : public CertificatesTest {
 protected:
  IssuingCertificatesTest() : CertificatesTest(AtNow(milliseconds(0))) {}
};

TEST(FormatDNSNamesTest, JoinedWithACommaAndABlank) {
  EXPECT_EQ(certificates::FormatDNSNames(std::nullopt), "");
  EXPECT_EQ(certificates::FormatDNSNames(std::vector<std::string>{}), "");
  EXPECT_EQ(certificates::FormatDNSNames(std::vector<std::string>{"a.test"}), "a.test");
  EXPECT_EQ(certificates::FormatDNSNames(std::vector<std::string>{"a.test", "*.b.test"}),
            "a.test, *.b.test");
}

TEST_F(CertificatesTest, UploadSendsTheFilesInArgumentOrderAndNoNames) {
  auto& m = Make();
  const std::string cert = File("full-chain.pem", kCert);
  const std::string key = File("ssl.key", kKey);
  auto created = m.CreateUI(ctx_, "", {cert, key});
  ASSERT_TRUE(created.ok()) << created.error().message();
  EXPECT_EQ(s_.Out(), "Certificate for uploaded.local.test created\n");
  EXPECT_EQ(s_.envs->asked, std::vector<std::string>{"flag:"});

  auto calls = s_.Calls("createEnvironmentCertificate");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path_params["environmentId"], Seeded::kEnvironmentID);
  EXPECT_EQ(calls[0].path_params["id"].size(), 36u);
  EXPECT_EQ(created->ID, calls[0].path_params["id"]);
  EXPECT_EQ(calls[0].request.body,
            "{\"dns_names\":null,\"files\":[\"-----BEGIN CERTIFICATE-----\\nMIIB-cert-body\\n"
            "-----END CERTIFICATE-----\\n\",\"-----BEGIN PRIVATE KEY-----\\nS3CRET-KEY-7f3a\\n"
            "-----END PRIVATE KEY-----\\n\"]}\n");
}

TEST_F(CertificatesTest, AFileThatCannotBeReadFailsBeforeAnythingElse) {
  auto& m = Make();
  const std::string key = File("ssl.key", kKey);
  const std::string missing = dir_.path() + "/missing.pem";
  auto created = m.CreateUI(ctx_, "", {key, missing});
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().message().rfind("failed to read file " + missing + ": ", 0), 0u)
      << created.error().message();
  EXPECT_EQ(created.error().message().find(kKeyMarker), std::string::npos);
  EXPECT_TRUE(s_.envs->asked.empty());
  EXPECT_TRUE(s_.api.Calls().empty());
  EXPECT_EQ(s_.Out(), "");
}

// Whatever becomes of an upload, the key shows nowhere: not in the output,
// not in an error, not in the debug dump of the exchange.
TEST_F(CertificatesTest, FileContentsNeverShowInOutputErrorsOrTheDebugDump) {
  setenv("DEBUG", "1", 1);
  const std::string cert = File("c.pem", kCert);
  const std::string key = File("k.pem", kKey);
  const std::string second_key = File("k2.pem", kKey);
  const struct {
    const char* name;
    std::vector<std::string> files;
    std::optional<fake::Reply> reply;
  } cases[] = {
      {"created", {cert, key}, std::nullopt},
      {"refused by the platform", {cert, key, second_key}, std::nullopt},
      {"conflict", {cert, key}, fake::Reply::Json(409, R"({"code":409,"message":"taken"})")},
      {"failed", {cert, key}, fake::Reply::Json(500, R"({"code":500,"message":"boom"})")},
      {"garbled", {cert, key}, fake::Reply::Json(200, "{not json")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reply) s_.api.Answer("createEnvironmentCertificate", *c.reply);
    auto& m = Make();
    auto created = m.CreateUI(ctx_, "", c.files);
    const std::string shown = s_.Out() + s_.Err() + (created.ok() ? "" : created.error().message());
    EXPECT_NE(s_.Err().find("PUT /environments/"), std::string::npos) << "the dump is on";
    EXPECT_EQ(shown.find(kKeyMarker), std::string::npos) << shown;
    EXPECT_EQ(shown.find("MIIB-cert-body"), std::string::npos) << shown;
  }
  auto calls = s_.Calls("createEnvironmentCertificate");
  ASSERT_GE(calls.size(), 2u);
  EXPECT_NE(calls[0].request.body.find(kKeyMarker), std::string::npos) << "the key did travel";
}

TEST_F(CertificatesTest, RequestSendsTheNamesWithRenewalAndNoFiles) {
  auto& m = Make();
  auto requested = m.RequestUI(ctx_, "", {"www.example.com"});
  ASSERT_TRUE(requested.ok()) << requested.error().message();
  EXPECT_EQ(s_.Out(),
            "Certificate requested, please ensure you have also valid custom endpoints for "
            "www.example.com\n");
  EXPECT_EQ(s_.api.LastCall().request.body,
            R"({"autorenew":true,"dns_names":["www.example.com"],"files":null})"
            "\n");

  // The manager takes any number of names.
  ASSERT_TRUE(m.RequestUI(ctx_, "", {"a.example.com", "b.example.com"}).ok());
  EXPECT_NE(s_.Out().find("endpoints for a.example.com, b.example.com\n"), std::string::npos);

  // 422 and 409 are the platform's message, as plain errors.
  auto bad = m.RequestUI(ctx_, "", {"not a domain"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "\"not a domain\" is not a domain name");
  auto again = m.RequestUI(ctx_, "", {"www.example.com"});
  ASSERT_FALSE(again.ok());
  EXPECT_FALSE(again.error().Is<ops::CreateEnvironmentCertificateConflict>())
      << again.error().message();
  EXPECT_FALSE(again.error().cause());
  s_.api.Answer("createEnvironmentCertificate",
                fake::Reply::Json(422, R"({"code":422,"message":"50% of %s {}"})"));
  EXPECT_EQ(m.RequestUI(ctx_, "", {"x.example.com"}).error().message(), "50% of %s {}");
  s_.api.Answer("createEnvironmentCertificate",
                fake::Reply::Json(409, R"({"code":409,"message":"exists 100%s"})"));
  EXPECT_EQ(m.RequestUI(ctx_, "", {"x.example.com"}).error().message(), "exists 100%s");
}

TEST_F(CertificatesTest, EnvironmentFlagTextGoesToTheResolutionAndItsErrorStops) {
  s_.envs->list.push_back({.DatacenterName = "r", .ID = "env-2", .Name = "other"});
  s_.api.Answer("retrieveEnvironmentCertificates", fake::Reply::Json(200, "[]"));
  auto& m = Make();
  ASSERT_TRUE(m.ListUI(ctx_, "other").ok());
  EXPECT_EQ(s_.envs->asked, std::vector<std::string>{"flag:other"});
  EXPECT_EQ(s_.api.LastCall().path_params["environmentId"], "env-2");

  s_.api.ClearCalls();
  auto err = m.ListUI(ctx_, "nowhere");
  EXPECT_EQ(err.message(), "environment nowhere not found");
  EXPECT_FALSE(m.RequestUI(ctx_, "nowhere", {"a.example.com"}).ok());
  EXPECT_TRUE(s_.api.Calls().empty());
}

TEST_F(CertificatesTest, ListShowsEachCertificateWithItsExpiryAndChain) {
  s_.api.Answer("retrieveEnvironmentCertificates", fake::Reply::Json(200, R"([
    {"id":"c-1","status":"READY","dns_names":["a.example.com","www.a.example.com"],
     "expiration_date":"2027-01-15T00:00:00Z",
     "chain":[{"dns_names":["a.example.com","www.a.example.com"],
               "expiration_date":"2027-01-15T00:00:00Z","issuer":{"summary":"R3"}},
              {"dns_names":[],"expiration_date":"2026-12-16T02:00:00Z"},
              null]},
    {"id":"c-2","status":"PENDING","dns_names":["b.example.com"],
     "expiration_date":"0001-01-01T00:00:00Z","chain":[]},
    {"id":"c-3","status":"READY","autorenewFailed":true,"dns_names":["c.example.com"],
     "expiration_date":"2026-12-15T23:58:30Z"},
    {"id":"c-4","status":"READY","autorenewFailed":true,"dns_names":["d.example.com"],
     "expiration_date":"2026-12-17T12:00:00Z",
     "chain":[{"dns_names":["d.example.com"],"expiration_date":"2027-03-01T00:30:00+09:00",
               "issuer":{"summary":"Local CA"}}]},
    {"id":"c-5","status":"READY","dns_names":["e.example.com"],
     "expiration_date":"2026-12-15T00:00:00Z"},
    null])"));
  auto& m = Make();
  ASSERT_TRUE(m.ListUI(ctx_, "").ok());
  const std::string empty_chain =
      "+-------+------------+--------+\n"
      "| HOSTS | EXPIRATION | ISSUER |\n"
      "+-------+------------+--------+\n";
  EXPECT_EQ(s_.Out(),
            "> Certificate for a.example.com, www.a.example.com (c-1)\n"
            ">  Expires 2027-01-15\n"
            "+----------------------------------+------------+--------+\n"
            "| HOSTS                            | EXPIRATION | ISSUER |\n"
            "+----------------------------------+------------+--------+\n"
            "| a.example.com, www.a.example.com | 2027-01-15 | R3     |\n"
            "|                                  | in 2 hours |        |\n"
            "+----------------------------------+------------+--------+\n"
            "> Certificate for b.example.com PENDING (c-2)\n"
            ">  Expires 0001-01-01(EXPIRED)\n" +
                empty_chain +
                "> Certificate for c.example.com (c-3)\n"
                ">  Expires 2 minutes ago(EXPIRED, AUTO RENEW FAILED)\n" +
                empty_chain +
                "> Certificate for d.example.com (c-4)\n"
                ">  Expires in 2 days\n"
                "+---------------+------------+----------+\n"
                "| HOSTS         | EXPIRATION | ISSUER   |\n"
                "+---------------+------------+----------+\n"
                "| d.example.com | 2027-03-01 | Local CA |\n"
                "+---------------+------------+----------+\n"
                "> Certificate for e.example.com (c-5)\n"
                ">  Expires one day ago(EXPIRED)\n" +
                empty_chain);
  EXPECT_EQ(s_.Err(), "");
}

TEST_F(CertificatesTest, ListSaysWhenThereAreNoneAndEscapesServerTexts) {
  auto& m = Make();
  ASSERT_TRUE(m.ListUI(ctx_, "").ok());
  EXPECT_EQ(s_.Out(), "No certificates found\n");

  s_.api.Answer("retrieveEnvironmentCertificates",
                fake::Reply::Json(200, R"([{"id":"i\u001b[2J","status":"BAD\u0007",)"
                                       R"("dns_names":["x\u001b]0;t.test"],)"
                                       R"("expiration_date":"2027-01-15T00:00:00Z"}])"));
  s_.io->ClearOutput();
  ASSERT_TRUE(m.ListUI(ctx_, "").ok());
  EXPECT_EQ(s_.Out().rfind("> Certificate for x\\x1b]0;t.test BAD\\x07 (i\\x1b[2J)\n", 0), 0u)
      << s_.Out();
  EXPECT_EQ(s_.Out().find('\x1b'), std::string::npos);
}

TEST_F(IssuingCertificatesTest, RequestedCertificateIsListedOnceIssued) {
  auto& m = Make();
  ASSERT_TRUE(m.RequestUI(ctx_, "", {"www.example.com"}).ok());
  s_.io->ClearOutput();
  ASSERT_TRUE(m.ListUI(ctx_, "").ok());
  const std::string id = s_.Calls("createEnvironmentCertificate")[0].path_params["id"];
  EXPECT_EQ(s_.Out(), "> Certificate for www.example.com (" + id +
                          ")\n"
                          ">  Expires 2027-03-16\n"
                          "+-----------------+------------+-------------------+\n"
                          "| HOSTS           | EXPIRATION | ISSUER            |\n"
                          "+-----------------+------------+-------------------+\n"
                          "| www.example.com | 2027-03-16 | Local Platform CA |\n"
                          "+-----------------+------------+-------------------+\n");
}

TEST_F(CertificatesTest, FindByDomainComparesEachIdBeforeItsNames) {
  s_.api.Answer("retrieveEnvironmentCertificates", fake::Reply::Json(200, R"([
    {"id":"first","dns_names":["shared.test","second"]},
    {"id":"second","dns_names":["shared.test"]},
    {"id":"","dns_names":[]}])"));
  auto& m = Make();
  const struct {
    const char* text;
    const char* want;  // "" for none
  } cases[] = {
      {"first", "first"},  {"shared.test", "first"},  // the first in list order
      {"second", "first"},  // a name of the first before the id of the second
      {"SHARED.TEST", ""}, {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto found = m.findByDomain(ctx_, "", c.text);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found ? (*found)->ID : "", c.want);
  }
}

TEST_F(CertificatesTest, DeleteByIdOrNameAfterAConfirmationUnlessForced) {
  auto& m = Make();
  ASSERT_TRUE(m.RequestUI(ctx_, "", {"a.example.com", "b.example.com"}).ok());
  ASSERT_TRUE(m.RequestUI(ctx_, "", {"c.example.com"}).ok());
  const std::string first = s_.Calls("createEnvironmentCertificate")[0].path_params["id"];

  // No match fails before any question.
  auto& n = Make("y\n");
  EXPECT_EQ(n.DeleteUI(ctx_, "", false, "z.example.com").message(),
            "no cert with domain z.example.com");
  EXPECT_EQ(s_.Out(), "");

  // A refusal deletes nothing.
  auto& r = Make("n\n");
  auto refused = r.DeleteUI(ctx_, "", false, "b.example.com");
  EXPECT_EQ(refused.message().rfind("confirmation failed", 0), 0u) << refused.message();
  EXPECT_NE(s_.Out().find("Are you sure you want to destroy this certificate [yn]"),
            std::string::npos)
      << s_.Out();
  EXPECT_TRUE(s_.Calls("deleteEnvironmentCertificate").empty());

  // Yes, by a second name.
  auto& y = Make("y\n");
  ASSERT_TRUE(y.DeleteUI(ctx_, "", false, "b.example.com").ok());
  EXPECT_NE(s_.Out().find("Certificate a.example.com, b.example.com deleted\n"), std::string::npos)
      << s_.Out();
  auto deletes = s_.Calls("deleteEnvironmentCertificate");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].path_params["id"], first);
  EXPECT_EQ(deletes[0].path_params["environmentId"], Seeded::kEnvironmentID);
  EXPECT_EQ(deletes[0].request.body, "");

  // Forced, by id: no question, nothing read.
  const std::string second = s_.Calls("createEnvironmentCertificate")[1].path_params["id"];
  auto& f = Make();
  ASSERT_TRUE(f.DeleteUI(ctx_, "", true, second).ok());
  EXPECT_EQ(s_.Out(), "Certificate c.example.com deleted\n");
  ASSERT_TRUE(f.ListUI(ctx_, "").ok());
  EXPECT_NE(s_.Out().find("No certificates found\n"), std::string::npos);
}

TEST_F(CertificatesTest, DeleteRefusalsAreTheServersMessage) {
  auto& m = Make();
  ASSERT_TRUE(m.RequestUI(ctx_, "", {"a.example.com"}).ok());
  s_.api.Answer("deleteEnvironmentCertificate",
                fake::Reply::Json(422, R"({"code":422,"message":"in use %d"})"));
  EXPECT_EQ(m.DeleteUI(ctx_, "", true, "a.example.com").message(), "in use %d");
  s_.api.Answer("deleteEnvironmentCertificate",
                fake::Reply::Json(409, R"({"code":409,"message":"serves an endpoint"})"));
  errors::Error busy = m.DeleteUI(ctx_, "", true, "a.example.com");
  EXPECT_EQ(busy.message(), "serves an endpoint");
  EXPECT_FALSE(busy.Is<ops::DeleteEnvironmentCertificateConflict>());
  // Any other failure stays as it came.
  s_.api.Answer("deleteEnvironmentCertificate",
                fake::Reply::Json(404, R"({"code":404,"message":"gone"})"));
  EXPECT_TRUE(
      m.DeleteUI(ctx_, "", true, "a.example.com").Is<ops::DeleteEnvironmentCertificateDefault>());
}

}  // namespace
