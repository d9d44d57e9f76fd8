// An environment's certificates, endpoints and watchers: their operations,
// and certificates uploaded or issued on a test clock.
#include "tests/fake/state/state_fixture.h"

namespace state_test {

std::vector<OperationRow> EnvironmentResourceOperations(StateTest& t) {
  auto& c = t.client_;
  auto& auth = t.auth_;
  return {
      {"createEnvironmentCertificate",
       [&] {
         auto p = With<ops::CreateEnvironmentCertificateParams>();
         p.EnvironmentID = kEnv;
         p.ID = kCert;
         p.Certificate = models::NewEnvironmentCertificate{
             .Autorenew = true, .DNSNames = std::vector<std::string>{"www.example.com"}};
         return Err(c->CreateEnvironmentCertificate(&p, auth));
       }},
      {"retrieveEnvironmentCertificates",
       [&] {
         auto p = With<ops::RetrieveEnvironmentCertificatesParams>();
         p.EnvironmentID = kEnv;
         return Err(c->RetrieveEnvironmentCertificates(&p, auth));
       }},
      {"createEnvironmentEndpoint",
       [&] {
         auto p = With<ops::CreateEnvironmentEndpointParams>();
         p.EnvironmentID = kEnv;
         p.ID = kEndpoint;
         p.Endpoint = models::NewEnvironmentEndpoint{.CustomDomain = "www.example.com"};
         return Err(c->CreateEnvironmentEndpoint(&p, auth));
       }},
      {"retrieveEnvironmentEndpoints",
       [&] {
         auto p = With<ops::RetrieveEnvironmentEndpointsParams>();
         p.EnvironmentID = kEnv;
         p.IncludeCertificates = true;
         p.IncludeServices = true;
         return Err(c->RetrieveEnvironmentEndpoints(&p, auth));
       }},
      {"createEnvironmentWatcher",
       [&] {
         auto p = With<ops::CreateEnvironmentWatcherParams>();
         p.EnvironmentID = kEnv;
         p.ID = kWatcher;
         p.Watcher = models::NewEnvironmentWatcher{
             .Destination = "ops@example.com", .Name = "ops", .Transport = "mailto"};
         return Err(c->CreateEnvironmentWatcher(&p, auth));
       }},
      {"retrieveEnvironmentWatchers",
       [&] {
         auto p = With<ops::RetrieveEnvironmentWatchersParams>();
         p.EnvironmentID = kEnv;
         return Err(c->RetrieveEnvironmentWatchers(&p, auth));
       }},
      {"deleteEnvironmentWatcher",
       [&] {
         auto p = With<ops::DeleteEnvironmentWatcherParams>();
         p.EnvironmentID = kEnv;
         p.ID = kWatcher;
         return Err(c->DeleteEnvironmentWatcher(&p, auth));
       }},
      {"deleteEnvironmentEndpoint",
       [&] {
         auto p = With<ops::DeleteEnvironmentEndpointParams>();
         p.EnvironmentID = kEnv;
         p.ID = kEndpoint;
         return Err(c->DeleteEnvironmentEndpoint(&p, auth));
       }},
      {"deleteEnvironmentCertificate",
       [&] {
         auto p = With<ops::DeleteEnvironmentCertificateParams>();
         p.EnvironmentID = kEnv;
         p.ID = kCert;
         return Err(c->DeleteEnvironmentCertificate(&p, auth));
       }},
  };
}

namespace {

TEST_F(StateTest, CertificateEndpointAndWatcherOperationsAreAnsweredFromState) {
  MakeEnvironment(kEnv, "staging");
  ExpectAnswered(*this, EnvironmentResourceOperations(*this));
}

// An uploaded certificate is ready at once with the chain it was given; a
// requested one is pending until the platform issues it.
TEST_F(ClockTest, CertificatesAreUploadedReadyOrIssuedLater) {
  auto create = [&](std::string id, models::NewEnvironmentCertificate body) {
    auto p = With<ops::CreateEnvironmentCertificateParams>();
    p.EnvironmentID = kSeedEnv;
    p.ID = std::move(id);
    p.Certificate = std::move(body);
    return client_->CreateEnvironmentCertificate(&p, auth_);
  };
  const std::string cert = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  const std::string key = "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n";
  auto no_key = create(kCert, {.Files = std::vector<std::string>{cert}});
  EXPECT_NE(no_key.error().As<ops::CreateEnvironmentCertificateUnprocessableEntity>(), nullptr);
  auto uploaded = create(kCert, {.Files = std::vector<std::string>{cert + cert, key}});
  ASSERT_TRUE(uploaded.ok()) << uploaded.error().message();
  EXPECT_EQ(uploaded->Payload.Status, "READY");
  ASSERT_TRUE(uploaded->Payload.Chain);
  EXPECT_EQ(uploaded->Payload.Chain->size(), 2u);
  auto year = std::chrono::hours(24 * 365);
  EXPECT_EQ(uploaded->Payload.ExpirationDate.ToTimePoint(),
            std::chrono::time_point_cast<std::chrono::seconds>(clock_->now + year));
  EXPECT_NE(create(kCert, {.Files = std::vector<std::string>{cert, key}})
                .error()
                .As<ops::CreateEnvironmentCertificateConflict>(),
            nullptr);

  auto requested = create(
      kEndpoint, {.Autorenew = true, .DNSNames = std::vector<std::string>{"app.example.com"}});
  ASSERT_TRUE(requested.ok()) << requested.error().message();
  EXPECT_EQ(requested->Payload.Status, "PENDING");
  EXPECT_FALSE(requested->Payload.Issued);
  auto list = [&] {
    auto p = With<ops::RetrieveEnvironmentCertificatesParams>();
    p.EnvironmentID = kSeedEnv;
    auto r = client_->RetrieveEnvironmentCertificates(&p, auth_);
    EXPECT_TRUE(r.ok() && r->Payload.size() == 2);
    return r.ok() && r->Payload.size() == 2 ? *r->Payload[1] : models::CertificateHeader{};
  };
  EXPECT_EQ(list().Status, "PENDING");
  clock_->now += std::chrono::seconds(10);
  auto issued = list();
  EXPECT_EQ(issued.Status, "READY");
  EXPECT_TRUE(issued.Issued && issued.Autorenew);
  EXPECT_EQ(issued.ExpirationDate.ToTimePoint(), std::chrono::time_point_cast<std::chrono::seconds>(
                                                     clock_->now + std::chrono::hours(24 * 90)));
}

}  // namespace
}  // namespace state_test
