// The services manager against the local platform (the fake API answering
// from the platform's state over loopback), with the real stacks and
// endpoints managers below it and scripted replies where a case needs what
// the platform never sends.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "ostrel/client/operations/client.h"
#include "pkg/config/workspace.h"
#include "pkg/endpoints/endpoints_impl.h"
#include "pkg/services/services_impl.h"
#include "pkg/stacks/stacks_impl.h"
#include "platform/uuid/uuid.h"
#include "tests/fake/services_seed.h"
#include "tests/support/manager_session.h"

namespace {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;
using fake::Seeded;
using namespace std::chrono_literals;

// 2025-06-10T12:00:00Z, on the platform's clock and the listing's.
const civil::Clock::time_point kNow = civil::Clock::time_point(1749556800s);

// Joins three parts: s_ holds the fake API and its streams, seeder_ creates data directly on the
// platform, and manager_ is the object under test. Seeding through a separate client keeps a setup
// step from depending on the manager's own code.
class ServicesTest : public ::testing::Test {
 protected:
  // Every reply a test scripted was asked for.
  void TearDown() override { EXPECT_EQ(s_.api.Verify(), std::vector<std::string>{}); }
  // Static because the constructor calls it while s_ is still being built. The zero delay and the
  // fixed clock keep results independent of when the test runs.
  static fake::StateOptions OnTheFixedClock() {
    fake::StateOptions o;
    o.clock = [] { return kNow; };
    o.status_delay = 0ms;
    return o;
  }
  ServicesTest()
      : s_(OnTheFixedClock()),
        log_(std::make_shared<logging::Structured>(log_text_, logging::Level::kInfo, "tolv")) {
    seeder_ =
        std::make_unique<ostrel::client::CorvalenService>(testsupport::ClientFor(s_.api.URL()));
  }

  // Builds a new manager on new streams, with input as what the user types. It replaces manager_,
  // so a reference from an earlier call is dangling afterwards and must not be used again.
  services::Services& Make(const std::string& input = "", services::Services::Options o = {}) {
    // Has to run before the managers are built, since they are given *s_.io by reference.
    s_.Streams(input);
    auto api = s_.SignedInApi();
    auto workspace =
        config::NewWorkspaceConfig([this] { return errors::Result<std::string>(work_.path()); });
    // A false error means success. The workspace file lives in work_, so whatever a test saved
    // there before calling Make is loaded here.
    EXPECT_FALSE(workspace->Load());
    auto stacks = std::make_shared<stacks::Stacks>(*s_.io, api, s_.envs, workspace);
    auto endpoints = std::make_shared<endpoints::Endpoints>(*s_.io, api, s_.envs, workspace);
    // The listing shares the platform's fixed time unless a case brings its own clock.
    if (!o.now) o.now = [] { return kNow; };
    // The datacenters manager is null, as no operation tested here reads it.
    manager_ = std::make_unique<services::Services>(*s_.io, log_, api, stacks, endpoints, nullptr,
                                                    std::move(o));
    return *manager_;
  }

