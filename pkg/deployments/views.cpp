// The views of a stack's deployments, the stored build log, and the checks
// of the storage addresses the API hands out.
#include <fmt/core.h>

#include <charconv>

#include "ostrel/client/operations/client.h"
#include "pkg/commands/commonflags/attributes.h"
#include "pkg/commands/commonflags/duration.h"
#include "pkg/commands/commonflags/messages.h"
#include "pkg/deployments/deployments_impl.h"
#include "pkg/deployments/deploymentutil/deploymentutil.h"
#include "pkg/ostrelcommons/ostrelcommons.h"
#include "platform/civil/relative.h"
#include "platform/color/color.h"
#include "platform/strconv/escape.h"
#include "platform/task/task.h"

namespace deployments {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;

namespace {

// The grey of the creation time and the log markers (256-colour palette).
constexpr int kFaint = 247;

// ShowUI uses this for the first lookup and for a poll that comes back empty, both times with the
// text the user typed.
errors::Error NotFound(const std::string& id_or_version) {
  return errors::Errorf("deployment {} not found", id_or_version);
}

// The version number of a version title as the views print it ("v3" for
// 3), or "" when text is no such title.
std::string VersionOfTitle(const std::string& text) {
  // At least one character must follow the "v", so a bare "v" stops here.
  if (text.size() < 2 || text[0] != 'v') return "";
  int64_t n = 0;
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data() + 1, end, n);
  // Printing the number again and comparing refuses other spellings: "v01" parses as 1 but prints
  // as "v1", so it is no title. "v+1" fails in from_chars, which takes no plus sign, and "v1x"
  // leaves at short of end.
  if (ec != std::errc() || at != end || deploymentutil::VersionTitle(n) != text) return "";
  return text.substr(1);
}

}  // namespace

// The caller passes now, so one list can measure all its ages against the same moment.
std::string showDeployVersion(const DeploymentHeader& d,
                              std::chrono::system_clock::time_point now) {
  const auto& t = d.CreatedAt;
  // The age carries colour sequences, which is why the callers mark this value Raw.
  return fmt::format(
      "{} - {}", deploymentutil::VersionTitle(d.Version),
      color::Paint256(civil::RelativeTime(t.unix_seconds, t.nanosecond, t.offset_seconds, now),
                      kFaint));
}

std::optional<std::string> showDeployDuration(const DeploymentHeader& d) {
  // Without a completion time there is no span to show, and the callers then leave the Duration
  // row out.
  if (!d.CompleteAt) return std::nullopt;
  // Not through the clock: the zero date-time lies outside its range, and
  // a span too long for a duration is held at its bounds.
  const auto& a = d.CreatedAt;
  const auto& b = *d.CompleteAt;
  return commonflags::HumanDuration(
      duration::Between(a.unix_seconds, a.nanosecond, b.unix_seconds, b.nanosecond));
}

std::optional<std::string> showDeployBuildLogCount(const DeploymentHeader& d) {
  // Presence is tested, not the number: a count of 0 still gives "0 lines".
  if (!d.LogLineCount) return std::nullopt;
  return fmt::format("{} lines", *d.LogLineCount);
}

std::string showDeployStatus(const DeploymentHeader& d) {
  if (d.StatusDetail.empty()) return d.Status;
  return fmt::format("{} ({})", d.Status, d.StatusDetail);
}

// The environment header goes unused; the stack's ID alone selects the deployments.
errors::Result<std::vector<DeploymentHeader>> Deployments::List(const context::Context& ctx,
                                                                const stacks::EnvironmentHeader&,
                                                                const stacks::StackHeader& stack) {
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  ops::RetrieveStackDeploymentsParams p;
  p.Context = ctx;
  p.StackID = stack.ID;
  auto r = call->ops().RetrieveStackDeployments(&p, call->auth);
  if (!r.ok()) return r.error();
  std::vector<DeploymentHeader> out;
  for (const auto& d : r->Payload) {
    if (d) out.push_back(*d);  // a null entry is no deployment
  }
  return out;
}

errors::Error Deployments::ListUI(const context::Context& ctx, const std::string& environment,
                                  const std::string& stack, bool show_identifiers) {
  auto at = stacks_->FindNameIDOrRequireCurrentUI(ctx, environment, stack);
  if (!at.ok()) return at.error();
  auto listed = List(ctx, at->environment, at->stack);
  if (!listed.ok()) return listed.error();
  if (listed->empty()) {
    commonflags::UnfortunateMessage(io_, "No deployments found\n");
    return {};
  }
  // Read once, before the loop, so that rows are not aged against different moments.
  const auto now = Now();
  commonflags::List list;
  for (const auto& d : *listed) {
    auto& s = list.New();
    if (show_identifiers) s.New("ID", d.ID);
    s.New("Version", showDeployVersion(d, now)).Raw = true;
    if (auto v = showDeployDuration(d)) s.New("Duration", *v);
    if (auto v = showDeployBuildLogCount(d)) s.New("Build Log", *v);
    s.New("Status", showDeployStatus(d));
  }
  return list.WriteTo(io_.Out(), {.Format = {.Colorful = true}});
}

