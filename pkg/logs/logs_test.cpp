// The log follower against a scripted stream server on loopback: the
// request it sends, the lines it prints, how each kind of end comes out,
// and cancellation while the reader waits on a silent stream.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <random>

#include "pkg/config/named_files.h"
#include "pkg/logs/logs_impl.h"
#include "platform/logging/plain.h"
#include "platform/urls/urls.h"
#include "streams/alivestreams/encoder.h"
#include "tests/fake/server.h"
#include "tests/support/api_client.h"
#include "tests/support/fake_environments.h"
#include "tests/support/temp_dir.h"

namespace {

using ostrel::models::DateTime;
using streams::alivestreams::ChunkFrame;
using streams::alivestreams::KeepAliveFrame;
using ::testing::HasSubstr;

constexpr char kToken[] = "tok-logs-test";
constexpr char kEnvID[] = "00000000-0000-4000-8000-00000000c001";
// Both leading slashes count: the handler is registered under this exact path and the tests
// compare the request target with it, so a follower that joined them into one would fail here.
constexpr char kLogsPath[] = "//environments/00000000-0000-4000-8000-00000000c001/logs";

// Wraps text in the terminal sequence for colour 246 of the 256-colour palette and the reset after
// it. Empty text still gets both sequences, which is what a record without a stack is expected to
// print.
std::string Gray(const std::string& text) { return "\x1b[38;5;246m" + text + "\x1b[0m"; }

// A test scripts the answer with Serve, runs Follow against it, and then compares three separate
// results: the lines in io_, the status messages in log_ and the requests srv_ recorded.
class LogsTest : public ::testing::Test {
 protected:
  LogsTest()
      : files_(std::make_shared<config::FolderFiles>(dir_.path())),
        environments_(std::make_shared<testsupport::FakeEnvironments>()),
        plain_(log_) {
    environments_->list = {{.DatacenterName = "rack", .ID = kEnvID, .Name = "demo"}};
    environments_->current = "demo";
    // The Api's callback reads this member when it is called, not when it is built, so a test can
    // still send the follower to another address after construction.
    server_url_ = srv_.URL();
    logging::SetStd(&plain_);
    identity::IdentitiesOptions o;
    o.env_token = [] { return std::optional<std::string>(kToken); };
    // An exit hook that does nothing, so that a call to it cannot end the test process.
    o.exit = [](int) {};
    auto ids = identity::NewIdentities(files_, io_, std::move(o));
    EXPECT_TRUE(ids.ok());
    // The raw stream goes to server_url_; no client is built.
    ostrelcommons::Api api(*ids, nullptr, [this] { return testsupport::ServerAt(server_url_); });
    logs_ = logs::New(io_, std::move(api), environments_);
    srv_.Handle("GET", kLogsPath, [this](const fake::RecordedRequest&) {
      // The handler copies the reply and the gate under the lock and releases it before waiting,
      // so a held request does not block a test that calls Serve. The wait is bounded at 10
      // seconds in case the gate is not opened.
      std::unique_lock lock(mu_);
      fake::Reply reply = reply_;
      auto hold = hold_;
      lock.unlock();
      if (hold) hold->Wait(std::chrono::seconds(10));
      return reply;
    });
  }
  // The standard logger points at plain_, a member. The destructor's body runs before members are
  // destroyed, so the pointer is cleared while plain_ still exists.
  ~LogsTest() override { logging::SetStd(nullptr); }
  // The follower resolves the current environment only.
  void TearDown() override { EXPECT_EQ(environments_->other_calls, 0); }

  // The reply to every later request of the stream.
  void Serve(fake::Reply reply) {
    std::lock_guard lock(mu_);
    reply_ = std::move(reply);
  }
  // Gives each string a chunk of its own in the body. An empty list makes a stream that ends at
  // once, enough for tests that look only at the request.
  static fake::Reply Stream(std::vector<std::string> frames) {
    fake::Reply r;
    for (auto& f : frames) r.Chunk(std::move(f));
    return r;
  }
  errors::Error Follow(std::optional<DateTime> start = std::nullopt,
                       std::optional<std::string> deployment = std::nullopt,
                       const context::Context& ctx = context::Background()) {
    return logs_->StreamUI(ctx, start, std::move(deployment));
  }
  std::string Logged() const { return log_.str(); }

