// The watchers, certificates and endpoints groups through the test build
// against the local platform (the standalone platform in this process),
// with the seeded environment current; scripted replies where a case needs
// what the platform never sends (an expired certificate whose renewal
// failed, a verified domain).
#include <gtest/gtest.h>

#include <fstream>

#include "platform/civil/rfc3339.h"
#include "tests/e2e/platform_e2e.h"
#include "tests/e2e/runner.h"
#include "tests/fake/standalone.h"
#include "tests/support/attribute_lines.h"

namespace {

using fake::Seeded;
using namespace std::chrono;

constexpr char kToken[] = "e2e-resources-token";
constexpr char kDefaultURL[] = "https://demo.apps.corvalen.example";
constexpr char kKeyMarker[] = "PRIVATE-KEY-BODY-e2e-41c7";

class ResourcesE2E : public e2e::PlatformE2E {
 protected:
  ResourcesE2E() : PlatformE2E(kToken, Options()) {
    std::ofstream(r_.workdir() + "/corvalen.json")
        << "{\"environment\": \"" << Seeded::kEnvironmentName << "\"}\n";
    platform_.api().ClearCalls();
  }
  static fake::StandaloneOptions Options() {
    fake::StandaloneOptions o;
    // A requested certificate is issued on its first read.
    o.state.status_delay = milliseconds(0);
    return o;
  }

  e2e::RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    auto res = r_.Run(args, input, seconds(30));
    EXPECT_FALSE(res.timed_out);
    return res;
  }
  e2e::RunResult Ok(const std::vector<std::string>& args, const std::string& input = "") {
    auto res = Run(args, input);
    EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
    return res;
  }
  // Runs, expects the failure and returns the error line's message.
  std::string Fails(const std::vector<std::string>& args, const std::string& input = "") {
    auto res = Run(args, input);
    EXPECT_EQ(res.exit_code, 1) << res.out << res.err;
    const size_t end = res.err.find('\n');
    EXPECT_EQ(res.err.rfind("Error: ", 0), 0u) << res.err;
    return res.err.substr(7, end == std::string::npos ? end : end - 7);
  }
  std::string File(const std::string& name, const std::string& content) {
    const std::string path = r_.workdir() + "/" + name;
    std::ofstream(path) << content;
    return path;
  }
  void Answer(const std::string& operation, int status, const std::string& json) {
    platform_.api().Answer(operation, fake::Reply::Json(status, json));
  }
};

// ---- watchers ----

TEST_F(ResourcesE2E, WatchersAddListAndRemoveInTheCurrentEnvironment) {
  EXPECT_EQ(Ok({"watchers", "list"}).out, "No watchers found\n");
  EXPECT_EQ(Ok({"watchers", "add", "--name", "ops", "--link", "mailto:ops@example.com"}).out,
            "Watcher ops created\n");
  // The destination keeps the colons after the first.
  Ok({"watchers", "add", "-n", "relay", "-l", "mailto:relay@example.com:2525"});
  auto create = Calls("createEnvironmentWatcher");
  ASSERT_EQ(create.size(), 2u);
  EXPECT_EQ(create[1].path_params["environmentId"], Seeded::kEnvironmentID);
  EXPECT_EQ(create[1].request.body,
            R"({"destination":"relay@example.com:2525","name":"relay","transport":"mailto"})"
            "\n");

  EXPECT_EQ(Ok({"watchers", "ls"}).out,
            "+-------+-------------------------------+\n"
            "| NAME  | LINK                          |\n"
            "+-------+-------------------------------+\n"
            "| ops   | mailto:ops@example.com        |\n"
            "| relay | mailto:relay@example.com:2525 |\n"
            "+-------+-------------------------------+\n");
  EXPECT_EQ(Ok({"watchers", "remove", "-n", "ops"}).out, "Watcher ops removed successfully\n");
  EXPECT_EQ(Fails({"watchers", "remove", "-n", "ops"}), "unable to remove unknown watcher ops");
  EXPECT_NE(Ok({"watchers", "list"}).out.find("relay"), std::string::npos);
}