  // Made on the platform directly, without the manager.
  std::string Stack(const std::string& name) {
    auto p = With<ops::CreateStackParams>();
    p.EnvironmentID = Seeded::kEnvironmentID;
    p.ID = *uuid::NewV4();
    p.Stack = models::NewStack{.Name = name};
    EXPECT_TRUE(seeder_->Operations->CreateStack(&p, Auth()).ok());
    return p.ID;
  }
  // Returns the id under which the service was created: the given one, or a fresh UUID if none is
  // given.
  std::string Service(const std::string& stack_id, const std::string& name,
                      std::optional<std::string> id = {}) {
    auto p = With<ops::CreateServiceParams>();
    p.StackID = stack_id;
    p.ID = id ? *id : *uuid::NewV4();
    p.Service =
        models::NewServiceDefinition{.Command = std::vector<std::string>{"run"}, .Name = name};
    auto r = seeder_->Operations->CreateService(&p, Auth());
    EXPECT_TRUE(r.ok()) << r.error().message();
    return p.ID;
  }
  // With a custom domain the endpoint's address is that domain; without one the platform derives
  // it from the name, as the publishing test shows for "api".
  std::string Endpoint(const std::string& name, const std::string& custom_domain = "") {
    auto p = With<ops::CreateEnvironmentEndpointParams>();
    p.EnvironmentID = Seeded::kEnvironmentID;
    p.ID = *uuid::NewV4();
    p.Endpoint = models::NewEnvironmentEndpoint{.CustomDomain = custom_domain, .Name = name};
    auto r = seeder_->Operations->CreateEnvironmentEndpoint(&p, Auth());
    EXPECT_TRUE(r.ok()) << r.error().message();
    return p.ID;
  }
  template <class P>
  static P With() {
    return testsupport::Session::With<P>();
  }
  static ostrel::client::runtime::AuthInfo Auth() { return testsupport::Session::Auth(); }
  // Collects the bodies in call order, so one comparison checks both their content and their
  // sequence. JSON bodies end in a newline, which expected values have to include.
  std::vector<std::string> Bodies(std::string_view operation) const {
    std::vector<std::string> out;
    for (const auto& c : s_.Calls(operation)) out.push_back(c.request.body);
    return out;
  }
  // Scripts a reply in place of the platform's own. TearDown fails the test if that reply was
  // never asked for.
  void Answer(const std::string& operation, int status, const std::string& json) {
    s_.api.Answer(operation, fake::Reply::Json(status, json));
  }

  const context::Context ctx_ = context::Background();
  testsupport::TempDir work_;
  testsupport::Session s_;
  // Must be declared before log_, which is constructed with it.
  io::StringWriter log_text_;
  std::shared_ptr<logging::Structured> log_;
  std::unique_ptr<ostrel::client::CorvalenService> seeder_;
  std::unique_ptr<services::Services> manager_;
};

TEST_F(ServicesTest, AnEmptyNameFindsNothingWithoutResolvingOrAsking) {
  auto& m = Make();
  // Drops the calls made during setup, so the checks below see just what the lookup itself sends.
  s_.api.ClearCalls();
  auto found = m.FindNameIDUI(ctx_, "", "", "");
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(found->environment || found->stack || found->service);
  // The environments source was not consulted either: the empty text ends the lookup before the
  // stack is resolved.
  EXPECT_TRUE(s_.envs->asked.empty());
  // An update of the empty name fails on the spot, naming the empty text.
  EXPECT_EQ(m.UpdateUI(ctx_, "", "", "", {}).message(), "service  not found");
  EXPECT_TRUE(s_.Operations().empty());
  EXPECT_TRUE(s_.envs->asked.empty());
}

TEST_F(ServicesTest, LookupsPreferAnIdOverANameAndTakeTheFirstOfTwins) {
  const std::string stack = Stack("shop");
  const std::string first = Service(stack, "api");
  auto& m = Make();
  auto by_id = m.FindNameIDUI(ctx_, "", "shop", first);
  ASSERT_TRUE(by_id.ok());
  ASSERT_TRUE(by_id->service);
  EXPECT_EQ(by_id->service->Name, "api");
  EXPECT_EQ(by_id->stack->ID, stack);
  EXPECT_EQ(by_id->environment->Name, "demo");

  // One service's name is another's id; two share a name.
  Answer("retrieveServices", 200,
         R"([{"id":"x-1","name":"api"},{"id":"api","name":"b"},)"
         R"({"id":"x-3","name":"twin"},{"id":"x-4","name":"twin"}])");
  // The text "api" is the name of x-1 and the id of the second entry. The name comes earlier in
  // the list, yet the id wins and the service named "b" is found.
  auto id_first = m.FindNameIDUI(ctx_, "", "shop", "api");
  ASSERT_TRUE(id_first.ok() && id_first->service);
  EXPECT_EQ(id_first->service->Name, "b");
  // The same scripted list answers again, and the earlier of the two twins, x-3, is taken.
  auto twin = m.FindNameIDUI(ctx_, "", "shop", "twin");
  ASSERT_TRUE(twin.ok() && twin->service);
  EXPECT_EQ(twin->service->ID, "x-3");
  // Names are compared with case. The stack "shop" was resolved, but it is reported as absent
  // along with the service.
  auto none = m.FindNameIDUI(ctx_, "", "shop", "Twin");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->service || none->stack || none->environment);
}

