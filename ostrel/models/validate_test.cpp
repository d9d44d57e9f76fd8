/*
 * Pins the exact messages, codes and order of the failures that the records' Validate methods
 * give. Most cases pass a record through Text and compare the whole result with one string, while
 * a few unwrap the error with As to check its code and fields. The cases move from required fields
 * and enumerations to nesting, date-time and duration formats, caller-supplied registries and
 * finally the quoting of a rejected value.
 */
#include <gtest/gtest.h>

#include <string>

#include "ostrel/models/models.h"

namespace ostrel::models {
namespace {

// The message of CompositeError plus the colon its Text appends. Each composite starts with it
// once, so the number of times it occurs in an expected text shows how deeply the records are
// nested.
constexpr const char* kList = "validation failure list:";

// Flattens a result into one string, so a single comparison covers which failures came, in what
// order and at what depth.
template <class T>
std::string Text(const T& r, const FormatRegistry* formats = nullptr) {
  auto err = r.Validate(formats);
  return err ? err.message() : "ok";
}

TEST(Validate, RequiredFieldsInFieldOrder) {
  EXPECT_EQ(Text(NewDeployment{}), std::string(kList) +
                                       "\nid in body is required"
                                       "\nsourceMD5 in body is required"
                                       "\nstackId in body is required");
  // The same failures seen as objects: the composite carries 422, and each failure inside keeps
  // its own code, here 602 for a missing field.
  auto err = NewDeployment{}.Validate();
  const auto* composite = err.As<CompositeError>();
  ASSERT_NE(composite, nullptr);
  EXPECT_EQ(composite->code(), 422);
  ASSERT_EQ(composite->failures().size(), 3u);
  const auto* first = composite->failures()[0].As<ValidationError>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->code(), 602);
  EXPECT_EQ(first->name(), "id");
  EXPECT_EQ(first->in(), "body");

  EXPECT_EQ(Text(NewDeployment{.SourceMD5 = "m", .StackID = "s"}),
            std::string(kList) + "\nid in body is required");
  // Required looks at presence, not content. An optional that holds an empty text passes, and so
  // does the false held by uploaded below.
  EXPECT_EQ(Text(NewDeployment{.ID = "", .SourceMD5 = "", .StackID = ""}), "ok");

  EXPECT_EQ(Text(DeploymentChanges{.Uploaded = false}), "ok");
  EXPECT_EQ(Text(DeploymentChanges{}), std::string(kList) + "\nuploaded in body is required");