TEST_F(ResourcesE2E, WatchersRefuseBadLinesAndShowTheServersMessage) {
  EXPECT_EQ(Fails({"watchers", "add", "-n", "x", "-l", "no-colon"}),
            "invalid link, the format should be '<transport>:<recipient>' as in "
            "'mailto:somebody@example.com'");
  EXPECT_EQ(Fails({"watchers", "add", "stray", "-n", "x", "-l", "a:b"}),
            "accepts 0 arg(s), received 1");
  EXPECT_EQ(Fails({"watchers", "remove", "stray", "-n", "x"}),
            "accepts at most 0 arg(s), received 1");
  EXPECT_TRUE(platform_.api().Calls().empty()) << "nothing asked of the platform";

  EXPECT_EQ(Fails({"watchers", "add", "-n", "x", "-l", "pager:555"}),
            "transport \"pager\" is not one of mailto, https, http, slack");
  Answer("createEnvironmentWatcher", 409, R"({"code":409,"message":"taken 100%s %d"})");
  EXPECT_EQ(Fails({"watchers", "add", "-n", "x", "-l", "mailto:x@example.com"}), "taken 100%s %d");
}

// ---- certificates ----

TEST_F(ResourcesE2E, CertificateUploadSendsTheFilesAndNeverShowsThem) {
  r_.SetEnv("DEBUG", "1");
  const std::string cert =
      File("full-chain.pem", "-----BEGIN CERTIFICATE-----\nA\n-----END CERTIFICATE-----\n");
  const std::string key = File("ssl.key", std::string("-----BEGIN PRIVATE KEY-----\n") +
                                              kKeyMarker + "\n-----END PRIVATE KEY-----\n");
  auto res = Ok({"certificates", "upload", cert, key});
  EXPECT_NE(res.out.find("Certificate for uploaded.local.test created\n"), std::string::npos)
      << res.out;
  EXPECT_NE(res.err.find("PUT /environments/"), std::string::npos) << "the dump is on";
  EXPECT_EQ((res.out + res.err).find(kKeyMarker), std::string::npos) << res.out << res.err;
  auto create = Calls("createEnvironmentCertificate");
  ASSERT_EQ(create.size(), 1u);
  EXPECT_EQ(create[0].request.body.rfind("{\"dns_names\":null,\"files\":[\"-----BEGIN CERT", 0), 0u)
      << create[0].request.body;
  EXPECT_LT(create[0].request.body.find("CERTIFICATE"), create[0].request.body.find(kKeyMarker));

  // Refused by the platform (two keys): its message, and still no key.
  auto refused = Run({"cert", "upload", cert, key, key});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err.find(kKeyMarker), std::string::npos);
  EXPECT_NE(refused.err.find("Error: the files must hold exactly one PEM private key\n"),
            std::string::npos)
      << refused.err;

  // A file that cannot be read fails before anything is sent.
  platform_.api().ClearCalls();
  const std::string missing = r_.workdir() + "/nope.pem";
  EXPECT_EQ(Fails({"certificates", "upload", key, missing})
                .rfind("failed to read file " + missing + ": ", 0),
            0u);
  EXPECT_TRUE(platform_.api().Calls().empty());
}