TEST_F(ServicesTest, CreationSendsTheScheduleOnlyWhenGivenAndNotesTheNewWorker) {
  const std::string stack = Stack("shop");
  // An absent schedule leaves the key out of the body, while an empty one is sent as "". The "%d"
  // in the name shows that names are not read as format strings.
  const struct {
    std::optional<std::string> schedule;
    std::string body;
    std::string reply_name = "a%d";
  } cases[] = {
      {std::nullopt, R"({"command":[],"name":"a%d"})"},
      {"", R"({"command":[],"cronSchedule":"","name":"a%d"})"},
      {"@hourly", R"({"command":[],"cronSchedule":"@hourly","name":"a%d"})"},
      // A reply without the name: the note names what was sent.
      {std::nullopt, R"({"command":[],"name":"a%d"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The fixed id source makes the path parameter and the reply predictable. A new manager per
    // case also starts with empty output.
    auto& m = Make("", {.new_id = [] { return errors::Result<std::string>("svc-id"); }});
    s_.api.ClearCalls();
    // The platform keeps one service per id: each case starts afresh.
    Answer("createService", 201,
           R"({"id":"svc-id","name":")" + c.reply_name + R"(","stackId":")" + stack +
               R"(","command":[]})");
    auto created = m.CreateUI(ctx_, "", "shop", "a%d", {}, c.schedule);
    ASSERT_TRUE(created.ok()) << created.error().message();
    EXPECT_EQ(created->ID, "svc-id");
    // The empty command passed above appears as [] in each case, not as null or a missing key.
    EXPECT_EQ(Bodies("createService"), std::vector<std::string>{c.body + "\n"});
    EXPECT_EQ(s_.Calls("createService")[0].path_params.at("id"), "svc-id");
    // Without a colour terminal the note holds no escape code.
    EXPECT_EQ(s_.Err(),
              "Service a%d created as Worker, publish it through an endpoint to make it a Web "
              "Service\n");
    // The note goes to standard error, which leaves standard output empty for scripts that read
    // it.
    EXPECT_EQ(s_.Out(), "");
  }
}

TEST_F(ServicesTest, TheCreationNoteInColourAndAFailedIdSendsNothing) {
  Stack("shop");
  auto& m = Make();
  // Turns colour on for standard error alone, the stream the note is written to.
  s_.io->SetColor(false, true);
  auto created = m.CreateUI(ctx_, "", "shop", "web", {"node", "a.js"}, std::nullopt);
  ASSERT_TRUE(created.ok()) << created.error().message();
  EXPECT_EQ(created->Name, "web");
  // The codes follow the order of the attributes in PrintCreated, so "Worker" has blue before bold
  // and "Web Service" bold before blue. Of the two resets at the end, one closes the line itself
  // and the other comes from the surrounding coloured writer.
  EXPECT_EQ(
      s_.Err(),
      "\x1b[0mService \x1b[3m\x1b[94mweb\x1b[0m created as \x1b[94m\x1b[1mWorker\x1b[0m, publish "
      "it through an endpoint to make it a \x1b[1m\x1b[94mWeb Service\n\x1b[0m\x1b[0m");

  // An id source that fails stands in for a random generator without entropy.
  auto& broken = Make("", {.new_id = [] {
                        return errors::Result<std::string>(
                            errors::New("no "
                                        "entropy"));
                      }});
  s_.api.ClearCalls();
  // The stack can be resolved, but the id error comes back before a creation request is sent.
  auto failed = broken.CreateUI(ctx_, "", "shop", "web2", {}, std::nullopt);
  EXPECT_EQ(failed.error().message(), "no entropy");
  EXPECT_TRUE(s_.Calls("createService").empty());
}

