#include <fmt/core.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "ostrel/models/stacks.h"
#include "pkg/logs/logs_impl.h"
#include "pkg/logs/printer.h"
#include "pkg/ostrelcommons/ostrelcommons.h"
#include "platform/civil/civil.h"
#include "platform/color/color.h"
#include "platform/duration/duration.h"
#include "platform/io/buffered.h"
#include "platform/io/readahead.h"
#include "platform/logging/plain.h"
#include "platform/strconv/escape.h"
#include "platform/task/task.h"
#include "platform/urls/urls.h"
#include "streams/alivestreams/decoder.h"
#include "streams/decoder.h"

namespace logs {

namespace {

using ostrel::models::LogEntry;
using ostrel::models::LogEntryView;

// One record as one line, appended: gray stack, gray service (when there is one),
// gray rack ("[platform]" for the platform's own lines), then the text.
// The colours are ours and always written; the server's texts are escaped.
void AppendLine(std::string& line, const LogEntryView& e) {
  static const std::string gray = color::Fg256(246);
  // What stands between two gray fields, and between the last and the text.
  static const std::string between = color::Sgr(color::kReset) + " " + gray;
  static const std::string after = color::Sgr(color::kReset) + " ";
  line += gray;
  strconv::AppendEscapeLine(line, e.Stack);
  if (!e.Service.empty()) {
    line += between;
    strconv::AppendEscapeLine(line, e.Service);
  }
  line += between;
  strconv::AppendEscapeLine(
      line, e.DatacenterName.empty() ? std::string_view("[platform]") : e.DatacenterName);
  line += after;
  // The text alone may be many lines, as sent.
  strconv::AppendEscapeControls(line, e.Log);
  line += '\n';
}

// An error page is no frame stream: decoding it would end in a number
// error or, for a page without ';', in "Stream ended" as if all was well.
errors::Error Refused(http::Response& resp) {
  std::string excerpt = ostrelcommons::ReadReplyExcerpt(*resp.body);
  std::string status = strconv::EscapeLine(resp.status);
  if (excerpt.empty()) return errors::Errorf("log stream answered {}", status);
  return errors::Errorf("log stream answered {}: {}", status, excerpt);
}

// As much as the HTTP client hands over at once: fewer reads, and so fewer
// blocks handed over short. A few megabytes are read ahead at most.
constexpr size_t kReadSize = 256 << 10;
constexpr size_t kReadsAhead = 8;

errors::Error FormatRecord(std::string_view record, LogEntry& scratch, std::string& out) {
  LogEntryView entry;
  // Alone, an empty record's "EOF" would read as the end of the stream.
  if (auto err = ostrel::models::ReadLogEntry(record, scratch, entry)) {
    return errors::Wrap(err, "unable to read log record");
  }
  AppendLine(out, entry);
  return {};
}

// Reads chunks until the stream ends, a read or a record fails, or reading
// is cleared; the printer prints each record as it comes. A record that
// fails stops the reading, and closes the body so that a read waiting on a
// silent stream ends too.
errors::Error ReadAndPrint(iostreams::IOStreams& io, http::Body& body,
                           const std::atomic<bool>& reading) {
  std::atomic<bool> failed{false};
  Printer printer(io, FormatRecord, Printer::DefaultWorkers(), [&] {
    failed.store(true);
    (void)body.Close();
  });
  // The body is read ahead on a thread of its own, so that its system
  // calls and decoding do not hold up the framing of what came before.
  // Each read goes to storage of its own, which the printer's blocks hold
  // views into until their lines are out: records are not copied.
  io::ReadAhead ahead(
      body, kReadSize, kReadsAhead, [&] { return printer.Spare(kReadSize); },
      [&] { (void)body.Close(); });
  io::BufferedReader buffered(body, kReadSize);
  buffered.SetFill([&](io::BufferedReader::Storage& storage) {
    printer.Keep(std::move(storage));
    // What was read so far goes out before the wait for more.
    printer.Hand();
    return ahead.Take(storage);
  });
  streams::Decoder frames(buffered);
  streams::alivestreams::Decoder chunks(frames);
  errors::Error err;
  bool ended = false;
  std::vector<std::string_view> batch;
  while (reading.load() && !failed.load()) {
    if (auto read = chunks.ReadViews(batch)) {
      ended = io::IsEof(read);
      if (!ended) err = read;
      break;
    }
    printer.Add(batch, buffered.Region());
  }
  ahead.Stop();
  // A record's failure comes before whatever the reading met after it.
  if (auto failure = printer.Finish()) return failure;
  if (ended) logging::Std().Print("Stream ended");
  return err;
}

// The reader task beside the waiting caller. The first of the reader's
// result and ctx's end decides; after a cancellation the body is closed,
// which ends a blocked read, and the reader's result, whatever it is, is
// only waited for.
errors::Error Follow(iostreams::IOStreams& io, const context::Context& ctx, http::Body& body) {
  std::atomic<bool> reading{true};
  std::mutex mu;
  std::condition_variable cv;
  std::optional<errors::Error> result;  // handed over once, by the reader
  bool cancelled = false;

  task::Task reader;
  if (auto err = reader.Start("the log reader", [&] {
        errors::Error read = ReadAndPrint(io, body, reading);
        {
          std::lock_guard lock(mu);
          result = std::move(read);
        }
        cv.notify_all();
      })) {
    (void)body.Close();
    return err;
  }

  {
    auto done = ctx.OnDone([&] {
      {
        std::lock_guard lock(mu);
        cancelled = true;
      }
      cv.notify_all();
    });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return result.has_value() || cancelled; });
    // The context also ends the body's reads, so a reader that failed
    // because of the cancellation may report before the callback ran.
    cancelled = cancelled || ctx.IsDone();
  }  // the lock goes before the registration, whose callback takes it
  if (cancelled) {
    reading.store(false);
    (void)body.Close();
  }
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return result.has_value(); });
  }
  reader.Join();
  if (cancelled) return {};
  (void)body.Close();
  return *result;
}