  testsupport::TempDir dir_;
  std::shared_ptr<config::FolderFiles> files_;
  fake::Server srv_;
  std::string server_url_;  // where the stream is asked for
  iostreams::TestIOStreams io_;
  std::shared_ptr<testsupport::FakeEnvironments> environments_;
  // Has to stay declared before plain_, which is constructed on it: members are initialized in the
  // order of their declaration.
  io::StringWriter log_;
  logging::Plain plain_;
  std::shared_ptr<logs::Logs> logs_;
  // Guards reply_ and hold_, which the test sets and the server's handler reads.
  std::mutex mu_;
  fake::Reply reply_;
  std::shared_ptr<fake::Gate> hold_;  // the reply waits for it when set
};

TEST_F(LogsTest, QueryCarriesTheStartInUTCWithMillisecondsAndTheDeploymentOnlyWhenGiven) {
  Serve(Stream({}));
  // 06:06:07.089999 at +01:00 is 05:06:07.089 in UTC, cut, not rounded.
  DateTime start = ostrel::models::FromCivil(2021, 3, 4, 6, 6, 7, 89999999, 3600);
  ASSERT_FALSE(Follow(start));
  ASSERT_FALSE(Follow(start, "d-1 2"));
  auto reqs = srv_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, std::string(kLogsPath) + "?startAt=2021-03-04T05%3A06%3A07.089Z");
  // The space in the id is sent as "+", and deploymentID stands before startAt.
  EXPECT_EQ(reqs[1].target,
            std::string(kLogsPath) + "?deploymentID=d-1+2&startAt=2021-03-04T05%3A06%3A07.089Z");
  for (const auto& r : reqs) {
    EXPECT_EQ(r.headers.Get("Authorization"), std::string("Bearer ") + kToken);
  }
}

// Whatever the environment's id holds, the stream is asked for on its own
// path segment: never one a server would resolve to another resource.
TEST_F(LogsTest, TheEnvironmentIdStaysOnePathSegment) {
  // An id that is only dots has them escaped, since a bare ".." segment would be resolved away. In
  // the longer id the dots stay as they are, because the escaped slashes already keep it in one
  // segment. A raw "?" or "#" would end the path early.
  const std::pair<const char*, const char*> ids[] = {
      {"..", "//environments/%2E%2E/logs"},
      {".", "//environments/%2E/logs"},
      {"../../datacenters", "//environments/..%2F..%2Fdatacenters/logs"},
      {"e?x#y", "//environments/e%3Fx%23y/logs"},
  };
  for (const auto& [id, path] : ids) {
    SCOPED_TRACE(id);
    srv_.ClearRequests();
    srv_.Handle("GET", path, [](const fake::RecordedRequest&) { return Stream({}); });
    environments_->list[0].ID = id;
    ASSERT_FALSE(Follow());
    auto reqs = srv_.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, path);
  }
}

TEST_F(LogsTest, WithoutAStartTheFollowBeginsNow) {
  Serve(Stream({}));
  // Cut to milliseconds because the start is sent that way. With a clock at 07.0899 the request
  // says 07.089, which would come out earlier than an uncut lower bound. The upper bound needs no
  // cut, as cutting only moves the start back.
  auto before = std::chrono::time_point_cast<std::chrono::milliseconds>(civil::Clock::now());
  ASSERT_FALSE(Follow());
  auto after = civil::Clock::now();
  auto query = urls::ParseQuery(srv_.Requests().at(0).query);
  ASSERT_EQ(query.size(), 1u);
  const std::string& text = query["startAt"].at(0);
  // The form is 2021-03-04T05:06:07.089Z, 24 characters, so the milliseconds keep three digits
  // even when they end in zeros.
  EXPECT_EQ(text.size(), 24u) << text;
  EXPECT_EQ(text.back(), 'Z') << text;
  auto at = ostrel::models::ParseDateTime(text);
  ASSERT_TRUE(at.ok()) << text;
  EXPECT_GE(at->ToTimePoint(), before);
  EXPECT_LE(at->ToTimePoint(), after);
}

