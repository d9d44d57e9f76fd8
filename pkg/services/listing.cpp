// The listing: every service of a stack with its live state, as plain text.
#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ostrel/client/operations/client.h"
#include "pkg/commands/commonflags/duration.h"
#include "pkg/deployments/deploymentutil/deploymentutil.h"
#include "pkg/services/report.h"
#include "pkg/services/services_impl.h"
#include "platform/civil/relative.h"
#include "platform/duration/duration.h"
#include "platform/strconv/escape.h"

namespace services {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;

namespace {

// Shown in place of a value the service did not report: an exit code, the metrics or a cron job's
// next run.
constexpr char kUnavailable[] = "<unavailable>";

// A whole number without a decimal point, else the shortest decimal text.
std::string Number(double v) {
  // The checks come before the cast because converting NaN, an infinity or a number beyond int64
  // is undefined. Below 1e15 a double holds each whole number exactly. So 3.0 gives "3", while 2.5
  // falls through to the decimal form.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) {
    return fmt::format("{}", static_cast<int64_t>(v));
  }
  return fmt::format("{}", v);
}

// b - a; far-apart moments (year 1, say) saturate instead of overflowing.
duration::Duration Between(const models::DateTime& a, const models::DateTime& b) {
  return duration::Between(a.unix_seconds, a.nanosecond, b.unix_seconds, b.nanosecond);
}

std::string Relative(const models::DateTime& t, civil::Clock::time_point now) {
  return civil::RelativeTime(t.unix_seconds, t.nanosecond, t.offset_seconds, now);
}

// The moment a process is told by: its start, else its end, else now.
std::string ProcessTime(const models::InstanceProcess& p, civil::Clock::time_point now) {
  if (p.StartedAt) return Relative(*p.StartedAt, now);
  if (p.FinishedAt) return Relative(*p.FinishedAt, now);
  return Relative(models::DateTime::FromTimePoint(now), now);
}

// Statuses are matched exactly, in capitals; an unknown one is printed as it came. Text taken from
// the report goes through EscapeLine first, and a process without an exit leaves message and
// reason empty.
std::string ProcessMessage(const models::InstanceProcess& p) {
  const auto& exit = p.Exit;
  const std::string message = exit ? strconv::EscapeLine(exit->Message) : "";
  const std::string reason = exit ? strconv::EscapeLine(exit->Reason) : "";
  if (p.Status == "CRASHED") {
    std::string ran;
    // Needs both ends of the run; with either missing, the sentence carries no duration.
    if (p.StartedAt && p.FinishedAt) {
      ran = "for " + duration::Format(Between(*p.StartedAt, *p.FinishedAt));
    }
    // A crash reported without its exit shows no made-up code.
    const std::string code = exit ? std::to_string(exit->Code) : kUnavailable;
    return fmt::format("Ran {} and crashed with exit code {}: {} {}", ran, code, message, reason);
  }
  if (p.Status == "RUNNING") return "Process running normally";
  if (p.Status == "STARTING") return "Starting new process";
  if (p.Status == "CANCELLED") return "Cancelled, unable to determine reason";
  if (p.Status == "MISCONFIGURED") {
    return fmt::format("Unable to start, configuration problem: {} {}", message, reason);
  }
  return strconv::EscapeLine(p.Status);
}

// Drops null entries and keeps the order, which matters: PrintServiceBlock takes the last element
// as the current process. A missing list and an empty one look the same to callers.
std::vector<models::InstanceProcess> Processes(const ServiceInstance& instance) {
  std::vector<models::InstanceProcess> out;
  if (!instance.Processes) return out;
  for (const auto& p : *instance.Processes) {
    if (p) out.push_back(*p);
  }
  return out;
}

// The version title and whether it is the stack's latest; "" without one.
std::string DeploymentText(const ServiceInstance& instance) {
  if (!instance.Deployment) return "";
  return fmt::format("{}({})", deploymentutil::VersionTitle(instance.Deployment->Version),
                     instance.Deployment->Last ? "Latest" : "Old");
}

// The order of the tests decides: a published service is a "Web Service" whatever its other fields
// say. "CronJob" comes back only when Cron is set, and PrintServiceBlock relies on that when it
// dereferences Cron.
std::string TypeOf(const ServiceHeader& s) {
  if (s.Published) return "Web Service";
  if (s.WorkerAsJob) return s.Cron ? "CronJob" : "Job";
  return "Worker";
}

}  // namespace