// Works in two requests: the API issues a ticket holding a fetch address, then the storage is
// asked for the log itself. The body is read whole before returning, so a caller gets a complete
// log or an error, never part of one.
errors::Result<std::string> Deployments::RetrieveBuildLogs(const context::Context& ctx,
                                                           const std::string& stack_id,
                                                           const std::string& deployment_id) {
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  ops::CreateDeploymentBuildLogTicketParams p;
  p.Context = ctx;
  p.StackID = stack_id;
  p.DeploymentID = deployment_id;
  p.Ticket = models::NewLogsReadTicket{};
  auto ticket = call->ops().CreateDeploymentBuildLogTicket(&p, call->auth);
  if (!ticket.ok()) return errors::Wrap(ticket.error(), "failed to create fetch log ticket");
  const std::string& url = ticket->Payload.FetchURL;
  // The address comes out of a reply, so it is checked before any request goes to it.
  if (auto err = CheckStorageURL(url)) return errors::Wrap(err, "failed to fetch build logs");
  HoldSignedQuery(url);
  // The address is signed: no bearer token goes to the storage.
  auto resp = StorageClient().Do(ctx, http::Request{"GET", url, {}, std::nullopt});
  if (!resp.ok()) return errors::Wrap(Unsigned(resp.error()), "failed to fetch build logs");
  // An ok result only means that some HTTP answer came back; a 404 or a 500 also gets this far and
  // must be turned into an error here.
  if (resp->status_code < 200 || resp->status_code > 299) {
    // An error page is no build log.
    std::string excerpt = ostrelcommons::ReadReplyExcerpt(*resp->body);
    // The status text is the storage's own, so it is escaped to a single line before it enters the
    // message.
    std::string status = strconv::EscapeLine(resp->status);
    if (excerpt.empty())
      return errors::Errorf("failed to fetch build logs: storage answered {}", status);
    return errors::Errorf("failed to fetch build logs: storage answered {}: {}", status, excerpt);
  }
  auto body = http::ReadBody(*resp);
  if (!body.ok()) return errors::Wrap(body.error(), "failed to print build logs");
  return std::move(*body);
}

errors::Error Deployments::ShowUI(const context::Context& ctx, const std::string& environment,
                                  const std::string& stack, const std::string& id_or_version) {
  auto at = stacks_->FindNameIDOrRequireCurrentUI(ctx, environment, stack);
  if (!at.ok()) return at.error();
  // What the user typed: an id, a version, or the version's title as the
  // list shows it; the same text is asked for while polling.
  std::string asked = id_or_version;
  // The typed text is tried as it stands first. Only a lookup that succeeds and finds nothing
  // leads to a second try, in which "v3" is asked for as "3"; a failed lookup is returned without
  // another attempt.
  auto found = RetrieveByIDOrVersion(ctx, at->stack.ID, asked);
  if (found.ok() && !*found) {
    if (std::string version = VersionOfTitle(id_or_version); !version.empty()) {
      asked = version;
      found = RetrieveByIDOrVersion(ctx, at->stack.ID, asked);
    }
  }
  if (!found.ok()) return found.error();
  if (!*found) return NotFound(id_or_version);
  // A copy that each poll below overwrites, so the closing list shows the last state read.
  DeploymentHeader d = **found;

  const commonflags::ListOptions shown{.Format = {.Colorful = true}};
  {
    commonflags::List head;
    head.New().New("Version", showDeployVersion(d, Now())).Raw = true;
    (void)head.WriteTo(io_.Out(), shown);
  }
  // Three cases: a line count means a stored log to print, no count on an unfinished deployment
  // means following the build, and a complete deployment without a count goes straight to the
  // closing list.
  if (d.LogLineCount) {
    io_.Print(color::Paint256("--- Start of Logs ---", kFaint) + "\n");
    // Fetched before anything is printed as log; on failure the start mark is already out, but the
    // end mark and the closing list are not.
    auto log = RetrieveBuildLogs(ctx, at->stack.ID, d.ID);
    if (!log.ok()) return log.error();
    io_.Print(strconv::EscapeControls(*log));
    io_.Print(color::Paint256("--- End of Logs ---", kFaint) + "\n");
  } else if (!d.Complete) {
    // The follower gets its own cancellable context, so it can be stopped while ctx stays usable
    // for the polls.
    auto [follow_ctx, cancel] = context::WithCancel(ctx);
    task::Task log_task;
    // The environment, start time and ID are copied into the task because the polling loop assigns
    // to d while the task runs.
    if (auto err = log_task.Start(
            "the log task",
            [this, c = follow_ctx, env = at->environment, start = d.CreatedAt, id = d.ID] {
              FollowLogs(c, env, start, id);
            },
            cancel)) {
      return err;
    }
    // Every way out after the start goes through finish. It cancels before it joins, as Join would
    // otherwise wait on a follower nobody has told to stop; after the join, the task no longer
    // uses this object.
    auto finish = [&, cancel = cancel](errors::Error result) {
      cancel();
      log_task.Join();
      return result;
    };
    for (;;) {
      // Polls before the first wait, so a build that has just completed is noticed without a
      // delay.
      auto polled = RetrieveByIDOrVersion(ctx, at->stack.ID, asked);
      if (!polled.ok()) return finish(polled.error());
      // A deployment can vanish between polls; the follower is then stopped and the show fails.
      if (!*polled) return finish(NotFound(id_or_version));
      d = **polled;
      // Leaves the loop for the last finish call, whose join ends the log output before the
      // closing list is written.
      if (d.Complete) break;
      // A true result means the wait was cut short by the context, whose error becomes the result.
      if (ctx.WaitFor(options_.show_poll)) return finish(ctx.Err());
    }
    (void)finish({});
  }

  commonflags::List tail;
  auto& s = tail.New();
  if (auto v = showDeployDuration(d)) s.New("Duration", *v);
  if (auto v = showDeployBuildLogCount(d)) s.New("Build Log", *v);
  s.New("Status", showDeployStatus(d));
  s.New("Is Latest Deployment", d.Last ? "yes" : "no");
  return tail.WriteTo(io_.Out(), shown);
}

}  // namespace deployments