TEST_F(ServicesTest, UpdateSendsTheChangesToTheServiceFound) {
  const std::string stack = Stack("shop");
  const std::string id = Service(stack, "web");
  auto& m = Make();
  s_.api.ClearCalls();
  // An empty settings list goes as [], never null.
  ASSERT_FALSE(m.UpdateUI(
      ctx_, "", "shop", id,
      {.Instances = 0, .Settings = std::vector<std::optional<models::SettingChange>>{}}));
  // The service was looked up by id, so the message repeats the id and not the name "web".
  EXPECT_EQ(s_.Out(), "Service " + id + " updated\n");
  EXPECT_EQ(Bodies("updateService"), std::vector<std::string>{R"({"instances":0,"settings":[]})"
                                                              "\n"});
  EXPECT_EQ(s_.Calls("updateService")[0].path_params.at("id"), id);
  // An unknown service is reported by UpdateUI itself; the unknown stack on the next line is an
  // error from the stacks manager, passed on unchanged.
  EXPECT_EQ(m.UpdateUI(ctx_, "", "shop", "nope", {}).message(), "service nope not found");
  EXPECT_EQ(m.UpdateUI(ctx_, "", "nope", "web", {}).message(), "stack nope not found");
  // The server's refusal passes unchanged, in the operation's own text.
  Answer("updateService", 409, R"({"code":409,"message":"busy"})");
  // The lookup still succeeds here, because only the update reply is scripted.
  auto refused = m.UpdateUI(ctx_, "", "shop", "web", {.Port = 80});
  EXPECT_TRUE(refused.Is<ops::UpdateServiceConflict>()) << refused.message();
}

