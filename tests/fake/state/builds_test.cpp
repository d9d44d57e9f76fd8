// The local platform's storage and build worker: a bundle stored at the
// signed upload address under its digest, then built from what it holds
// into a running release or BUILD_FAILED, the build's lines kept as the
// stored build log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ostrel/client/operations/client.h"
#include "platform/digest/digest.h"
#include "platform/gzip/parallel.h"
#include "platform/http/http.h"
#include "platform/tar/tar.h"
#include "tests/fake/state/state_fixture.h"

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;
namespace runtime = ostrel::client::runtime;
using ::testing::HasSubstr;

namespace {

using state_test::kDeployment;
using state_test::kStack;
using state_test::With;

// A gzip-compressed tar archive of the files, as the client packs one.
std::string Bundle(const std::vector<std::pair<std::string, std::string>>& files) {
  io::StringWriter out;
  {
    gzip::ParallelWriter gz(out, {6, 1});
    tar::Writer tw(gz);
    for (const auto& [name, content] : files) {
      tar::Header h;
      h.name = name;
      h.mode = tar::kModeRegular | 0755;
      h.size = static_cast<int64_t>(content.size());
      EXPECT_FALSE(tw.WriteHeader(h));
      EXPECT_FALSE(tw.Write(content));
    }
    EXPECT_FALSE(tw.Close());
    EXPECT_FALSE(gz.Close());
  }
  return out.str();
}

std::string Md5(std::string_view data) {
  digest::Md5 md5;
  md5.Update(data);
  auto sum = md5.Sum();
  return digest::Base64(std::string_view(reinterpret_cast<const char*>(sum.data()), sum.size()));
}

// The state behind the API and storage routes, with a stack "web".
struct Builds {
  Builds() : state_(Options()) {
    api_.SetDefault([this](const fake::APICall& c) { return state_.Handle(c); });
    api_.server().HandlePrefix(
        "*", "/storage/", [this](const fake::RecordedRequest& r) { return state_.Storage(r); });
    auto p = With<ops::CreateStackParams>();
    p.EnvironmentID = fake::Seeded::kEnvironmentID;
    p.ID = kStack;
    p.Stack = models::NewStack{.Formula = models::Formula{.Type = 1}, .Name = "web"};
    EXPECT_TRUE(client_->CreateStack(&p, auth_).ok());
  }
  static fake::StateOptions Options() {
    fake::StateOptions o;
    o.status_delay = std::chrono::milliseconds(0);  // one status a read
    return o;
  }

  // Creates the deployment for this digest; the upload address.
  std::string Create(const std::string& md5) {
    auto p = With<ops::CreateDeploymentParams>();
    p.Deployment = models::NewDeployment{.ID = kDeployment, .SourceMD5 = md5, .StackID = kStack};
    auto r = client_->CreateDeployment(&p, auth_);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? r->Payload.SourceUploadURL : "";
  }
  http::Response Put(const std::string& url, const std::string& body, http::Headers headers) {
    auto r = http::DefaultClient().Do(context::Background(),
                                      http::Request{"PUT", url, std::move(headers), body});
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? std::move(*r) : http::Response{};
  }
  static http::Headers Gzip(const std::string& md5) {
    http::Headers h;
    h.Set("Content-Type", "application/x-gzip");
    h.Set("Content-MD5", md5);
    return h;
  }
  void MarkUploaded() {
    auto p = With<ops::UpdateDeploymentParams>();
    p.StackID = kStack;
    p.ID = kDeployment;
    p.Deployment = models::DeploymentChanges{.Uploaded = true};
    ASSERT_TRUE(client_->UpdateDeployment(&p, auth_).ok());
  }
  models::DeploymentHeader Read() { return state_test::ReadDeployment(*client_, auth_); }
  // Reads until complete (bounded); the statuses in order, repeats left out.
  std::vector<std::string> Follow() {
    std::vector<std::string> seen;
    for (int i = 0; i < 10; ++i) {
      auto d = Read();
      std::string s = d.Status + (d.StatusDetail.empty() ? "" : ": " + d.StatusDetail);
      if (seen.empty() || seen.back() != s) seen.push_back(s);
      if (d.Complete) break;
    }
    return seen;
  }
  std::string BuildLog() {
    auto p = With<ops::CreateDeploymentBuildLogTicketParams>();
    p.StackID = kStack;
    p.DeploymentID = kDeployment;
    p.Ticket = models::NewLogsReadTicket{};
    auto t = client_->CreateDeploymentBuildLogTicket(&p, auth_);
    EXPECT_TRUE(t.ok());
    if (!t.ok()) return "";
    auto r = http::DefaultClient().Do(context::Background(), {"GET", t->Payload.FetchURL, {}, {}});
    EXPECT_TRUE(r.ok());
    if (!r.ok()) return "";
    EXPECT_EQ(r->status_code, 200);
    auto body = http::ReadBody(*r);
    return body.ok() ? *body : "";
  }