TEST_F(ResourcesE2E, CertificateRequestListAndDelete) {
  EXPECT_EQ(Ok({"certificates", "list"}).out, "No certificates found\n");
  EXPECT_EQ(Ok({"certificates", "request", "www.example.com"}).out,
            "Certificate requested, please ensure you have also valid custom endpoints for "
            "www.example.com\n");
  const std::string id = Calls("createEnvironmentCertificate")[0].path_params["id"];
  EXPECT_EQ(Fails({"certificates", "request", "a.example.com", "b.example.com"}),
            "accepts 1 arg(s), received 2");
  // 409 and 422 are the platform's messages.
  EXPECT_EQ(Fails({"certificates", "request", "www.example.com"}),
            "a certificate for www.example.com is already requested");
  EXPECT_EQ(Fails({"certificates", "request", "no_domain"}), "\"no_domain\" is not a domain name");

  auto list = Ok({"certs", "ls"});
  EXPECT_EQ(list.out.rfind("> Certificate for www.example.com (" + id + ")\n>  Expires 20", 0), 0u)
      << list.out;
  EXPECT_NE(list.out.find("| HOSTS           | EXPIRATION | ISSUER            |\n"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("| www.example.com | 20"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("EXPIRED"), std::string::npos);

  EXPECT_EQ(Fails({"certificates", "delete", "nope.example.com"}),
            "no cert with domain nope.example.com");
  auto refused = Run({"certificates", "delete", "www.example.com"}, "n\n");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.out.find("Are you sure you want to destroy this certificate [yn]"),
            std::string::npos);
  EXPECT_NE(refused.err.find("Error: confirmation failed"), std::string::npos) << refused.err;
  EXPECT_TRUE(Calls("deleteEnvironmentCertificate").empty());

  // Serving an endpoint, the platform refuses: its message.
  Ok({"endpoints", "create", "www.example.com"});
  EXPECT_EQ(Fails({"certificates", "delete", "-f", id}),
            "certificate " + id + " serves endpoint www.example.com");
  Ok({"endpoints", "delete", "-f", "https://www.example.com"});
  auto deleted = Ok({"certificates", "delete", "www.example.com"}, "y\n");
  EXPECT_NE(deleted.out.find("Certificate www.example.com deleted\n"), std::string::npos)
      << deleted.out;
  EXPECT_EQ(Ok({"certificates", "list"}).out, "No certificates found\n");
}

TEST_F(ResourcesE2E, CertificateExpiryTagsAndRelativeTimes) {
  const auto now = system_clock::now();
  auto at = [&](system_clock::duration d, int offset = 0) {
    return civil::FormatRFC3339(civil::AtOffset(now + d, offset));
  };
  Answer("retrieveEnvironmentCertificates", 200,
         R"([{"id":"c-1","status":"READY","autorenewFailed":true,"dns_names":["a.test"],)"
         R"("expiration_date":")" +
             at(-hours(2)) +
             R"("},)"
             R"({"id":"c-2","status":"RENEWING","autorenewFailed":true,"dns_names":["b.test"],)"
             R"("expiration_date":")" +
             at(hours(36) + minutes(10)) +
             R"(","chain":[{"dns_names":["b.test"],"expiration_date":")" +
             at(hours(24 * 10), 9 * 3600) + R"("}]}])");
  auto res = Ok({"certificates", "list", "-e", Seeded::kEnvironmentName});
  const std::string far =
      civil::FormatRFC3339(civil::AtOffset(now + hours(24 * 10), 9 * 3600)).substr(0, 10);
  EXPECT_EQ(res.out,
            "> Certificate for a.test (c-1)\n"
            ">  Expires 2 hours ago(EXPIRED, AUTO RENEW FAILED)\n"
            "+-------+------------+--------+\n"
            "| HOSTS | EXPIRATION | ISSUER |\n"
            "+-------+------------+--------+\n"
            "> Certificate for b.test RENEWING (c-2)\n"
            ">  Expires in 2 days\n"
            "+--------+------------+--------+\n"
            "| HOSTS  | EXPIRATION | ISSUER |\n"
            "+--------+------------+--------+\n"
            "| b.test | " +
                far +
                " |        |\n"
                "+--------+------------+--------+\n");
}

// ---- endpoints ----