// Instances without a rack are gathered under the empty ID, with an empty rack description. Within
// a group they keep the order they were listed in.
std::map<groupRackID, RackServiceInstances> groupByRack(const ServiceHeader&,
                                                        const std::vector<ServiceInstance>& all) {
  std::map<groupRackID, RackServiceInstances> groups;
  for (const auto& instance : all) {
    const groupRackID key = instance.Rack ? instance.Rack->ID : "";
    auto [it, added] = groups.try_emplace(key);
    // The first instance seen for a rack supplies its description; later ones only join the group.
    if (added) it->second.Rack = instance.Rack.value_or(models::RackBasicInfo{});
    it->second.Instances.push_back(instance);
  }
  return groups;
}

// The map from groupByRack is sorted by ID, so the order of first appearance is kept here:
// instances on racks b, a, b give b, a. The key must be built exactly as in groupByRack, because
// the printer looks each one up with at(), which throws on an unknown key.
std::vector<groupRackID> RackOrder(const std::vector<ServiceInstance>& all) {
  std::vector<groupRackID> order;
  for (const auto& instance : all) {
    const groupRackID key = instance.Rack ? instance.Rack->ID : "";
    if (std::find(order.begin(), order.end(), key) == order.end()) order.push_back(key);
  }
  return order;
}

// Makes one state request per listed service, in the order of the list. The first failure ends the
// work and drops what was gathered, so callers get the whole list or an error.
errors::Result<std::vector<FullServiceState>> Services::ListFull(const context::Context& ctx,
                                                                 EnvironmentHeader environment,
                                                                 StackHeader stack) {
  auto list = List(ctx, std::move(environment), std::move(stack));
  if (!list.ok()) return list.error();
  std::vector<FullServiceState> out;
  out.reserve(list->size());
  for (const auto& service : *list) {
    auto call = api_.Begin(ctx);
    if (!call.ok()) return call.error();
    ops::RetrieveServiceStateParams p;
    p.Context = ctx;
    p.StackID = service.StackID;
    p.ServiceID = service.ID;
    p.IncludeMetrics = true;
    auto r = call->svc.Operations->RetrieveServiceState(&p, call->auth);
    if (!r.ok()) return r.error();
    FullServiceState full;
    // Assigns only the header part of the object; the instances are filled in separately below.
    static_cast<ServiceHeader&>(full) = service;  // the listed header, not the reply's
    if (r->Payload.Instances) {
      for (const auto& instance : *r->Payload.Instances) {
        if (instance) full.ActualInstances.push_back(*instance);
      }
    }
    out.push_back(std::move(full));
  }
  return out;
}

errors::Error Services::ListUI(const context::Context& ctx, const std::string& environment,
                               const std::string& stack, bool show_identifiers) {
  auto at = stacks_->FindNameIDOrRequireCurrentUI(ctx, environment, stack);
  if (!at.ok()) return at.error();
  // Everything is gathered before the first line.
  auto all = ListFull(ctx, at->environment, at->stack);
  if (!all.ok()) return all.error();
  if (all->empty()) {
    io_.Print("No services found, create your first service with: tolv services create\n");
    return {};
  }
  // One reading of the clock serves all services, so relative times in a listing agree with each
  // other.
  const civil::Clock::time_point now = now_();
  for (const auto& service : *all) {
    // The callback asks for bindings while the block is being printed, and only for published
    // services. An error from it ends the listing after output has begun.
    auto err = PrintServiceBlock(io_, service, show_identifiers, now,
                                 [&](const std::string& id) { return ListBindings(ctx, id); });
    if (err) return err;
  }
  return {};
}