  fake::PlatformState state_;
  fake::APIServer api_;
  io::DiscardWriter dump_;
  std::shared_ptr<runtime::Transport> transport_ = std::make_shared<runtime::Transport>(
      runtime::TransportConfig{api_.HostPort(), "/", {"http"}}, dump_);
  std::unique_ptr<ops::ClientService> client_ = ops::New(transport_);
  runtime::AuthInfo auth_ = runtime::BearerToken("tok");
};

TEST(BuildsTest, AStoredBundleBuildsWhatItHolds) {
  struct Row {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> statuses;  // from the first read on (each read moves one on)
    std::string log_line;               // one line the stored log holds
    bool last;
  };
  const Row rows[] = {
      {"node",
       {{"package.json", "{}"}, {"index.js", "x"}},
       {"DEPLOYING: starting the services", "DEPLOYED"},
       "detected a Node.js app (package.json)",
       true},
      {"go",
       {{"go.mod", "module example.com/app\n"}, {"cmd/api/main.go", "package main\n"}},
       {"DEPLOYING: starting the services", "DEPLOYED"},
       "detected a Go app (go.mod)",
       true},
      {"dockerfile only",
       {{"Dockerfile", "FROM scratch"}},
       {"DEPLOYING: starting the services", "DEPLOYED"},
       "building the image from the Dockerfile",
       true},
      {"neither",
       {{"README.md", "hello"}},
       {"BUILD_FAILED: no package.json, go.mod or Dockerfile in the source"},
       "error: no package.json, go.mod or Dockerfile in the source",
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Builds fresh;
    const std::string bundle = Bundle(row.files);
    const std::string md5 = Md5(bundle);
    auto url = fresh.Create(md5);
    EXPECT_THAT(url, HasSubstr("?signature="));
    EXPECT_EQ(fresh.Put(url, bundle, Builds::Gzip(md5)).status_code, 200);
    fresh.MarkUploaded();
    EXPECT_EQ(fresh.Follow(), row.statuses);
    auto d = fresh.Read();
    EXPECT_EQ(d.Last, row.last);
    const std::string log = fresh.BuildLog();
    EXPECT_THAT(log, HasSubstr(row.log_line + "\n"));
    ASSERT_TRUE(d.LogLineCount.has_value());
    EXPECT_EQ(*d.LogLineCount, std::count(log.begin(), log.end(), '\n'));
  }
}

TEST(BuildsTest, ABodyThatIsNoArchiveFailsTheBuild) {
  Builds b;
  const std::string body = "not a bundle";
  auto url = b.Create(Md5(body));
  EXPECT_EQ(b.Put(url, body, Builds::Gzip(Md5(body))).status_code, 200);
  b.MarkUploaded();
  EXPECT_EQ(b.Follow().back(), "BUILD_FAILED: the source is not a gzip-compressed tar archive");
}

TEST(BuildsTest, StorageRefusesWhatIsNotTheSignedSourceOfTheDeployment) {
  Builds b;
  const std::string bundle = Bundle({{"package.json", "{}"}});
  const std::string md5 = Md5(bundle);
  const std::string url = b.Create(md5);
  const std::string unsigned_url = url.substr(0, url.find('?'));
  struct Row {
    std::string name, url, body;
    http::Headers headers;
    int status;
  };
  http::Headers bearer = Builds::Gzip(md5);
  bearer.Set("Authorization", "Bearer tok");
  http::Headers plain = Builds::Gzip(md5);
  plain.Set("Content-Type", "application/octet-stream");
  const Row rows[] = {
      {"a bearer token beside the signature", url, bundle, bearer, 400},
      {"no signature", unsigned_url, bundle, Builds::Gzip(md5), 403},
      {"another signature", unsigned_url + "?signature=0", bundle, Builds::Gzip(md5), 403},
      {"a digest that is not the body's", url, bundle + "x", Builds::Gzip(md5), 400},
      {"the body's digest, not the deployment's", url, bundle + "x",
       Builds::Gzip(Md5(bundle + "x")), 403},
      {"another content type", url, bundle, plain, 400},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = b.Put(row.url, row.body, row.headers);
    EXPECT_EQ(r.status_code, row.status);
    auto text = http::ReadBody(r);
    EXPECT_THAT(text.ok() ? *text : "", HasSubstr("<Error><Code>"));
  }
  // The refused bodies were not kept: the signed source builds.
  EXPECT_EQ(b.Put(url, bundle, Builds::Gzip(md5)).status_code, 200);
  b.MarkUploaded();
  EXPECT_EQ(b.Follow().back(), "DEPLOYED");
}

}  // namespace