TEST_F(ResourcesE2E, EndpointCreationPrintsTheDNSRecord) {
  auto res = Ok({"endpoints", "create", "www.example.com"});
  EXPECT_EQ(res.out,
            "Endpoint www created\n"
            "\x1b[33mWARN\x1b[0m: domain example.com missing verification\n"
            "Now you will need to supply the following DNS Target to your DNS provider for the "
            "domain \x1b[4mexample.com\x1b[0m as either CNAME or ALIAS record before the endpoint "
            "can serve any traffic:\n"
            "\t\n\twww-demo.apps.corvalen.example.\n\t\n"
            "Here's an example configuration for your DNS provider:\n\n"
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
            "\n\x1b[1mNOTE:\x1b[0m It may take your DNS provider a few minutes for this "
            "configurations to take effect.\n"
            "Once done it will be available at: \x1b[4mhttps://www.example.com\x1b[0m\n");
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(Calls("createEnvironmentEndpoint")[0].request.body,
            R"({"customDomain":"www.example.com"})"
            "\n");

  Ok({"ep", "add", "--name", "shop", "shop.example.org"});
  EXPECT_EQ(Calls("createEnvironmentEndpoint")[1].request.body,
            R"({"customDomain":"shop.example.org","name":"shop"})"
            "\n");
  // The platform's refusals: its messages.
  EXPECT_EQ(Fails({"endpoints", "create", "www.example.com"}),
            "domain www.example.com is already served by an endpoint");
  EXPECT_EQ(Fails({"endpoints", "create", "--name", "Bad Name", "x.example.com"}),
            "an endpoint name is 1 to 63 lower-case letters, digits and dashes");

  // A verified domain: no warning.
  Answer("createEnvironmentEndpoint", 200,
         R"({"id":"e","name":"v","customDomain":{"rootDomain":"v.test","targetDNS":"t.",)"
         R"("targetHost":"t","url":"https://v.test","verified":true}})");
  EXPECT_EQ(Ok({"endpoints", "create", "v.test"}).out.rfind("Endpoint v created\nNow you", 0), 0u);
}

TEST_F(ResourcesE2E, EndpointListShowsURLsTargetsCertificatesAndServices) {
  Ok({"endpoints", "create", "www.example.com"});
  Ok({"certificates", "request", "www.example.com"});
  auto res = Ok({"endpoints", "list"});
  auto list = Calls("retrieveEnvironmentEndpoints");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].request.query, "includeCertificates=true&includeServices=true");

  auto line = [](bool first, const std::string& name, const std::string& value,
                 const std::string& callout = "") {
    return testsupport::ColoredAttributeLine(first, name, value, 17, callout);
  };
  const std::string& y = testsupport::kWarningCallout;
  EXPECT_EQ(res.out, line(true, "Name", "demo") + line(false, "URL", kDefaultURL) +
                         line(false, "TLS Certificate", "<None>", y) +
                         line(false, "Web Services", "<None>", y) + line(true, "Name", "www") +
                         line(false, "URL",
                              "https://www.example.com\nhttps://www-demo.apps.corvalen.example") +
                         line(false, "DNS Target", "www-demo.apps.corvalen.example.") +
                         line(false, "TLS Certificate", "www.example.com") +
                         line(false, "Web Services", "<None>", y));
  EXPECT_EQ(res.err, "");
}

TEST_F(ResourcesE2E, EndpointDeleteByURLOnlyAndTheEmptyList) {
  EXPECT_EQ(Fails({"endpoints", "delete", "demo"}), "unable to find endpoint serving URL demo");
  EXPECT_EQ(Fails({"endpoints", "delete", std::string(kDefaultURL) + "/"}),
            std::string("unable to find endpoint serving URL ") + kDefaultURL + "/");
  auto refused = Run({"endpoints", "delete", kDefaultURL}, "n\n");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.out.find("Are you sure you want to destroy this endpoint [yn]"),
            std::string::npos);
  EXPECT_TRUE(Calls("deleteEnvironmentEndpoint").empty());

  Answer("deleteEnvironmentEndpoint", 409, R"({"code":409,"message":"still serves web"})");
  EXPECT_EQ(
      Fails({"endpoints", "delete", "-f", kDefaultURL}),
      std::string("unable to delete endpoint serving URL ") + kDefaultURL + ": still serves web");
  platform_.api().Answer("deleteEnvironmentEndpoint",
                         [this](const fake::APICall& c) { return platform_.state().Handle(c); });

  auto deleted = Ok({"endpoints", "delete", "--force", kDefaultURL});
  EXPECT_EQ(deleted.out, "");
  auto empty = Ok({"endpoints", "list"});
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "No endpoints found\n\n");
}

TEST_F(ResourcesE2E, AnEnvironmentFlagThatNamesNothingIsAnError) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"endpoints", "list", "-e", "nowhere"},
           {"certificates", "--environment", "nowhere", "list"},
           {"endpoints", "create", "a.example.com", "-e", "nowhere"}}) {
    EXPECT_EQ(Fails(args), "environment nowhere not found");
  }
  for (const char* op : {"retrieveEnvironmentEndpoints", "retrieveEnvironmentCertificates",
                         "createEnvironmentEndpoint"}) {
    EXPECT_TRUE(Calls(op).empty()) << op;
  }
  EXPECT_NE(Ok({"endpoints", "list", "-e", Seeded::kEnvironmentID}).out.find(kDefaultURL),
            std::string::npos);
}

}  // namespace