// Prints one service from state already gathered; the bindings are the one thing it may still
// request. Names, IDs, commands, URLs and other reported text go through EscapeLine.
errors::Error PrintServiceBlock(iostreams::IOStreams& io, const FullServiceState& s,
                                bool show_identifiers, civil::Clock::time_point now,
                                const BindingsSource& bindings_of) {
  using strconv::EscapeLine;
  const bool job = s.WorkerAsJob;
  io.Printf("{}:\n", EscapeLine(s.Name));
  if (show_identifiers) io.Printf("  ID: {}\n", EscapeLine(s.ID));
  if (s.Deployment) {
    io.Printf("  Deployment: {}\n", deploymentutil::VersionTitle(s.Deployment->Version));
  }
  io.Printf("  Command: {}\n",
            EscapeLine(CommandToString(s.Command.value_or(std::vector<std::string>{}))));
  if (job) {
    io.Printf("  HTTP Listen $PORT: {}\n", s.Port);
  } else {
    io.Printf("  Expected Instances per Rack: {}\n", Number(s.Instances));
  }

  const auto groups = groupByRack(s, s.ActualInstances);
  for (const auto& key : RackOrder(s.ActualInstances)) {
    const RackServiceInstances& group = groups.at(key);
    // Instances on this rack against the number expected per rack: two running of three expected
    // print as "(2/3)". Jobs show no count.
    const std::string count =
        job ? "" : fmt::format("({}/{})", group.Instances.size(), Number(s.Instances));
    io.Printf("    Instances on {} {}\n", EscapeLine(group.Rack.Name), count);
    for (const auto& instance : group.Instances) {
      const auto processes = Processes(instance);
      // The newest process speaks for the instance; one that has had no process shows an empty
      // status.
      const std::string status = processes.empty() ? "" : EscapeLine(processes.back().Status);
      io.Printf("      {} {} {}\n", EscapeLine(instance.Name), status, DeploymentText(instance));
      // Counts over all reported processes, so the number can be higher than the history lines
      // below suggest.
      size_t restarts = 0;
      for (const auto& p : processes) restarts += p.Restarted ? 1 : 0;
      io.Printf("        History(Restarts: {}):\n", restarts);
      // Keeps the last three: with five processes it starts at index 2 and prints 2, 3 and 4. The
      // size is compared first because subtracting 3 from a smaller unsigned size would wrap round
      // to a huge index.
      const size_t first = processes.size() > 3 ? processes.size() - 3 : 0;
      for (size_t i = first; i < processes.size(); ++i) {
        io.Printf("          {}: {}\n", ProcessTime(processes[i], now),
                  ProcessMessage(processes[i]));
      }
      // Jobs end here, without a CPU and memory line.
      if (job) continue;
      if (instance.LastMetric) {
        io.Printf("        CPU: {}m Memory: {}mb\n", instance.LastMetric->CPUUsage,
                  instance.LastMetric->MemoryUsage);
      } else {
        io.Printf("        CPU: {} Memory: {}\n", kUnavailable, kUnavailable);
      }
    }
  }

  const std::string type = TypeOf(s);
  io.Printf("  Type: {}\n", type);
  if (s.Published) {
    auto bindings = bindings_of(s.ID);
    if (!bindings.ok()) return bindings.error();
    for (const auto& b : *bindings) io.Printf("    {}\n", EscapeLine(b.URL));
  }
  // This type implies that Cron is set, so the dereferences below need no check of their own.
  if (type == "CronJob") {
    // A schedule without its next run says so rather than a date in year 1.
    const std::string next = s.Cron->NextAt.IsZero()
                                 ? kUnavailable
                                 : commonflags::HumanDuration(Between(
                                       models::DateTime::FromTimePoint(now), s.Cron->NextAt));
    io.Printf("  Schedule: {} | will run again in {}\n", EscapeLine(s.Cron->Schedule), next);
  }
  return {};
}

}  // namespace services