// The refusals a command shows without its usage come back as a Refusal
// with the server's message; the same reply to a plain update stays typed.
TEST_F(ServicesTest, RecognisedRefusalsAreTheServersMessageAsARefusal) {
  const std::string stack = Stack("shop");
  // Deletion and command changes look the name up before they send anything, so "web" has to
  // exist. The scripted refusals leave it in place for the later cases.
  Service(stack, "web");
  auto& m = Make();
  const struct {
    const char* operation;
    int status;
    std::function<errors::Error()> call;
  } cases[] = {
      {"createService", 409,
       [&] { return m.CreateUI(ctx_, "", "shop", "w", {}, std::nullopt).error(); }},
      {"createService", 422,
       [&] { return m.CreateUI(ctx_, "", "shop", "w", {}, std::nullopt).error(); }},
      {"deleteService", 409, [&] { return m.DeleteUI(ctx_, "", "shop", true, "web"); }},
      {"updateService", 409, [&] { return m.SetCommandUI(ctx_, "", "shop", "web", {"sh"}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(c.status));
    // The "%s" in the message shows that the server's text is carried over literally. The doubled
    // braces are fmt's way of writing a single brace.
    Answer(c.operation, c.status,
           fmt::format(R"({{"code":{},"message":"taken 100%s"}})", c.status));
    errors::Error err = c.call();
    EXPECT_TRUE(err.Is<ostrelcommons::Refusal>()) << err.message();
    EXPECT_EQ(err.message(), "taken 100%s");
  }
  // Another failure of the same operations passes unchanged.
  Answer("deleteService", 500, R"({"code":500,"message":"boom"})");
  // Just the conflict is converted for a deletion, so a 500 keeps its own error type.
  EXPECT_FALSE(m.DeleteUI(ctx_, "", "shop", true, "web").Is<ostrelcommons::Refusal>());
}

TEST_F(ServicesTest, SetCommandSendsTheProgramAloneAndTheSettingsAsNull) {
  const std::string stack = Stack("shop");
  const std::string id = Service(stack, "web");
  auto& m = Make();
  s_.api.ClearCalls();
  // Clearing the command is a real change: it is sent as an empty list inside the command object,
  // as the first body below shows.
  ASSERT_FALSE(m.SetCommandUI(ctx_, "", "shop", "web", {}));
  ASSERT_FALSE(m.SetCommandUI(ctx_, "", "shop", "web", {"bundle", "exec", "sidekiq"}));
  // The null settings tell this request apart from the update with an empty settings list, which
  // sends [].
  EXPECT_EQ(Bodies("updateService"),
            (std::vector<std::string>{R"({"command":{"command":[]},"settings":null})"
                                      "\n",
                                      R"({"command":{"command":["bundle","exec","sidekiq"]},)"
                                      R"("settings":null})"
                                      "\n"}));
  EXPECT_EQ(s_.Out(), "Service web updated\nService web updated\n");
}

TEST_F(ServicesTest, DeletionNamesTheServiceAndAsksFirst) {
  const std::string shop = Stack("shop");
  const std::string other = Stack("other");
  // The id is kept to show later that deletion does not accept it in place of the name.
  const std::string web = Service(shop, "web");
  Service(other, "web");
  // The current stack is "other"; --stack names "shop".
  auto ws =
      config::NewWorkspaceConfig([this] { return errors::Result<std::string>(work_.path()); });
  ASSERT_FALSE(ws->Load());
  ws->Stacks["."] = "other";
  ASSERT_FALSE(ws->Save());

  // Made after the workspace was saved, because Make loads that file. The "n" is the answer to the
  // one confirmation this manager reaches.
  auto& m = Make("n\n");
  s_.api.ClearCalls();
  // The id matches no name, so this fails before the question and leaves the "n" unread for the
  // next call.
  EXPECT_EQ(m.DeleteUI(ctx_, "", "shop", false, web).message(), "service " + web + " not found");
  auto refused = m.DeleteUI(ctx_, "", "shop", false, "web");
  EXPECT_NE(refused.message().find("confirmation failed"), std::string::npos) << refused.message();
  // The service was looked up before the question, and declining it sent no deletion.
  EXPECT_FALSE(s_.Calls("retrieveServices").empty());
  EXPECT_TRUE(s_.Calls("deleteService").empty());

  // No input is provided, so the call can succeed only if force skips the confirmation.
  auto& forced = Make();
  ASSERT_FALSE(forced.DeleteUI(ctx_, "", "shop", true, "web"));
  EXPECT_EQ(s_.Out(), "Service web deleted\n");
  auto deleted = s_.Calls("deleteService");
  // The calls were not cleared since the declined attempt, so a count of one covers both managers.
  ASSERT_EQ(deleted.size(), 1u);
  // Both stacks hold a "web"; the given stack must win over the current one.
  EXPECT_EQ(deleted[0].path_params.at("stackId"), shop);
  EXPECT_EQ(deleted[0].path_params.at("id"), web);
  EXPECT_EQ(deleted[0].request.body, "");
}

TEST_F(ServicesTest, TheListingOfASeededStackOnOneClock) {
  auto seeded = fake::SeedServicesStack(*seeder_, testsupport::Session::kToken, *s_.state);
  ASSERT_TRUE(seeded.ok()) << seeded.error().message();
  auto& m = Make();
  s_.api.ClearCalls();
  ASSERT_FALSE(m.ListUI(ctx_, "", "shop", false));
  // The expected report comes from the seeding helper. It can be compared as a whole because
  // platform and listing share one fixed time.
  EXPECT_EQ(s_.Out(), seeded->report);
  // One state request per service, with metrics and without settings, at
  // the service's own stack.
  auto states = s_.Calls("retrieveServiceState");
  ASSERT_EQ(states.size(), 4u);
  for (const auto& c : states) {
    EXPECT_EQ(c.request.query, "includeMetrics=true");
    EXPECT_EQ(c.path_params.at("stackId"), seeded->stack_id);
  }
  // The bindings are requested once for the whole listing here, in contrast to the four state
  // requests.
  EXPECT_EQ(s_.Calls("retrieveServiceBindings").size(), 1u);
  EXPECT_EQ(log_text_.str(), "");  // nothing reaches the process log
}

TEST_F(ServicesTest, AFailedStateRequestPrintsNothingAndAnEmptyStackSaysSo) {
  const std::string stack = Stack("shop");
  auto& m = Make();
  ASSERT_FALSE(m.ListUI(ctx_, "", "shop", true));
  EXPECT_EQ(s_.Out(), "No services found, create your first service with: tolv services create\n");

  Service(stack, "one");
  const std::string second = Service(stack, "two");
  Service(stack, "three");
  // Fails the state request of the second service and lets the platform answer everything else.
  // The id is captured by value, so the handler does not depend on the local variable.
  s_.api.SetDefault([this, second](const fake::APICall& c) {
    if (c.operation == "retrieveServiceState" && c.path_params.at("serviceId") == second) {
      return fake::Reply::Json(404, R"({"code":404,"message":"gone"})");
    }
    return s_.state->Handle(c);
  });
  // New streams are needed, as the empty-stack message above is still in the old output.
  auto& again = Make();
  auto err = again.ListUI(ctx_, "", "shop", false);
  EXPECT_TRUE(err.Is<ops::RetrieveServiceStateNotFound>()) << err.message();
  // The state of "one" had already arrived, but nothing of the report is printed until all states
  // are in.
  EXPECT_EQ(s_.Out(), "");
  // Requests for "one" and "two" were sent; the failure of "two" stopped the listing before it
  // asked for "three".
  EXPECT_EQ(s_.Calls("retrieveServiceState").size(), 2u);
}

TEST_F(ServicesTest, PublishingBindsEachEndpointInOrderAfterLookingAllUp) {
  const std::string stack = Stack("shop");
  const std::string web = Service(stack, "web");
  Endpoint("api");
  Endpoint("shopfront", "www.example.com");
  auto& m = Make();
  s_.api.ClearCalls();
  // The repeated "api" is not merged: three references give three bindings and three lines, in the
  // order given.
  ASSERT_FALSE(m.PublishUI(ctx_, "", "shop", "web", {"shopfront", "api", "api"}, "/v1"));
  EXPECT_EQ(s_.Out(),
            "Service web published via https://www.example.com\n"
            "Service web published via https://api-demo.apps.corvalen.example\n"
            "Service web published via https://api-demo.apps.corvalen.example\n");
  EXPECT_EQ(Bodies("createServiceBinding"), std::vector<std::string>(3, "{\"path\":\"/v1\"}\n"));
  EXPECT_EQ(s_.Calls("createServiceBinding")[0].path_params.at("serviceId"), web);

  // Without a path the body is an empty object.
  auto& plain = Make();
  s_.api.ClearCalls();
  // The service is given by id, and the printed line repeats that id.
  ASSERT_FALSE(plain.PublishUI(ctx_, "", "shop", web, {"demo"}, ""));
  EXPECT_EQ(Bodies("createServiceBinding"), std::vector<std::string>{"{}\n"});
  EXPECT_EQ(s_.Out(), "Service " + web + " published via https://demo.apps.corvalen.example\n");

  // An unknown reference binds nothing; an unknown service looks up no endpoint.
  s_.api.ClearCalls();
  // The first reference, "api", is valid, yet it is not bound either because "nowhere" fails in
  // the lookup phase.
  auto unknown = plain.PublishUI(ctx_, "", "shop", "web", {"api", "nowhere"}, "");
  EXPECT_NE(unknown.message().find("nowhere"), std::string::npos) << unknown.message();
  EXPECT_TRUE(s_.Calls("createServiceBinding").empty());
  s_.api.ClearCalls();
  // The service is resolved before the endpoints, so a wrong service name costs no endpoint
  // request.
  EXPECT_EQ(plain.PublishUI(ctx_, "", "shop", "nope", {"api"}, "").message(),
            "service nope not found");
  EXPECT_TRUE(s_.Calls("retrieveEnvironmentEndpoints").empty());
  // Nothing to bind is refused before any request.
  s_.api.ClearCalls();
  // The check for an empty endpoint list comes first, before the stack or the service is looked
  // up.
  EXPECT_EQ(plain.PublishUI(ctx_, "", "shop", "web", {}, "").message(),
            "please specify one or more endpoints to publish through");
  EXPECT_TRUE(s_.Operations().empty());
}

TEST_F(ServicesTest, APublishingConflictIsTheServersMessageAndEarlierBindingsStay) {
  const std::string stack = Stack("shop");
  Service(stack, "web");
  Endpoint("api");
  auto& m = Make();
  int bindings = 0;
  s_.api.SetDefault([&](const fake::APICall& c) {
    // The counter rises for binding requests alone, since the operation is compared first. The
    // second of them is refused.
    if (c.operation == "createServiceBinding" && ++bindings == 2) {
      return fake::Reply::Json(409, R"({"code":409,"message":"path / is 100%s taken"})");
    }
    return s_.state->Handle(c);
  });
  // Three bindings are wanted: "demo" succeeds, the first "api" is refused, and the last one is
  // not sent.
  auto err = m.PublishUI(ctx_, "", "shop", "web", {"demo", "api", "api"}, "");
  EXPECT_EQ(err.message(), "path / is 100%s taken");
  // The line for "demo" stays, because its binding was made and is not rolled back.
  EXPECT_EQ(s_.Out(), "Service web published via https://demo.apps.corvalen.example\n");
  // The count stops at 2, which proves that no request followed the refusal.
  EXPECT_EQ(bindings, 2);
}

TEST_F(ServicesTest, UnpublishingNeedsEndpointsAndRemovesEachBinding) {
  const std::string stack = Stack("shop");
  Service(stack, "web");
  auto& m = Make();
  s_.api.ClearCalls();
  // Both the service and the endpoint list are wrong here; the message is about the endpoints
  // because that check needs no request.
  EXPECT_EQ(m.UnpublishUI(ctx_, "", "shop", "unknown", {}, "").message(),
            "please specify one or more endpoints to unpublish from");
  EXPECT_TRUE(s_.Operations().empty());
  EXPECT_TRUE(s_.envs->asked.empty());

  ASSERT_FALSE(m.PublishUI(ctx_, "", "shop", "web", {"demo"}, "/a"));
  // Publishing printed its own line, which would otherwise stand before the one compared below.
  s_.io->ClearOutput();
  ASSERT_FALSE(m.UnpublishUI(ctx_, "", "shop", "web", {"demo"}, "/a"));
  EXPECT_EQ(s_.Out(),
            "Service web no longer receives traffic via https://demo.apps.corvalen.example\n");
  // The path is sent with the removal too, in the same form as when the binding was made.
  EXPECT_EQ(Bodies("deleteServiceBinding"), std::vector<std::string>{"{\"path\":\"/a\"}\n"});
  // The binding is gone: a second removal is the platform's 404, unchanged.
  auto again = m.UnpublishUI(ctx_, "", "shop", "web", {"demo"}, "/a");
  EXPECT_TRUE(again.Is<ops::DeleteServiceBindingNotFound>()) << again.message();
}

TEST_F(ServicesTest, RunFindsTheServiceByItsExactNameAndHandsItToTheRunner) {
  const std::string stack = Stack("shop");
  const std::string web = Service(stack, "web");
  std::vector<services::RemoteRun> runs;
  // The injected runner records what it is given and reports success, so no remote connection is
  // opened.
  auto& m = Make("", {.runner = [&](const context::Context&, const services::RemoteRun& r) {
                   runs.push_back(r);
                   return errors::Error();
                 }});
  ASSERT_FALSE(m.Run(ctx_, "", "shop", "web", {"sh", "-c", "echo hi"}));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].stack_id, stack);
  EXPECT_EQ(runs[0].service_id, web);
  // The argument with a blank in it stays one word; the arguments reach the runner as a list and
  // are not joined.
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"sh", "-c", "echo hi"}));
  EXPECT_EQ(runs[0].token.Token, testsupport::Session::kToken);
  // The manager passes its child logger, named after the process logger "tolv" plus "services".
  EXPECT_EQ(runs[0].logger->name(), "tolv.services");
  // One name differs in case and the other is the service's id. Run accepts neither, unlike
  // lookups that also match ids.
  for (const std::string& name : {std::string("Web"), web}) {
    EXPECT_EQ(m.Run(ctx_, "", "shop", name, {"sh"}).message(), "service " + name + " not found");
  }
  // Still the one run from above: a failed lookup does not reach the runner.
  EXPECT_EQ(runs.size(), 1u);
}

}  // namespace