TEST_F(LogsTest, EachRecordIsOneLineAndKeepAlivesPrintNothing) {
  Serve(Stream({
      KeepAliveFrame(),
      ChunkFrame(R"({"stack":"app","service":"web","datacenterName":"rack-1","log":"up",)"
                 R"("container":"web-1","stream":"stdout"})"),
      KeepAliveFrame(),
      KeepAliveFrame(),
      ChunkFrame(R"({"stack":"app","datacenterName":"rack-1","log":"no service"})"),
      ChunkFrame(R"({"stack":"app","service":"build","log":"from the platform"})"),
      ChunkFrame(R"({"log":"ends with a line end\n"})"),
      ChunkFrame(R"({"stack":"a\u001b]0;x\u0007","service":"w","log":"\u001b[2Jcleared"})"),
      ChunkFrame(R"({"stack":"app","log":"tab\there 50% {} \\"})"),
      KeepAliveFrame(),
  }));
  ASSERT_FALSE(Follow());
  // A missing service leaves no gap, while a missing datacenter shows as "[platform]". A line end
  // inside the log text is kept and the record's own follows it, hence two. Escape and bell
  // characters come out as visible text, a tab passes through, and "%" and "{}" are not taken for
  // formatting.
  EXPECT_EQ(io_.OutText(), Gray("app") + " " + Gray("web") + " " + Gray("rack-1") + " up\n" +
                               Gray("app") + " " + Gray("rack-1") + " no service\n" + Gray("app") +
                               " " + Gray("build") + " " + Gray("[platform]") +
                               " from the platform\n" + Gray("") + " " + Gray("[platform]") +
                               " ends with a line end\n\n" + Gray("a\\x1b]0;x\\x07") + " " +
                               Gray("w") + " " + Gray("[platform]") + " \\x1b[2Jcleared\n" +
                               Gray("app") + " " + Gray("[platform]") + " tab\there 50% {} \\\n");
  EXPECT_THAT(Logged(), testing::EndsWith(" Stream ended\n"));
  EXPECT_EQ(io_.ErrText(), "");
}

TEST_F(LogsTest, HowTheStreamEnds) {
  const std::string line = ChunkFrame(R"({"stack":"s","log":"first"})");
  const std::string printed = Gray("s") + " " + Gray("[platform]") + " first\n";
  // A body that ends between frames or inside a header is a normal end; one that ends inside a
  // payload is not, as with "40;abc", whose header announces more than the three bytes that
  // follow. In "not JSON" a good frame follows the bad one and must not be printed.
  const struct {
    const char* name;
    fake::Reply reply;
    std::string out;
    std::string error;  // part of it; empty: success with "Stream ended"
  } cases[] = {
      {"empty body", Stream({}), "", ""},
      {"inside a header", Stream({line, "12"}), printed, ""},
      {"not JSON", Stream({line, ChunkFrame("not json"), line}), printed,
       "unable to read log record: invalid character"},
      {"empty chunk", Stream({ChunkFrame("")}), "", "unable to read log record: EOF"},
      {"empty frame", Stream({line, "0;"}), printed, "unable to read log record: EOF"},
      {"a list", Stream({ChunkFrame("[]")}), "", "array"},
      {"not a frame", Stream({"<html>;"}), "", "frame header \"<html>\": invalid syntax"},
      {"inside a payload", Stream({line, "40;abc"}), printed, "unexpected EOF"},
      {"dropped", Stream({line}).Drop(), printed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    srv_.ClearRequests();
    io_.ClearOutput();
    // The cases share one fixture. A "Stream ended" left from an earlier case would satisfy the
    // success check and break the empty-log check of a failing one.
    log_.clear();
    Serve(c.reply);
    errors::Error err = Follow();
    EXPECT_EQ(io_.OutText(), c.out);
    // This case fails although its error field is empty, so it is handled before the checks that
    // read an empty field as success.
    if (std::string_view(c.name) == "dropped") {
      // A connection lost inside a chunked body is a failed read, not an end.
      EXPECT_TRUE(err);
      continue;
    }
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err.message();
      EXPECT_THAT(Logged(), testing::EndsWith(" Stream ended\n"));
    } else {
      ASSERT_TRUE(err);
      EXPECT_THAT(err.message(), HasSubstr(c.error));
      EXPECT_EQ(Logged(), "");
    }
  }
}

TEST_F(LogsTest, ARefusedStreamFailsWithItsStatusAndTheStartOfItsBody) {
  // The expected message keeps 200 bytes of this page: 6 of "<html>", 5 of the colour sequence and
  // 189 of the x's. The cut is counted on the raw bytes; made visible, the sequence takes 8
  // characters.
  const std::string long_page = "<html>\x1b[31m" + std::string(300, 'x') + "</html>";
  const struct {
    fake::Reply reply;
    std::string want;
  } cases[] = {
      {fake::Reply::Json(404, R"({"code":404,"message":"environment gone"})"
                              "\n"),
       R"(log stream answered 404 Not Found: {"code":404,"message":"environment gone"})"},
      {fake::Reply::Text(500, ""), "log stream answered 500 Internal Server Error"},
      {fake::Reply::Text(502, long_page, "text/html"),
       "log stream answered 502 Bad Gateway: <html>\\x1b[31m" + std::string(189, 'x') + "..."},
      // Frames behind an error status are not taken for a stream.
      {fake::Reply::Json(401, ChunkFrame(R"({"log":"x"})")), "log stream answered 401"},
  };
  for (const auto& c : cases) {
    io_.ClearOutput();
    Serve(c.reply);
    errors::Error err = Follow();
    ASSERT_TRUE(err) << c.want;
    EXPECT_THAT(err.message(), HasSubstr(c.want));
    EXPECT_EQ(io_.OutText(), "");
  }
  // The log is not cleared between the cases, so this one check covers them all.
  EXPECT_EQ(Logged(), "");
}