  EXPECT_EQ(Text(NewServiceDefinition{.Name = "web"}),
            std::string(kList) + "\ncommand in body is required");
  // An empty list still counts as a command that was given; only an unset one is reported.
  EXPECT_EQ(Text(NewServiceDefinition{.Command = std::vector<std::string>{}, .Name = "web"}), "ok");
  EXPECT_EQ(Text(NewServiceDefinition{.Command = std::vector<std::string>{"x"}}),
            std::string(kList) + "\nname in body is required");
}

// Values are compared exactly, so "running" fails where "RUNNING" passes. A status left empty is
// not tested at all. Types tested on their own give a message that starts with a space, because
// the empty name is formatted in front of " in body"; a record that holds such a type puts its key
// there, which yields "stage in body ...".
TEST(Validate, Enumerations) {
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {Text(InstanceProcess{.Status = "running"}),
       std::string(kList) +
           "\nstatus in body should be one of [STARTING RUNNING CRASHED DONE MISCONFIGURED "
           "CANCELLED]"},
      {Text(InstanceProcess{.Status = "RUNNING"}), "ok"},
      {Text(InstanceProcess{}), "ok"},
      {Text(RackDebuggingKitFormation{.Stage = {"Stable"}}),
       std::string(kList) + "\nstage in body should be one of [stable switching]"},
      {Text(RackDebuggingKitFormation{.Stage = kRackFormationStageSwitching}), "ok"},
      {Text(CommandControl{.Type = {"resize"}}),
       std::string(kList) + "\ntype in body should be one of [OPTIONS RESIZE]"},
      {Text(Formula{.Type = 7}), std::string(kList) + "\ntype in body should be one of [0 1]"},
      {Text(Formula{.Type = 1}), "ok"},
      {Text(ResourceReference{.Type = "Service"}),
       std::string(kList) + "\ntype in body should be one of [service]"},
      // The text types on their own have no field name.
      {Text(CommandControlType{"X"}), " in body should be one of [OPTIONS RESIZE]"},
      {Text(RackFormationStage{"X"}), " in body should be one of [stable switching]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

  // Besides the message, an enumeration failure carries the rejected value and the full list of
  // allowed ones, six for a process status.
  auto err = InstanceProcess{.Status = "running"}.Validate();
  const auto* f = err.As<CompositeError>()->failures()[0].As<ValidationError>();
  EXPECT_EQ(f->code(), 606);
  EXPECT_EQ(f->value(), "running");
  EXPECT_EQ(f->values().size(), 6u);
}

TEST(Validate, NestedCompositesPassUpUnchanged) {
  // The wrong type sits four records deep: endpoint, endpoint stack, stack, formula. Each level
  // wraps the failure in its own composite, hence four headings, and no level adds its key because
  // composites pass through Nested as they are. The valid first element adds nothing.
  EndpointHeader ep;
  ep.Stacks = std::vector<Opt<EndpointStack>>{
      EndpointStack{.Stack = StackHeader{.Name = "fine"}},
      EndpointStack{.Stack = StackHeader{.Formula = Formula{.Type = 7}}},
  };
  EXPECT_EQ(Text(ep), std::string(kList) + "\n" + kList + "\n" + kList + "\n" + kList +
                          "\ntype in body should be one of [0 1]");

  // The first failing element ends the list's test.
  ProviderAccountSize ok;
  // An unset list element is skipped, and a change without a value is valid since that is how a
  // removal is written.
  TaggedConfigVarChanges changes{.Changes = std::vector<Opt<TaggedConfigVarChange>>{
                                     std::nullopt, TaggedConfigVarChange{.Key = "k"}}};
  EXPECT_EQ(Text(changes), "ok");
  EXPECT_EQ(Text(ok), "ok");

  // Both "a" and "b" are outside the enumeration, yet one status line is expected, because testing
  // stops at the first failing element. The default DeploymentHeader adds no line either, as its
  // zero creation time is not tested.
  ServiceInstance si;
  si.Processes = std::vector<Opt<InstanceProcess>>{InstanceProcess{.Status = "RUNNING"},
                                                   InstanceProcess{.Status = "a"},
                                                   InstanceProcess{.Status = "b"}};
  si.Deployment = DeploymentHeader{};
  EXPECT_EQ(Text(si), std::string(kList) + "\n" + kList +
                          "\nstatus in body should be one of [STARTING RUNNING CRASHED DONE "
                          "MISCONFIGURED CANCELLED]");
}

TEST(Validate, DateTimesAndDurations) {
  // Every four-digit year passes; a five-digit one does not.
  EXPECT_EQ(Text(WatcherHeader{.CreatedAt = FromCivil(2021, 3, 4, 5, 6, 7)}), "ok");
  EXPECT_EQ(Text(WatcherHeader{}), "ok");  // the zero instant is not tested
  // The failure quotes the value in its written form, with milliseconds and Z, and names the field
  // by its JSON key.
  EXPECT_EQ(Text(CertificateHeader{.ExpirationDate = FromCivil(10000, 1, 1, 0, 0, 0)}),
            std::string(kList) +
                "\nexpiration_date in body must be of type date-time: "
                "\"10000-01-01T00:00:00.000Z\"");
  EXPECT_EQ(Text(InstanceProcess{.FinishedAt = FromCivil(12345, 1, 1, 0, 0, 0)}),
            std::string(kList) +
                "\nfinishedAt in body must be of type date-time: \"12345-01-01T00:00:00.000Z\"");
  EXPECT_EQ(Text(SettingValue{.Duration = std::chrono::minutes(90)}), "ok");

  // The failures of several fields come in field order.
  DeploymentHeader d{.CompleteAt = FromCivil(10000, 1, 1, 0, 0, 0),
                     .CreatedAt = FromCivil(20000, 1, 1, 0, 0, 0)};
  // DeploymentHeader declares completeAt before createdAt, so its line comes first.
  EXPECT_EQ(Text(d), std::string(kList) +
                         "\ncompleteAt in body must be of type date-time: "
                         "\"10000-01-01T00:00:00.000Z\""
                         "\ncreatedAt in body must be of type date-time: "
                         "\"20000-01-01T00:00:00.000Z\"");
}

TEST(Validate, RegistryWithoutTheFormat) {
  // With no formats registered the lookup of the name fails before the value is looked at, so the
  // message names the format and not the field.
  FormatRegistry empty;
  EXPECT_EQ(Text(WatcherHeader{.CreatedAt = FromCivil(2021, 1, 1, 0, 0, 0)}, &empty),
            std::string(kList) + "\ndate-time is an invalid type name");
  FormatRegistry strict;
  // Registered without the hyphen, this entry still answers for "date-time", since names are
  // normalized both when added and when looked up. It refuses everything, so even an ordinary 2021
  // date fails.
  strict.Add("datetime", [](std::string_view) { return false; });
  strict.Add("duration", [](std::string_view s) { return s == "1s"; });
  EXPECT_EQ(Text(WatcherHeader{.CreatedAt = FromCivil(2021, 1, 1, 0, 0, 0)}, &strict),
            std::string(kList) +
                "\ncreatedAt in body must be of type date-time: \"2021-01-01T00:00:00.000Z\"");
  // The registry test receives the duration as text: two seconds arrive as "2s", which the strict
  // test refuses, while one second arrives as the accepted "1s".
  EXPECT_EQ(Text(SettingValue{.Duration = std::chrono::seconds(2)}, &strict),
            std::string(kList) + "\nduration in body must be of type duration: \"2s\"");
  EXPECT_EQ(Text(SettingValue{.Duration = std::chrono::seconds(1)}, &strict), "ok");
}

TEST(Validate, RecordsWithoutTestsAndTags) {
  EXPECT_EQ(Text(Error{.Code = 1}), "ok");
  EXPECT_EQ(Text(ParamError{.Param = "x"}), "ok");
  // Validate is called directly here; an error that converts to false means no failure.
  EXPECT_FALSE((ConfigVarTags{{"a", "b"}}.Validate()));
  EXPECT_EQ(Text(TaggedConfigVar{.Tags = {{"", ""}}}), "ok");
}

TEST(Validate, FailureQuotesTheValue) {
  auto err = validate::FormatOf("expiration_date", "body", "date-time",
                                "a\"b\\c\n caf\xc3\xa9 \x01\xff \xc2\x9b", nullptr);
  EXPECT_EQ(err.message(), R"(expiration_date in body must be of type date-time: "a\"b\\c\n caf)"
                           "\xc3\xa9"
                           R"( \x01\xff \u009b")");
}

}  // namespace
}  // namespace ostrel::models