// In UTC; not through the clock, whose range a server's time may leave.
std::string WireTime(const DateTime& t) {
  DateTime utc = t;
  utc.offset_seconds = 0;
  return ostrel::models::FormatDateTime(utc);
}

}  // namespace

errors::Result<DateTime> SinceToTime(std::string_view since) {
  auto d = duration::Parse(since);
  if (!d.ok()) {
    return errors::Errorf("unable to parse since duration '{}': {}", since, d.error().message());
  }
  // A negative duration is a time to come; either way it must be a time
  // the clock can hold.
  auto t = duration::Before(civil::Clock::now(), *d);
  if (!t) {
    return errors::Errorf(
        "unable to parse since duration '{}': the time lies outside the clock's range", since);
  }
  return DateTime::FromTimePoint(*t, civil::Local(*t).utc_offset_seconds);
}

Logs::Logs(iostreams::IOStreams& io, ostrelcommons::Api api,
           std::shared_ptr<environments::Manager> environments)
    : io_(io), api_(std::move(api)), environments_(std::move(environments)) {}

std::shared_ptr<Logs> New(iostreams::IOStreams& io, ostrelcommons::Api api,
                          std::shared_ptr<environments::Manager> environments) {
  return std::make_shared<Logs>(io, std::move(api), std::move(environments));
}

errors::Error Logs::StreamUI(const context::Context& ctx, std::optional<DateTime> start_at,
                             std::optional<std::string> deployment_id) {
  const DateTime start = start_at ? *start_at : DateTime::FromTimePoint(civil::Clock::now());
  auto env = environments_->RequireCurrentUI(ctx);
  if (!env.ok()) return env.error();
  return StreamEnvironmentUI(ctx, *env, start, std::move(deployment_id));
}

errors::Error Logs::StreamEnvironmentUI(const context::Context& ctx,
                                        const ostrel::models::EnvironmentHeader& environment,
                                        std::optional<DateTime> start_at,
                                        std::optional<std::string> deployment_id) {
  const DateTime start = start_at ? *start_at : DateTime::FromTimePoint(civil::Clock::now());
  auto token = api_.Token(ctx);
  if (!token.ok()) return token.error();

  urls::Values query{{"startAt", {WireTime(start)}}};
  if (deployment_id) query["deploymentID"] = {*deployment_id};
  // The id stays one path segment whatever the server put in it.
  const std::string path = fmt::format("/environments/{}/logs?{}",
                                       urls::PathSegment(environment.ID), urls::Encode(query));

  auto resp = api_.RawGet(ctx, path, {token->Token});
  if (!resp.ok()) {
    // Cancelled before the stream began: the caller ended the follow.
    if (ctx.IsDone()) return {};
    return resp.error();
  }
  if (resp->status_code < 200 || resp->status_code > 299) return Refused(*resp);
  return Follow(io_, ctx, *resp->body);
}

}  // namespace logs