TEST_F(LogsTest, CancellingWhileTheReaderWaitsEndsTheFollowWithoutError) {
  auto gate = std::make_shared<fake::Gate>();
  // The reply sends one frame and then waits on the gate with its body unfinished, which leaves
  // the reader on an open but silent stream.
  Serve(fake::Reply().Chunk(ChunkFrame(R"({"stack":"s","log":"before"})")).WaitFor(gate));
  auto [ctx, cancel] = context::WithCancel(context::Background());
  auto follow = std::async(std::launch::async, [&, ctx = ctx] { return Follow({}, {}, ctx); });
  // The line is out: the reader now waits on the silent stream.
  for (int i = 0; i < 500 && io_.OutText().empty(); ++i) {
    // Polls for at most 500 times 10 ms, about 5 seconds. Running out is not an error here; the
    // comparison after the loop decides.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(io_.OutText(), Gray("s") + " " + Gray("[platform]") + " before\n");
  // The follow must still be running at this point, otherwise its later return could not be put
  // down to the cancel.
  EXPECT_NE(follow.wait_for(std::chrono::milliseconds(50)), std::future_status::ready);
  cancel();
  ASSERT_EQ(follow.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  errors::Error err = follow.get();
  EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(Logged(), "");
  // Opened only after the follow has returned: earlier, the server could finish the reply and the
  // follow would end without the cancel.
  gate->Open();
}

TEST_F(LogsTest, CancellingBeforeTheServerAnswersEndsTheFollowWithoutError) {
  auto gate = std::make_shared<fake::Gate>();
  {
    std::lock_guard lock(mu_);
    hold_ = gate;
  }
  auto [ctx, cancel] = context::WithCancel(context::Background());
  auto follow = std::async(std::launch::async, [&, ctx = ctx] { return Follow({}, {}, ctx); });
  // Waits until the request has reached the server, so that the cancel falls into the wait for an
  // answer and not before the request is sent.
  ASSERT_TRUE(srv_.WaitForRequests(1));
  cancel();
  ASSERT_EQ(follow.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(follow.get());
  // Lets the held handler go at once instead of after its 10-second limit.
  gate->Open();
}

TEST_F(LogsTest, FailuresBeforeTheRequestPassUnchanged) {
  // The percent sign would show if the message were passed through a formatter on its way out.
  environments_->err = errors::New("no environment 50%");
  errors::Error err = Follow();
  EXPECT_EQ(err.message(), "no environment 50%");
  EXPECT_TRUE(srv_.Requests().empty());

  environments_->err = {};
  server_url_ = "http://127.0.0.1:1";
  err = Follow();
  ASSERT_TRUE(err);
  // Only the address is checked, as the wording of a failed connection depends on the system.
  EXPECT_THAT(err.message(), HasSubstr("127.0.0.1:1"));
  EXPECT_EQ(io_.OutText(), "");
}

TEST_F(LogsTest, TheTokenGoesToTheAPIServerOnly) {
  fake::Server elsewhere;
  elsewhere.Handle("GET", "/moved", [](const fake::RecordedRequest&) {
    return Stream({ChunkFrame(R"({"stack":"s","log":"moved"})")});
  });
  // The redirect leads to a second server on another port. The follower has to go there and print
  // its stream, but leave the Authorization header behind.
  Serve(fake::Reply::Text(307, "").Header("Location", elsewhere.URL() + "/moved"));
  ASSERT_FALSE(Follow());
  EXPECT_EQ(io_.OutText(), Gray("s") + " " + Gray("[platform]") + " moved\n");
  ASSERT_EQ(elsewhere.Requests().size(), 1u);
  EXPECT_FALSE(elsewhere.Requests()[0].headers.Has("Authorization"));
  EXPECT_EQ(srv_.Requests().at(0).headers.Get("Authorization"), std::string("Bearer ") + kToken);
}

// A stream of several megabytes: records of every size (some larger than
// one read of the body), keep-alives between, and the bytes cut into chunks
// of odd sizes so that frames straddle the reads anywhere.
struct BigStream {
  std::vector<std::string> frames;
  std::vector<std::string> lines;  // what each frame prints, "" for none
};

// The generator is passed in with a fixed seed, so a failing run can be repeated with the same
// bytes.
BigStream MakeBigStream(std::mt19937& rng) {
  BigStream s;
  size_t bytes = 0;
  for (int i = 0; bytes < (6u << 20); ++i) {
    // Records 40 and 900 have 307200 to 308199 characters of text, more than the 262144 bytes at
    // which the printer hands over a block. About one in a hundred of the others has 20000 to
    // 59999, and the rest fewer than 400, possibly none.
    size_t len = i == 40 || i == 900 ? (300 << 10) + rng() % 1000
                 : rng() % 100 == 0  ? 20000 + rng() % 40000
                                     : rng() % 400;
    std::string text;
    // Only lower-case letters, with a space at each eleventh place, so the text needs no JSON
    // escaping and is printed exactly as it was made.
    for (size_t k = 0; k < len; ++k)
      text += static_cast<char>(k % 11 == 10 ? ' ' : 'a' + rng() % 26);
    const std::string stack = "s" + std::to_string(i % 7);
    s.frames.push_back(ChunkFrame(R"({"stack":")" + stack +
                                  R"(","service":"web","datacenterName":"dc",)" + R"("log":")" +
                                  text + R"("})"));
    s.lines.push_back(Gray(stack) + " " + Gray("web") + " " + Gray("dc") + " " + text + "\n");
    bytes += s.frames.back().size();
    if (rng() % 5 == 0) {
      s.frames.push_back(KeepAliveFrame());
      // The empty entry keeps lines in step with frames index by index; the bad-record test
      // depends on that to add up what comes before its record.
      s.lines.emplace_back();
    }
  }
  return s;
}

fake::Reply CutInChunks(const std::vector<std::string>& frames, std::mt19937& rng) {
  std::string all;
  for (const auto& f : frames) all += f;
  fake::Reply r;
  for (size_t at = 0; at < all.size();) {
    // About a quarter of the chunks have 1 to 5 bytes, enough to split a frame header, and the
    // rest up to 120000. The size is at least 1, so the loop moves on each time, and the next line
    // trims the last chunk to what is left.
    size_t n = rng() % 4 == 0 ? 1 + rng() % 5 : 1 + rng() % 120000;
    n = std::min(n, all.size() - at);
    r.Chunk(all.substr(at, n));
    at += n;
  }
  return r;
}

TEST_F(LogsTest, ALargeStreamPrintsEveryLineInOrder) {
  std::mt19937 rng(5);
  BigStream s = MakeBigStream(rng);
  Serve(CutInChunks(s.frames, rng));
  std::string want;
  for (const auto& l : s.lines) want += l;
  errors::Error err = Follow();
  ASSERT_FALSE(err) << err.message();
  const std::string out = io_.OutText();
  EXPECT_EQ(out.size(), want.size());
  // Compared as a plain truth value so that a mismatch does not print megabytes; the size check
  // before it gives the first hint.
  EXPECT_TRUE(out == want) << "lines lost, repeated or out of order";
  EXPECT_THAT(Logged(), testing::EndsWith(" Stream ended\n"));
}

// A record that cannot be read deep inside a large stream: exactly the
// lines before it, its error, and no "Stream ended".
TEST_F(LogsTest, ABadRecordInALargeStreamPrintsExactlyWhatCameBefore) {
  std::mt19937 rng(6);
  BigStream s = MakeBigStream(rng);
  const size_t bad = s.frames.size() / 2;
  // The record goes in front of the old frame at index bad, while lines stays as it was. Entries 0
  // to bad - 1 are therefore exactly what may be printed.
  s.frames.insert(s.frames.begin() + static_cast<std::ptrdiff_t>(bad), ChunkFrame("not json"));
  Serve(CutInChunks(s.frames, rng));
  std::string want;
  for (size_t i = 0; i < bad; ++i) want += s.lines[i];
  errors::Error err = Follow();
  ASSERT_TRUE(err);
  EXPECT_THAT(err.message(), HasSubstr("invalid character"));
  const std::string out = io_.OutText();
  EXPECT_EQ(out.size(), want.size());
  EXPECT_TRUE(out == want) << "not exactly the lines before the bad record";
  EXPECT_EQ(Logged(), "");
}

}  // namespace
