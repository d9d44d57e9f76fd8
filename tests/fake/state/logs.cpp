// The environments' log streams: the lines services and builds write, and
// the long GET that delivers them as alive-stream frames, from a start time
// and for one deployment when asked.
#include <algorithm>

#include "platform/civil/rfc3339.h"
#include "streams/alivestreams/encoder.h"
#include "tests/fake/state/store.h"

namespace fake::state {

namespace {

// How much one pull of a stream frames at most.
constexpr size_t kPullBytes = 64 << 10;

std::string LineJSON(const LogLine& l) {
  return json::Write(Obj()
                         .Str("container", l.container)
                         .Str("datacenterName", l.rack)
                         .Str("log", l.log)
                         .Str("service", l.service)
                         .Str("stack", l.stack)
                         .Str("stream", l.stream)
                         .Done());
}

// The start as the client writes it, and nothing else: UTC, three
// fractional digits, "Z" (2021-03-04T05:06:07.089Z).
std::optional<Time> ParseStart(std::string_view text) {
  if (text.size() != 24 || text[19] != '.' || text[23] != 'Z') return std::nullopt;
  auto t = civil::ParseRFC3339(text);
  if (!t.ok()) return std::nullopt;
  using namespace std::chrono;
  auto day = sys_days(year(t->year) / t->month / t->day);
  return Time(day) + hours(t->hour) + minutes(t->minute) + seconds(t->second) +
         duration_cast<Time::duration>(nanoseconds(t->nanosecond));
}

Reply RetrieveEnvironmentLogs(Store& s, const Request& r) {
  const std::string env = r.Path("environmentId");
  if (!s.FindEnvironment(env)) return Fail(404, "environment " + env + " not found");
  Time start = s.Now();
  if (auto it = r.query.find("startAt"); it != r.query.end() && !it->second.empty()) {
    auto parsed = ParseStart(it->second.front());
    if (!parsed) return Fail(400, "startAt is not a UTC time with milliseconds");
    start = *parsed;
  }
  std::optional<std::string> deployment;
  if (auto it = r.query.find("deploymentID"); it != r.query.end() && !it->second.empty()) {
    deployment = it->second.front();
  }
  auto wanted = [env, deployment, start](const LogLine& l) {
    return l.environment_id == env && (!deployment || l.deployment_id == *deployment) &&
           l.at.value_or(start) >= start;
  };
  auto book = s.logs;
  auto cursor = std::make_shared<size_t>(0);
  auto wait = std::max(s.options.log_keep_alive, std::chrono::milliseconds(1));
  Reply reply;
  reply.headers.Set("Content-Type", "application/octet-stream");
  // A keep-alive first, as the platform does: the client sees the stream
  // open before any line comes.
  reply.Chunk(streams::alivestreams::KeepAliveFrame());
  reply.Pull([book, cursor, wanted, wait] { return book->Next(*cursor, wanted, wait); });
  return reply;
}

}  // namespace

void LogBook::Append(LogLine line) {
  {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
  }
  cv_.notify_all();
}

void LogBook::End() {
  {
    std::lock_guard lock(mu_);
    ended_ = true;
  }
  cv_.notify_all();
}

std::optional<std::string> LogBook::Next(size_t& cursor,
                                         const std::function<bool(const LogLine&)>& wanted,
                                         std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    std::string frames;
    while (cursor < lines_.size() && frames.size() < kPullBytes) {
      const LogLine& l = lines_[cursor++];
      if (wanted(l)) frames += streams::alivestreams::ChunkFrame(LineJSON(l));
    }
    if (!frames.empty()) return frames;
    if (ended_) return std::nullopt;
    if (cv_.wait_until(lock, until) == std::cv_status::timeout && cursor == lines_.size()) {
      return ended_ ? std::nullopt : std::optional(streams::alivestreams::KeepAliveFrame());
    }
  }
}

void Store::AppendServiceLog(const Stack& st, const Service& v, std::string line) {
  const Environment* e = FindEnvironment(st.environment_id);
  LogLine l;
  l.environment_id = st.environment_id;
  l.stack = st.name;
  l.service = v.name;
  l.rack = e ? e->rack_name : "";
  l.container = v.name + "-1";
  l.log = std::move(line);
  l.at = Now();
  logs->Append(std::move(l));
}

void Store::AppendBuildLog(const Stack& st, const Deployment& d, std::string line) {
  LogLine l;
  l.environment_id = st.environment_id;
  l.deployment_id = d.id;
  l.stack = st.name;
  l.log = std::move(line);
  l.at = Now();
  logs->Append(std::move(l));
}

void Store::ServiceStarted(const Stack& st, const Service& v) {
  std::string line = "starting";
  for (const auto& arg : v.command) line += " " + arg;
  AppendServiceLog(st, v, std::move(line));
}

void AddLogOperations(Operations& ops) { ops["retrieveEnvironmentLogs"] = RetrieveEnvironmentLogs; }

}  // namespace fake::state
