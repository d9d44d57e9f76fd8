// Writing and reading of the records, by kind and by the records whose
// wire form is easy to get wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "ostrel/models/models.h"

namespace ostrel::models {
namespace {

// Folds both outcomes into one string, so a table row can expect a failure as plainly as a text: a
// NaN price gives "error: json: unsupported value: NaN".
template <Model T>
std::string Body(const T& r) {
  auto s = r.ToJSON();
  return s.ok() ? *s : "error: " + s.error().message();
}

// Reads into a fresh record and hands it back even when reading failed. The check is an EXPECT
// because gtest's ASSERT macros return without a value and so cannot stand in a function that
// returns T.
template <Model T>
T Read(const std::string& text) {
  T r;
  auto err = r.FromJSON(text);
  // An error object is true when something failed, the reverse of ok() on a result, hence
  // EXPECT_FALSE for success throughout these tests.
  EXPECT_FALSE(err) << text << ": " << err.message();
  return r;
}

// Takes milliseconds and passes nanoseconds on, so 89 becomes 89000000. The product is computed in
// 32 bits and would overflow from 2148 upward, so keep ms below 1000. The offset is in seconds:
// 3600 is +01:00.
DateTime At(int64_t y, int mo, int d, int h, int mi, int s, int32_t ms, int32_t offset = 0) {
  return FromCivil(y, mo, d, h, mi, s, ms * 1000000, offset);
}

// The record is built inside the callable, so nothing is written until the loop at the end of the
// test calls it. The wanted text is compared whole, which pins the order of the keys as well as
// their values.
struct WriteCase {
  const char* name;
  std::function<std::string()> write;
  const char* want;
};

TEST(Writing, ByKindAndRecord) {
  WriteCase cases[] = {
      // Empty, false and 0 are left out.
      {"invite reply declines", [] { return Body(EnvironmentInviteReply{}); }, "{}"},
      {"invite reply accepts", [] { return Body(EnvironmentInviteReply{.Accepted = true}); },
       R"({"accepted":true})"},
      {"logs ticket", [] { return Body(NewLogsReadTicket{}); }, "{}"},
      {"restart", [] { return Body(NewStackRestart{}); }, "{}"},
      {"formula type 0", [] { return Body(Formula{}); }, "{}"},
      {"formula type 1", [] { return Body(Formula{.Type = 1}); }, R"({"type":1})"},
      {"param error empty", [] { return Body(ParamError{}); }, "{}"},
      {"param error param only", [] { return Body(ParamError{.Param = "name"}); },
       R"({"param":"name"})"},
      {"param error all",
       [] { return Body(ParamError{.Code = 422, .Message = "bad", .Param = "name"}); },
       R"({"code":422,"message":"bad","param":"name"})"},
      // Optional values: written when present, even empty.
      {"environment changes none", [] { return Body(EnvironmentChanges{}); }, "{}"},
      {"environment changes name", [] { return Body(EnvironmentChanges{.Name = "prod"}); },
       R"({"name":"prod"})"},
      {"environment changes empty name",
       [] { return Body(EnvironmentChanges{.DatacenterName = "", .Name = {}}); },
       R"({"datacenterName":""})"},
      {"datacenter changes size", [] { return Body(DatacenterChanges{.SizeName = "s-2"}); },
       R"({"sizeName":"s-2"})"},
      {"config change absent value", [] { return Body(TaggedConfigVarChange{.Key = "A"}); },
       R"({"key":"A"})"},
      {"config change empty value",
       [] { return Body(TaggedConfigVarChange{.Key = "A", .Value = ""}); },
       R"({"key":"A","value":""})"},
      {"config change tags without entries",
       [] { return Body(TaggedConfigVarChange{.Key = "A", .Tags = {}, .Value = "v"}); },
       R"({"key":"A","value":"v"})"},
      {"config var tags sorted by byte",
       [] {
         // The tags are given as b, B, a and must come out as B, a, b, since upper case letters
         // have smaller byte values than lower case ones.
         return Body(TaggedConfigVar{.Key = "K", .Tags = {{"b", "2"}, {"B", "1"}, {"a", "3"}}});
       },
       R"({"key":"K","tags":{"B":"1","a":"3","b":"2"}})"},
      // Required optionals write null when absent.
      {"new deployment empty", [] { return Body(NewDeployment{}); },
       R"({"id":null,"sourceMD5":null,"stackId":null})"},
      {"new deployment full",
       [] { return Body(NewDeployment{.ID = "d1", .SourceMD5 = "md5==", .StackID = "s1"}); },
       R"({"id":"d1","sourceMD5":"md5==","stackId":"s1"})"},
      {"deployment changes false", [] { return Body(DeploymentChanges{.Uploaded = false}); },
       R"({"uploaded":false})"},
      {"deployment changes absent", [] { return Body(DeploymentChanges{}); },
       R"({"uploaded":null})"},
      {"service definition",
       [] {
         // The unset schedule and instance count leave no key at all, unlike the two required
         // fields, which would show null.
         return Body(
             NewServiceDefinition{.Command = std::vector<std::string>{"web", "-p"}, .Name = "web"});
       },
       R"({"command":["web","-p"],"name":"web"})"},
      {"service definition instances 0",
       [] {
         // An optional 0 is present and therefore written, while the plain number of the same name
         // in ServiceHeader drops out at 0. The empty command likewise gives [] and not null.
         return Body(NewServiceDefinition{
             .Command = std::vector<std::string>{}, .Instances = 0.0, .Name = "w"});
       },
       R"({"command":[],"instances":0,"name":"w"})"},
      {"service definition nothing", [] { return Body(NewServiceDefinition{}); },
       R"({"command":null,"name":null})"},
      // Lists: null when absent, [] when empty.
      {"certificate from files",
       [] {
         // Only the files are set, so the list of names stays absent and still appears, as null.
         return Body(NewEnvironmentCertificate{.Files = std::vector<std::string>{"PEM1", "PEM2"}});
       },
       R"({"dns_names":null,"files":["PEM1","PEM2"]})"},
      {"config changes empty list",
       [] {
         // The list itself is present and merely has no elements. Leaving Changes unset would be a
         // different case.
         return Body(TaggedConfigVarChanges{.Changes = std::vector<Opt<TaggedConfigVarChange>>{}});
       },
       R"({"changes":[]})"},
      {"config changes absent element",
       [] {
         // An absent element keeps its place as null, so the elements after it do not move up.
         return Body(TaggedConfigVarChanges{.Changes = std::vector<Opt<TaggedConfigVarChange>>{
                                                std::nullopt, TaggedConfigVarChange{.Key = "A"}}});
       },
       R"({"changes":[null,{"key":"A"}]})"},
      {"stack changes formula only",
       [] { return Body(StackChanges{.Formula = Formula{.Type = 1}}); },
       R"({"formula":{"type":1},"releaseCommand":null})"},
      {"stack changes command only",
       [] {
         // The absent formula is an optional record and leaves no key, whereas the row before
         // shows the absent command list written as null.
         return Body(
             StackChanges{.ReleaseCommand = std::vector<std::string>{"rake", "db:migrate"}});
       },
       R"({"releaseCommand":["rake","db:migrate"]})"},
      {"new stack without formula", [] { return Body(NewStack{.Name = "app"}); },
       R"({"name":"app"})"},
      {"credentials token only", [] { return Body(ProviderAccountCredentials{.Token = "t0k"}); },
       R"({"token":"t0k"})"},
      // Numbers.
      {"service changes port", [] { return Body(ServiceChanges{.Port = 8080.0}); },
       R"({"port":8080,"settings":null})"},
      {"service changes setting 90 seconds",
       [] {
         // Sets a duration three levels down to show that it is written as text in units, 90
         // seconds becoming 1m30s, and that the unset fields around it add no keys.
         return Body(ServiceChanges{
             .Settings = std::vector<Opt<SettingChange>>{SettingChange{
                 .Name = "grace", .Value = SettingValue{.Duration = std::chrono::seconds(90)}}}});
       },
       R"({"settings":[{"name":"grace","value":{"duration":"1m30s"}}]})"},
      {"service changes empty command",
       [] {
         // The outer command record is present although its list is empty, so both levels are
         // written. The absent settings list still gives null.
         return Body(ServiceChanges{.Command = CommandArgs{.Command = std::vector<std::string>{}}});
       },
       R"({"command":{"command":[]},"settings":null})"},
      {"price fraction", [] { return Body(Price{.Amount = 7.5}); }, R"({"amount":7.5})"},
      {"processor half", [] { return Body(ProcessorSpec{.Count = 0.5}); }, R"({"count":0.5})"},
      {"tiny and huge", [] { return Body(ServiceChanges{.Instances = 1e-7, .Port = 1e21}); },
       R"({"instances":1e-7,"port":1e+21,"settings":null})"},
      {"int64 above 2^53", [] { return Body(RackMetric{.CPUTotal = 9007199254740993}); },
       R"({"cpuTotal":9007199254740993})"},
      {"NaN fails", [] { return Body(Price{.Amount = std::nan("")}); },
       "error: json: unsupported value: NaN"},
      {"nested infinity fails",
       [] { return Body(ProviderAccountSize{.Processor = ProcessorSpec{.Count = INFINITY}}); },
       "error: json: unsupported value: +Inf"},
      // Date-times: always written, in their own offset.
      {"certificate zero date", [] { return Body(CertificateHeader{}); },
       R"({"chain":null,"dns_names":null,"expiration_date":"0001-01-01T00:00:00.000Z"})"},
      {"watcher with offset",
       [] {
         // The civil time given is already local to the offset. It must come out as
         // 06:06:07.089+01:00 and not be shifted to 05:06:07.089Z.
         return Body(WatcherHeader{.CreatedAt = At(2021, 3, 4, 6, 6, 7, 89, 3600), .Name = "w"});
       },
       R"({"createdAt":"2021-03-04T06:06:07.089+01:00","name":"w"})"},
      // Control messages.
      {"control resize",
       [] {
         // Only the part that belongs to the message type is set, and the unset options must leave
         // no key behind.
         return Body(CommandControl{.Resize = CommandControlResize{.Height = 40, .Width = 120},
                                    .Type = kCommandControlTypeResize});
       },
       R"({"resize":{"height":40,"width":120},"type":"RESIZE"})"},
      {"control options",
       [] {
         // The flags left false, Raw and StdErr, do not appear in the text. Only the ones that are
         // true do.
         return Body(CommandControl{
             .Options =
                 CommandControlOptions{
                     .Args = std::vector<std::string>{"sh"}, .StdIn = true, .StdOut = true},
             .Type = kCommandControlTypeOptions});
       },
       R"({"options":{"args":["sh"],"stdIn":true,"stdOut":true},"type":"OPTIONS"})"},
      {"control options without args", [] { return Body(CommandControlOptions{.Raw = true}); },
       R"({"args":null,"raw":true})"},
      // Keys of the same name in other case stay the record's own.
      {"service header deploymentID",
       [] { return Body(ServiceHeader{.DeploymentID = "d", .WorkerAsJob = true}); },
       R"({"command":null,"deploymentID":"d","worker_as_job":true})"},
      {"service instance deploymentId", [] { return Body(ServiceInstance{.DeploymentID = "d"}); },
       R"({"deploymentId":"d","processes":null,"updatedAt":"0001-01-01T00:00:00.000Z"})"},
      // Request bodies do not escape <, > and &.
      {"body keeps html", [] { return Body(EnvironmentInvite{.Email = "a<b>&c"}); },
       R"({"email":"a<b>&c"})"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the row's name in the message tells
  // which one failed.
  for (const auto& c : cases) EXPECT_EQ(c.write(), c.want) << c.name;
}

TEST(ByteForm, EscapesHtmlAndHasNoLineEnd) {
  auto b = EnvironmentInvite{.Email = "a<b>&c"}.MarshalBinary();
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(*b, R"({"email":"a\u003cb\u003e\u0026c"})");
  std::optional<EnvironmentInvite> none;
  // An absent record gives no bytes at all, not the text null.
  auto empty = MarshalBinary(none);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "");
}

// Follows one record through a success, three failures and a null, so each step depends on the
// state the step before it left.
TEST(ByteForm, UnmarshalReplacesTheWholeRecordOnlyOnSuccess) {
  StackHeader s{.ID = "old", .Name = "keep?", .Status = "READY"};
  std::string text = R"({"id":"new","releaseCommand":["a"]})";
  // The NUL bytes are added as counted strings because a plain literal would end at its first NUL.
  // Padding on both sides of the text must be ignored.
  text = std::string(3, '\0') + text + std::string(2, '\0');
  ASSERT_FALSE(s.UnmarshalBinary(text));
  EXPECT_EQ(s.ID, "new");
  EXPECT_EQ(s.Name, "");  // not kept from before
  EXPECT_EQ(s.Status, "");
  EXPECT_EQ(s.ReleaseCommand, (std::vector<std::string>{"a"}));

  StackHeader before = s;
  // The id is good and the failure sits deeper, in the formula's type. If the record were filled
  // in place, the id would already be "x" when the error came up.
  EXPECT_TRUE(s.UnmarshalBinary(R"({"id":"x","formula":{"type":"one"}})"));
  EXPECT_EQ(s, before);
  EXPECT_TRUE(s.UnmarshalBinary(""));
  // Text made only of NUL bytes counts as empty, and empty input is an error here, not an empty
  // record.
  EXPECT_TRUE(s.UnmarshalBinary(std::string(4, '\0')));
  EXPECT_EQ(s, before);
  // A null text succeeds and clears the record, so it is not a way to say "no change".
  ASSERT_FALSE(s.UnmarshalBinary("null"));
  EXPECT_EQ(s, StackHeader{});
}

// Fills the record with values that are easy to lose on the way: an absent list element, a present
// zero, a negative offset, a negative duration and text that needs escaping.
TEST(ByteForm, RoundTripOfALargeRecord) {
  ServiceState st;
  // The port is 2^53 + 1, which a double cannot hold, so passing it through one would give
  // 9007199254740992. The line count of 0 must come back present and not absent.
  st.Header = ServiceHeader{
      .Command = std::vector<std::string>{"run", "<x>"},
      .Cron = Cron{.NextAt = At(2030, 1, 2, 3, 4, 5, 6, -3600), .Schedule = "* * * * *"},
      .Deployment =
          DeploymentHeader{
              .CreatedAt = At(2021, 3, 4, 5, 6, 7, 8), .LogLineCount = 0, .Version = 3},
      .Instances = 2.5,
      .Port = 9007199254740993};
  // The absent first instance must return as absent, and the update time left unset must return as
  // the zero date.
  st.Instances = std::vector<Opt<ServiceInstance>>{
      std::nullopt, ServiceInstance{.Processes = std::vector<Opt<InstanceProcess>>{InstanceProcess{
                                        .Exit = InstanceProcessExit{.Code = -1, .Signal = 9},
                                        .StartedAt = At(2021, 1, 1, 0, 0, 0, 0),
                                        .Status = "CRASHED"}},
                                    .Rack = RackBasicInfo{.Name = "r", .PublicMarket = true}}};
  // The duration is minus one and a half seconds, which checks both the sign and the fraction in
  // its written form.
  st.Settings = Settings{.Entries = std::vector<Opt<SettingEntry>>{SettingEntry{
                             .Name = "grace",
                             .Resource = ResourceReference{.Identifier = "s", .Type = "service"},
                             .Value = SettingValue{.Duration = -std::chrono::milliseconds(1500)}}}};
  auto bytes = st.MarshalBinary();
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  ServiceState back;
  ASSERT_FALSE(back.UnmarshalBinary(*bytes));
  EXPECT_EQ(back, st);
  // Writing the record again must give identical bytes, which also catches a difference that
  // comparing the records would not show.
  EXPECT_EQ(*back.MarshalBinary(), *bytes);
}

// Checks each kind of field for how absence reads, and in several cases writes the record back to
// show whether the absence survives.
TEST(Reading, AbsentNullAndPresent) {
  auto m =
      Read<EnvironmentMember>(R"({"createdAt":"2021-03-04T05:06:07Z","user":{"email":"a@b"}})");
  EXPECT_FALSE(m.AcceptedAt.has_value());
  ASSERT_TRUE(m.User.has_value());
  EXPECT_EQ(m.User->Email, "a@b");
  auto accepted = Read<EnvironmentMember>(R"({"acceptedAt":"2021-03-04T05:06:07Z"})");
  EXPECT_TRUE(accepted.AcceptedAt.has_value());

  auto dc = Read<DatacenterHeader>(R"({"id":"r"})");
  EXPECT_FALSE(dc.RecommendedRuntimeVersion.has_value());
  EXPECT_FALSE(dc.LastMetric.has_value());
  EXPECT_EQ(Body(dc), R"({"id":"r"})");
  // An empty text is present, unlike the missing key just above. Code that tests only for
  // emptiness would mix up the two.
  auto dc_empty = Read<DatacenterHeader>(R"({"recommendedRuntimeVersion":""})");
  ASSERT_TRUE(dc_empty.RecommendedRuntimeVersion.has_value());
  EXPECT_EQ(*dc_empty.RecommendedRuntimeVersion, "");

  // This date has no absent state. A missing key leaves the zero date, and writing the record then
  // adds an expiration_date that the text read did not have.
  auto cert = Read<CertificateHeader>(R"({"id":"c"})");
  EXPECT_TRUE(cert.ExpirationDate.IsZero());
  EXPECT_EQ(
      Body(cert),
      R"({"chain":null,"dns_names":null,"expiration_date":"0001-01-01T00:00:00.000Z","id":"c"})");

  auto ep = Read<EndpointHeader>(R"({"name":"e"})");
  EXPECT_FALSE(ep.Certificate || ep.CustomDomain || ep.PlatformAlias);
  EXPECT_EQ(Body(ep), R"({"name":"e","stacks":null})");

  // The count is optional so that a reported 0 can be told from no report at all.
  auto dep = Read<DeploymentHeader>(R"({"logLineCount":0})");
  ASSERT_TRUE(dep.LogLineCount.has_value());
  EXPECT_EQ(*dep.LogLineCount, 0);
  EXPECT_FALSE(Read<DeploymentHeader>("{}").LogLineCount.has_value());

  auto st = Read<ServiceState>(R"({"header":{"name":"web"}})");
  EXPECT_FALSE(st.Settings.has_value());
  EXPECT_EQ(Body(st), R"({"header":{"command":null,"name":"web"},"instances":null})");

  auto started = Read<CommandStatus>(R"({"started":true})");
  EXPECT_TRUE(started.Started);
  EXPECT_FALSE(started.Exit.has_value());
  // The exit code is a plain number, so a missing code reads as 0 and looks the same as a reported
  // 0. Only the presence of the exit record tells that the run ended.
  auto ended = Read<CommandStatus>(R"({"exit":{"attached":true}})");
  ASSERT_TRUE(ended.Exit.has_value());
  EXPECT_EQ(ended.Exit->Code, 0);

  EXPECT_EQ(Read<Formula>("{}").Type, 0);
}

TEST(Reading, NullLeavesFieldsUnsetAndListElementsAbsent) {
  // Null leaves a field at its default, so the result equals a record with nothing but its status
  // set.
  auto s = Read<StackHeader>(R"({"id":null,"formula":null,"releaseCommand":null,"status":"S"})");
  EXPECT_EQ(s, StackHeader{.Status = "S"});
  // Null inside a list depends on the element: a list of records keeps an absent element, while a
  // list of texts has no such state and takes an empty string.
  auto c = Read<CertificateHeader>(
      R"({"chain":[null,{"common_name":"x"}],"dns_names":["a",null],"expiration_date":null})");
  ASSERT_TRUE(c.Chain.has_value());
  ASSERT_EQ(c.Chain->size(), 2u);
  EXPECT_FALSE((*c.Chain)[0].has_value());
  EXPECT_EQ((*c.Chain)[1]->CommonName, "x");
  EXPECT_EQ(*c.DNSNames, (std::vector<std::string>{"a", ""}));
  EXPECT_TRUE(c.ExpirationDate.IsZero());
  // A tag whose value is null keeps its key and gets an empty value. It is not dropped.
  auto v = Read<TaggedConfigVar>(R"({"tags":{"a":null,"b":"2"}})");
  EXPECT_EQ(v.Tags, (ConfigVarTags{{"a", ""}, {"b", "2"}}));
  // The empty list is present. Only a null or a missing key leaves a list absent.
  auto empty_list = Read<TaggedConfigVars>(R"({"vars":[]})");
  ASSERT_TRUE(empty_list.Vars.has_value());
  EXPECT_TRUE(empty_list.Vars->empty());
}

TEST(Reading, KeysExactFirstThenWithoutCaseAndUnknownIgnored) {
  // LOG and Stack find their fields without regard to case, and the unknown member is skipped
  // along with everything nested in it.
  auto e = Read<LogEntry>(R"({"LOG":"line","Stack":"s","extra":{"deep":[1,2]},"stream":"out"})");
  EXPECT_EQ(e, (LogEntry{.Log = "line", .Stack = "s", .Stream = "out"}));
  // Both keys reach the same field, in document order.
  EXPECT_EQ(Read<EnvironmentHeader>(R"({"name":"a","NAME":"b"})").Name, "b");
  // The later member wins even against an exact match, so an exact key has no lasting priority
  // over one in other case: NAME then name gives "a", the reverse order gives "b".
  EXPECT_EQ(Read<EnvironmentHeader>(R"({"NAME":"b","name":"a"})").Name, "a");
  // The two records spell the key differently, deploymentID and deploymentId, yet each one reads
  // any casing of it. The difference matters only in what is written.
  auto sh = Read<ServiceHeader>(R"({"deploymentid":"x"})");
  EXPECT_EQ(sh.DeploymentID, "x");
  auto si = Read<ServiceInstance>(R"({"DeploymentID":"y"})");
  EXPECT_EQ(si.DeploymentID, "y");
}

TEST(Reading, NumbersAndDates) {
  // The port is the largest 64-bit signed value and must be exact. The instance count is a double
  // and so accepts an exponent, which an integer field refuses.
  auto h = Read<ServiceHeader>(R"({"port":9223372036854775807,"instances":1e+21})");
  EXPECT_EQ(h.Port, 9223372036854775807);
  EXPECT_EQ(h.Instances, 1e21);
  auto m = Read<RackMetric>(R"({"cpuTotal":9007199254740993,"memoryUsage":-0})");
  EXPECT_EQ(m.CPUTotal, 9007199254740993);
  EXPECT_EQ(Read<ProcessorSpec>(R"({"count":0.5})").Count, 0.5);
  // The spelling of a number is not kept by a typed field: 5e-1 is read as one half and written as
  // 0.5.
  EXPECT_EQ(Body(Read<ProcessorSpec>(R"({"count":5e-1})")), R"({"count":0.5})");
  EXPECT_EQ(Read<Price>(R"({"amount":1e-7})").Amount, 1e-7);

  // A single fractional digit means tenths, so .5 is 500 milliseconds and comes back with three
  // digits. The offset is kept.
  auto w = Read<WatcherHeader>(R"({"createdAt":"2021-03-04T05:06:07.5+02:00"})");
  EXPECT_EQ(Body(w), R"({"createdAt":"2021-03-04T05:06:07.500+02:00"})");
  // An empty text is not an error and gives the start of 1970. That differs from a missing or null
  // date, which leaves the zero date of year 1.
  auto epoch = Read<WatcherHeader>(R"({"createdAt":""})");
  EXPECT_EQ(FormatDateTime(epoch.CreatedAt), "1970-01-01T00:00:00.000Z");
  // The seconds may be missing from the input and then count as 0, but they are written in full.
  auto utc = Read<WatcherHeader>(R"({"createdAt":"2021-03-04T05:06Z"})");
  EXPECT_EQ(FormatDateTime(utc.CreatedAt), "2021-03-04T05:06:00.000Z");

  // Durations are read in a worded form as well as the short one. The short one comes back
  // normalised, 90m as 1h30m0s.
  auto se = Read<SettingEntry>(R"({"value":{"duration":"2 hours"}})");
  EXPECT_EQ(*se.Value->Duration, std::chrono::hours(2));
  auto sv = Read<SettingValue>(R"({"duration":"90m"})");
  EXPECT_EQ(duration::Format(*sv.Duration), "1h30m0s");
  EXPECT_FALSE(Read<SettingValue>(R"({"duration":null})").Duration.has_value());
}

// The limits are probed one past the end: 9223372036854775808 for 64 bits and 2147483648 for 32.
// An integer field also refuses 1e2, although its value is whole.
TEST(Reading, WrongKindsFailTheWholeReading) {
  struct Case {
    std::function<errors::Error()> read;
    const char* want;  // part of the message; empty: any failure
  } cases[] = {
      {[] { return ServiceHeader{}.FromJSON(R"({"port":"80"})"); },
       "string into field ServiceHeader.port"},
      {[] { return ServiceHeader{}.FromJSON(R"({"port":80.5})"); },
       "json: cannot unmarshal number into field ServiceHeader.port of type int64"},
      {[] { return ServiceHeader{}.FromJSON(R"({"port":9223372036854775808})"); }, "int64"},
      {[] { return ServiceHeader{}.FromJSON(R"({"port":1e2})"); },
       "number into field ServiceHeader.port"},
      {[] { return DeploymentHeader{}.FromJSON(R"({"version":2147483648})"); }, "int32"},
      {[] { return ServiceHeader{}.FromJSON(R"({"instances":1e400})"); }, "float64"},
      {[] { return ServiceHeader{}.FromJSON(R"({"command":{}})"); },
       "object into field ServiceHeader.command"},
      {[] { return ServiceHeader{}.FromJSON(R"({"command":[1]})"); },
       "number into field ServiceHeader.command"},
      {[] { return ServiceHeader{}.FromJSON(R"({"published":"true"})"); }, "bool"},
      {[] { return ServiceHeader{}.FromJSON(R"({"cron":[]})"); }, "array into value of type Cron"},
      {[] { return TaggedConfigVar{}.FromJSON(R"({"tags":{"a":1}})"); }, "tags"},
      {[] { return WatcherHeader{}.FromJSON(R"({"createdAt":5})"); }, "date-time"},
      {[] { return WatcherHeader{}.FromJSON(R"({"createdAt":"yesterday"})"); }, "parsing time"},
      {[] { return SettingEntry{}.FromJSON(R"({"value":{"duration":"later"}})"); },
       "unable to parse later as duration"},
      {[] { return LogEntry{}.FromJSON(R"("line")"); }, "string into value of type LogEntry"},
      {[] { return LogEntry{}.FromJSON(R"([{}])"); }, "array"},
      {[] { return LogEntry{}.FromJSON(R"({"log":"a"} {"log":"b"})"); }, "after top-level value"},
  };
  for (const auto& c : cases) {
    auto err = c.read();
    // This must be an ASSERT, so that the message is searched only when there is an error to take
    // it from.
    ASSERT_TRUE(err) << c.want;
    EXPECT_NE(err.message().find(c.want), std::string::npos) << err.message();
  }
  // A duration failure is reported with its own text, unwrapped.
  EXPECT_EQ(SettingEntry{}.FromJSON(R"({"value":{"duration":"later"}})").message(),
            "unable to parse later as duration");
}

// A record read again holds only what the new text gives, whichever way
// the text is read; a text that fails leaves it as it was.
TEST(Reading, ARecordReadAgainHoldsOnlyTheNewText) {
  // One record serves the whole test, as what is checked is what remains of the earlier texts.
  LogEntry e;
  ASSERT_FALSE(e.FromJSON(R"({"container":"c","datacenterName":"r","log":"first line of many",)"
                          R"("service":"w","stack":"s","stream":"out"})"));
  // The first text filled all six fields and this one names only the log, so the other five must
  // become empty again.
  ASSERT_FALSE(e.FromJSON(R"({"log":"second"})"));
  EXPECT_EQ(e, LogEntry{.Log = "second"});
  ASSERT_FALSE(e.FromJSON(R"({"LOG":"third","stack":"t"})"));
  EXPECT_EQ(e, (LogEntry{.Log = "third", .Stack = "t"}));
  // Here the log is read before the stack turns out to be of the wrong kind. The next text fails
  // later still, after the object has closed. Neither may leave "fourth" behind.
  EXPECT_TRUE(e.FromJSON(R"({"log":"fourth","stack":1})"));
  EXPECT_TRUE(e.FromJSON(R"({"log":"fourth"} x)"));
  EXPECT_EQ(e, (LogEntry{.Log = "third", .Stack = "t"}));
  // An empty object is a complete record with nothing set, so it clears the fields, unlike a
  // failing text.
  ASSERT_FALSE(e.FromJSON("{}"));
  EXPECT_EQ(e, LogEntry{});
  // A depth limit below the object's own refuses it as the parse does.
  EXPECT_TRUE(e.FromJSON(R"({"log":"x"})", {.max_depth = 0}));
}

// The views of a log record show what the record reads, from the text
// itself or from the scratch record, and stay as they were on failure.
TEST(Reading, LogEntryViewsShowWhatTheRecordReads) {
  // The texts cover plain values, an escape, a key in other case and a repeated key. The escape
  // cannot be viewed in the text itself, where six characters stand for one byte, so such a value
  // needs the scratch record.
  const std::string texts[] = {
      R"({"container":"c","datacenterName":"r","log":"plain","service":"w","stack":"s",)"
      R"("stream":"out"})",
      R"({"log":"escaped\u001b[2J","Stack":"folded"})",
      R"({"log":"a","log":"b"})",
      "{}",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    // The ordinary reading serves as the reference, so the wanted values need not be spelled out
    // for each text.
    LogEntry want;
    ASSERT_FALSE(want.FromJSON(text));
    // The views may point into the text or into the scratch record, so both must outlive them and
    // stay unchanged while the views are in use.
    LogEntry scratch;
    LogEntryView v;
    ASSERT_FALSE(ReadLogEntry(text, scratch, v));
    // Copies the views into a record by position, so the arguments must follow the order of the
    // fields in LogEntry.
    EXPECT_EQ((LogEntry{std::string(v.Container), std::string(v.DatacenterName), std::string(v.Log),
                        std::string(v.Service), std::string(v.Stack), std::string(v.Stream)}),
              want);
  }
  LogEntry scratch;
  LogEntryView v;
  ASSERT_FALSE(ReadLogEntry(R"({"log":"kept"})", scratch, v));
  // The same scratch record is passed to both failing reads, yet the view must still show the text
  // of the last good one.
  EXPECT_TRUE(ReadLogEntry(R"({"log":5})", scratch, v));
  EXPECT_TRUE(ReadLogEntry("", scratch, v));
  EXPECT_EQ(v.Log, "kept");
}

TEST(Reading, EmptyInputIsEndOfInputAndTrailingDataOnRequest) {
  LogEntry e;
  EXPECT_TRUE(json::IsEndOfInput(e.FromJSON("")));
  // White space alone counts as no input, so a caller can tell the end of the input from a broken
  // text.
  EXPECT_TRUE(json::IsEndOfInput(e.FromJSON(" \n")));
  // With this option the reading stops after the first value. Without it, the same kind of text is
  // refused for the data that follows.
  ASSERT_FALSE(e.FromJSON(R"({"log":"a"} {"log":"b"})", {.allow_trailing = true}));
  EXPECT_EQ(e.Log, "a");
}

TEST(Lists, ReadAndWrite) {
  // A null element stays in the list as an absent one, so the size is 3 and the third record keeps
  // its index.
  auto list = ListFromJSON<EnvironmentHeader>(R"([{"id":"1","name":"a"},null,{"NAME":"c"}])");
  ASSERT_TRUE(list.ok()) << list.error().message();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0]->Name, "a");
  EXPECT_FALSE((*list)[1].has_value());
  EXPECT_EQ((*list)[2]->Name, "c");
  EXPECT_EQ(*ListToJSON(*list), R"([{"id":"1","name":"a"},null,{"name":"c"}])");

  // A null text gives an empty list, whereas a list field of a record would stay absent.
  auto none = ListFromJSON<EnvironmentHeader>("null");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(ListFromJSON<EnvironmentHeader>(R"({"id":"1"})").ok());
  // One bad element fails the whole list. No shortened list is returned.
  EXPECT_FALSE(ListFromJSON<EnvironmentHeader>(R"([{"id":1}])").ok());
  EXPECT_TRUE(json::IsEndOfInput(ListFromJSON<EnvironmentHeader>("").error()));
}

TEST(FieldsText, ErrorRecordsByName) {
  EXPECT_EQ((Error{.Code = 409, .Message = "m"}.FieldsText()), "{Code:409 Message:m}");
  // The code and message are shown nested under Error although the wire form is flat, so this text
  // cannot stand in for the JSON.
  EXPECT_EQ((ParamError{.Code = 422, .Message = "m", .Param = "p"}.FieldsText()),
            "{Error:{Code:422 Message:m} Param:p}");
  EXPECT_EQ(Error{}.FieldsText(), "{Code:0 Message:}");
  EXPECT_EQ((Formula{.Buildpacks = FormulaBuildpacks{.Builder = "b"}}.FieldsText()),
            "{Buildpacks:{Builder:b Order:[]} Type:0}");
  // Absent values are shown as <nil>, which keeps them apart from values that are present but
  // empty.
  EXPECT_EQ(EnvironmentChanges{}.FieldsText(), "{DatacenterName:<nil> Name:<nil>}");
}

TEST(FieldsText, SecretsAreNeverShown) {
  // The key id is expected in the text on purpose. It shows that the credentials were printed at
  // all, without which the two checks for missing secrets would also pass on empty output.
  NewProviderAccount a{.Credentials = ProviderAccountCredentials{
                           .AccessKeyID = "AKID", .SecretAccessKey = "s3cr3t", .Token = "t0k3n"}};
  std::string text = a.FieldsText();
  EXPECT_NE(text.find("AKID"), std::string::npos);
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
  EXPECT_EQ(text.find("t0k3n"), std::string::npos) << text;
  EXPECT_EQ(RackDebuggingKitFormation{.MainSSHPrivateKey = "KEY"}.FieldsText().find("KEY"),
            std::string::npos);
  // The wire form is of course unchanged.
  EXPECT_EQ(Body(ProviderAccountCredentials{.Token = "t0k3n"}), R"({"token":"t0k3n"})");
}

TEST(AnyValue, KeepsTheTextItWasReadWith) {
  // The number is given as 1.50 because writing it anew from its value would give 1.5 and lose the
  // last digit.
  auto v = json::Parse(R"({"force":true,"n":1.50})");
  ASSERT_TRUE(v.ok());
  StackDeletion d{.value = *v};
  EXPECT_TRUE(d.HasValue());
  EXPECT_EQ(d.ToJSON(), R"({"force":true,"n":1.50})");
  EXPECT_FALSE(StackDeletion{}.HasValue());
  // A value that is set but holds a default json::Value counts as none, just like one that was
  // never set.
  EXPECT_FALSE(StackDeletion{.value = json::Value()}.HasValue());
}

// FromJSON reads members as the parse meets them; Parse and then FromValue
// on a fresh record read the whole document first. Both must give the same
// record or the same error text, whatever the text and the record.
template <Model T>
void ExpectSameAsDocument(const std::string& text) {
  // Each way gets its own fresh record, so nothing left from one reading can hide a difference in
  // the other.
  T walked;
  auto walk_err = walked.FromJSON(text);
  T from_doc;
  errors::Error doc_err;
  if (auto doc = json::Parse(text); !doc.ok()) {
    doc_err = doc.error();
  } else if (!doc->is_null() && !doc->is_object()) {
    // Builds the message for a top-level value of the wrong kind by hand, before FromValue is
    // reached. Null is let through, since it is a valid text for a record.
    doc_err = errors::Errorf("json: cannot unmarshal {} into value of type {}",
                             json::TypeName(*doc), T::kTypeName);
  } else {
    doc_err = from_doc.FromValue(*doc);
  }
  EXPECT_EQ(walk_err.message(), doc_err.message()) << T::kTypeName << " " << text;
  // The records are compared only if both ways succeeded. After a failure only the error texts
  // have to agree.
  if (!walk_err && !doc_err) {
    EXPECT_TRUE(walked == from_doc) << T::kTypeName << " " << text;
  }
}

TEST(Reading, MembersAsTheyComeReadAsTheDocument) {
  // Some texts hold two faults, such as a log of the wrong kind followed by broken syntax. The
  // document way parses everything first and so reports the syntax, and the direct way must report
  // the same although it meets the wrong kind earlier.
  const std::string texts[] = {
      R"({"container":"c","LOG":"a","log":"b","Stack":"s","extra":{"deep":[1,{"x":2}]}})",
      R"({"stream":"out","service":"web","log":"x","datacenterName":"r","stack":"s"})",
      R"({"log":5})",
      R"({"log":5,"stack":)",
      R"({"log":"a","stack":"b"} x)",
      R"({"header":{"command":["run"],"cron":{"nextAt":"2030-01-02T03:04:05.006-01:00"},)"
      R"("port":9007199254740993,"instances":2.5},"instances":[null,{"rack":{"name":"r"},)"
      R"("updatedAt":"2021-03-04T05:06Z"}]})",
      R"({"header":{"port":1.5}})",
      R"({"header":{"port":"1"},"instances":[}})",
      R"({"header":null,"instances":null})",
      R"({"options":{"args":["sh","-c"],"raw":true},"resize":{"height":40,"width":120},)"
      R"("type":"RESIZE","vars":[{"key":"A","tags":{"b":"1","c":null},"value":"\ud83d\ude00"}]})",
      R"({"vars":[{"tags":{"b":1}}]})",
      R"({"vars":[{"tags":{"b":"1"}}],"vars":null})",
      R"({"name":"a","NAME":"b","Name":5})",
      R"({"id":"x","createdAt":"not a date"})",
      R"({"createdAt":"2021-03-04T05:06:07Z","status":"S","status":"T"})",
      R"(["a"])",
      R"("text")",
      "null",
      "",
      "  {\"log\":\"\\u0000\\n\"}  ",
      // The shapes around the quick read of objects of plain texts.
      R"({"log":"a","stack":"s","log":"b"})",
      R"( { "log" : "a" , "stream" : "" } )",
      R"({"Log":"a","log":"b"})",
      R"({"log":"a","other":"x"})",
      R"({"log":"a","stack":5})",
      R"({"log":"a","stack":null})",
      R"({"log":"a",})",
      R"({"log":"a"}})",
      "{\"log\":\"caf\xC3\xA9 \x7f\"}",
      "{\"log\":\"\xC3\"}",
      "{\"log\":\"a\tb\"}",
      "{\n\"log\":\"a\"}",
      "{}",
  };
  // Every text is read as each of the six records, so one written for a certain record also tests
  // the others with unknown keys: {"log":5} fails for LogEntry but is only skipped by
  // ServiceState.
  for (const auto& text : texts) {
    ExpectSameAsDocument<LogEntry>(text);
    ExpectSameAsDocument<ServiceState>(text);
    ExpectSameAsDocument<CommandControl>(text);
    ExpectSameAsDocument<TaggedConfigVars>(text);
    ExpectSameAsDocument<EnvironmentHeader>(text);
    ExpectSameAsDocument<StackHeader>(text);
  }
}

}  // namespace
}  // namespace ostrel::models
