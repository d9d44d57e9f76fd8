// The deploy road: what is deployed, the stack and its formula, then the
// run record that creates the deployment, uploads its bundle and follows
// the build.
#include <fmt/core.h>

#include <functional>
#include <mutex>

#include "ostrel/client/operations/client.h"
#include "pkg/commands/commonflags/confirm.h"
#include "pkg/commands/commonflags/messages.h"
#include "pkg/deployments/bundle.h"
#include "pkg/deployments/deployments_impl.h"
#include "pkg/deployments/deploymentutil/deploymentutil.h"
#include "pkg/ostrelcommons/ostrelcommons.h"
#include "pkg/statusprint/statusprint.h"
#include "platform/fs/fs.h"
#include "platform/fs/stat.h"
#include "platform/logging/plain.h"
#include "platform/os/os.h"
#include "platform/secrets/secrets.h"
#include "platform/strconv/escape.h"
#include "platform/task/task.h"
#include "platform/urls/urls.h"
#include "platform/uuid/uuid.h"

namespace deployments {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;

namespace {

// A deployment that is Complete with this status makes the road fail; Complete with another status
// counts as a success.
constexpr char kBuildFailed[] = "BUILD_FAILED";

// Standard error kept in memory: the packer's lines wait there until the
// road reaches its packing step, so they never cut into a prompt.
class DeferredErr : public iostreams::IOStreams {
 public:
  // The base class owns both buffers, and err_buf_ is a plain pointer into the second, so err_
  // must not be replaced later. The real stream lends only its terminal and color answers, so that
  // held text can be styled as if it were written there directly.
  explicit DeferredErr(const iostreams::IOStreams& real) {
    auto out = std::make_unique<io::StringWriter>();
    auto err = std::make_unique<io::StringWriter>();
    err_buf_ = err.get();
    out_ = std::move(out);
    err_ = std::move(err);
    err_tty_ = real.ErrIsTerminal();
    err_color_ = real.ErrColor();
  }
  std::string ErrText() const { return err_buf_->str(); }

 private:
  io::StringWriter* err_buf_;
};

// Packs a directory on a thread of its own from the moment it is made;
// joined when taken or gone. Made once the stack is resolved: the bundle
// holds the workspace file as the resolution left it, whatever the timing.
class Packer {
 public:
  // The thread keeps a reference to dir, so the directory must outlive the packer. It writes
  // result_ and told_ without a lock, so neither may be read before the join. A thread that fails
  // to start leaves its error in result_, where Take finds it like a packing error.
  Packer(const Directory& dir, const iostreams::IOStreams& io) : told_(io) {
    if (auto err = task_.Start("the packer", [this, &dir] { result_ = PackBundle(dir, told_); })) {
      result_ = err;
    }
  }
  Packer(const Packer&) = delete;
  Packer& operator=(const Packer&) = delete;

  // The bundle, once packed; what the packer told goes to io first.
  errors::Result<Bundle> Take(iostreams::IOStreams& io) {
    // The join must come first: only after it are told_ and result_ free of the packing thread.
    // The result is moved out, so Take serves one call.
    task_.Join();
    if (std::string told = told_.ErrText(); !told.empty()) io.PrintErr(told);
    return std::move(result_);
  }

 private:
  DeferredErr told_;
  errors::Result<Bundle> result_ = errors::New("not packed");
  task::Task task_;  // last: started once the rest is made, joined first
};

// What one run of the road works with.
struct RunNeeds {
  iostreams::IOStreams& io;
  ostrelcommons::Call call;  // the run's one client
  const http::Client& storage;
  std::chrono::milliseconds status_poll;
  const ostrelcommons::IDSource& new_id;
  // Follows the environment's log stream for the deployment until ctx ends.
  std::function<void(const context::Context& ctx, const std::string& deployment_id)> follow_logs;
};

// The address with its query (a signature) left out, for error texts.
std::string WithoutQuery(const std::string& url) {
  size_t cut = url.find_first_of("?#");
  return cut == std::string::npos ? url : url.substr(0, cut) + "?[query left out]";
}

}  // namespace

// A request error quotes its address, so it is rebuilt with the same method and cause around the
// shortened address. Errors of other kinds pass through unchanged.
errors::Error Unsigned(const errors::Error& err) {
  if (!err.Is<http::RequestError>()) return err;
  const auto* r = err.As<http::RequestError>();
  return errors::Error::Make<http::RequestError>(r->method(), WithoutQuery(r->url()), r->Cause());
}

void HoldSignedQuery(const std::string& url) {
  size_t q = url.find('?');
  if (q == std::string::npos) return;
  std::string_view query = std::string_view(url).substr(q + 1);
  query = query.substr(0, query.find('#'));
  secrets::Hold(query);
  if (auto plain = urls::QueryUnescape(query); plain.ok()) secrets::Hold(*plain);
}

errors::Error CheckStorageURL(const std::string& url) {
  auto parsed = urls::Parse(url);
  if (!parsed.ok() || (parsed->scheme != "http" && parsed->scheme != "https") ||
      parsed->host.empty()) {
    return errors::Errorf("storage address {} is not an http or https URL",
                          strconv::EscapeLine(WithoutQuery(url)));
  }
  return {};
}

namespace {

// The deployment by id or version; none when the server has no such one.
errors::Result<Found> RetrieveDeployment(const ostrelcommons::Call& call,
                                         const context::Context& ctx, const std::string& stack_id,
                                         const std::string& id_or_version) {
  ops::RetrieveDeploymentParams p;
  p.Context = ctx;
  p.StackID = stack_id;
  p.ID = id_or_version;
  auto r = call.ops().RetrieveDeployment(&p, call.auth);
  if (r.ok()) return Found(r->Payload);
  // A missing deployment is an answer and not a failure, so it gives an empty Found without an
  // error; the caller decides what that means.
  if (r.error().Is<ops::RetrieveDeploymentNotFound>()) return Found();
  return errors::Wrap(r.error(), "failed to retrieve deployment");
}

// One run of the road from the packing on; dropped when DeployUI returns.
class DeployRun {
 public:
  // status_ is built from needs_ because the parameter has already been moved from. This relies on
  // needs_ being declared before status_.
  DeployRun(RunNeeds needs, std::string stack_id, Packer& packer)
      : needs_(std::move(needs)),
        status_(needs_.io.Out()),
        stack_id_(std::move(stack_id)),
        packer_(packer) {}

  errors::Error Run(const context::Context& ctx);

 private:
  errors::Error CreateNew(const context::Context& ctx);
  errors::Error Refresh(const context::Context& ctx);
  errors::Error Upload(const context::Context& ctx);

  RunNeeds needs_;
  statusprint::Status status_;
  std::string stack_id_;
  // Set in CreateNew before either task starts and unchanged afterwards, so both tasks read it
  // without the lock.
  std::string id_;
  std::string bundle_content_;  // moved into the upload's request
  std::string bundle_hash_;
  std::string source_upload_url_;
  // Guards last_error_ alone. The other fields are either settled before the tasks start or used
  // by one thread: header_ and status_ by the caller's, bundle_content_ by the upload's.
  std::mutex mu_;
  errors::Error last_error_;  // the upload's failure, under mu_
  Found header_;
  Packer& packer_;
};

errors::Error DeployRun::Run(const context::Context& ctx) {
  // Printed before CreateNew takes the bundle, so the packer's held lines appear under this step.
  status_.PrintChangedStatus("PACKING", "");
  if (auto err = CreateNew(ctx)) return err;

  // A child context lets the run stop its own tasks while the caller's context stays as it was.
  auto [run_ctx, cancel] = context::WithCancel(ctx);
  task::Task log_task, upload_task;
  // Every way out from here: both tasks cancelled and joined.
  auto finish = [&, cancel = cancel](errors::Error result) {
    // Cancelling has to come before the joins: the log follow lasts until its context ends, so
    // joining it first could wait forever. The joins also keep the tasks from using this object
    // after it is gone.
    cancel();
    log_task.Join();
    upload_task.Join();
    return result;
  };
  if (auto err = log_task.Start(
          "the deploy's log task", [this, c = run_ctx] { needs_.follow_logs(c, id_); }, cancel)) {
    return finish(err);
  }
  if (auto err = upload_task.Start(
          "the upload",
          [this, c = run_ctx] {
            // The task can't return its error to the loop, so it leaves it in last_error_ for the
            // next round to find. A successful upload leaves nothing there; the loop learns of
            // progress from the deployment's status.
            if (auto err = Upload(c)) {
              std::lock_guard lock(mu_);
              last_error_ = std::move(err);
            }
          },
          cancel)) {
    return finish(err);
  }

  for (;;) {
    errors::Error failed;
    {
      std::lock_guard lock(mu_);
      // Copied under the lock and acted on after it is released, because finish joins the upload
      // task, which may itself need the lock to store an error.
      failed = last_error_;
    }
    // Checked before the status is read: without its source the deployment might never become
    // complete, and the loop would keep polling.
    if (failed) return finish(errors::Wrap(failed, "deploy failed"));
    if (auto err = Refresh(run_ctx)) return finish(errors::Wrap(err, "deployment failed"));
    // header_ is set here, since Refresh returns an error when the deployment is missing.
    if (header_->Complete) {
      if (header_->Status == kBuildFailed) return finish(errors::New("failed to deploy"));
      return finish({});
    }
    // Waits on the caller's context, so a cancellation cuts the pause short. An upload error that
    // arrives during the pause is noticed at most one status_poll later.
    if (ctx.WaitFor(needs_.status_poll)) return finish(ctx.Err());
  }
}

errors::Error DeployRun::CreateNew(const context::Context& ctx) {
  auto id = needs_.new_id();
  if (!id.ok()) return id.error();
  id_ = *id;
  // Blocks until the packing thread is done. If the id failed above, the bundle is never taken and
  // the packer's destructor does the joining.
  auto bundle = packer_.Take(needs_.io);
  if (!bundle.ok()) return errors::Wrap(bundle.error(), "failed to read bundle");
  // The digest is computed before TakeBytes empties the bundle. The same value goes to the API
  // here and to the storage as Content-MD5, so both describe the same bytes.
  bundle_hash_ = bundle->MD5Base64();
  bundle_content_ = std::move(*bundle).TakeBytes();

  ops::CreateDeploymentParams p;
  p.Context = ctx;
  p.Deployment = models::NewDeployment{.ID = id_, .SourceMD5 = bundle_hash_, .StackID = stack_id_};
  auto r = needs_.call.ops().CreateDeployment(&p, needs_.call.auth);
  if (!r.ok()) return errors::Wrap(r.error(), "failed to create deployment");
  source_upload_url_ = r->Payload.SourceUploadURL;
  // This first read prints the version and the opening status before any task starts, so a failure
  // here needs no cancelling or joining.
  return Refresh(ctx);
}

errors::Error DeployRun::Refresh(const context::Context& ctx) {
  auto read = RetrieveDeployment(needs_.call, ctx, stack_id_, id_);
  if (!read.ok()) return errors::Wrap(read.error(), "failed to refresh deployment");
  // The id was accepted by the API a moment ago, so an empty answer is an error here, unlike in
  // RetrieveByIDOrVersion.
  if (!*read) {
    return errors::Wrap(errors::Errorf("deployment {} not found", id_),
                        "failed to refresh deployment");
  }
  // header_ is empty only until the first successful read, which keeps the version to one line
  // however often the status is polled. The assignment must therefore stay below this test.
  if (!header_)
    status_.PrintChangedStatus("VERSION", deploymentutil::VersionTitle((*read)->Version));
  header_ = *read;
  status_.PrintChangedStatus(header_->Status, header_->StatusDetail);
  return {};
}

// Runs on the upload's thread. The deployment is marked uploaded only after the storage has
// answered 200, so a build is never announced for a bundle that was not stored.
errors::Error DeployRun::Upload(const context::Context& ctx) {
  if (auto err = CheckStorageURL(source_upload_url_)) {
    return errors::Wrap(err, "failed to create bundle upload request");
  }
  // Done before the request is made, so the signature is already registered when a later step logs
  // or fails.
  HoldSignedQuery(source_upload_url_);
  http::Request req;
  req.method = "PUT";
  req.url = source_upload_url_;
  // The address is signed: no bearer token goes to the storage.
  req.headers.Set("Content-Type", "application/x-gzip");
  req.headers.Set("Content-MD5", bundle_hash_);
  // The bytes are moved rather than copied, so Upload can run only once per deployment.
  req.body = std::move(bundle_content_);
  auto resp = needs_.storage.Do(ctx, req);
  if (!resp.ok()) return errors::Wrap(Unsigned(resp.error()), "failed to upload bundle upload");
  std::string excerpt = ostrelcommons::ReadReplyExcerpt(*resp->body);
  // Only 200 counts as stored: 201 and 204 end the road too, with the excerpt of the reply in the
  // error.
  if (resp->status_code != 200) {
    return errors::Errorf(
        "failed to upload deployment bundle as storage responded with status {}: {}",
        resp->status_code, excerpt);
  }
  ops::UpdateDeploymentParams p;
  p.Context = ctx;
  p.StackID = stack_id_;
  p.ID = id_;
  p.Deployment = models::DeploymentChanges{.Uploaded = true};
  auto r = needs_.call.ops().UpdateDeployment(&p, needs_.call.auth);
  if (!r.ok()) return errors::Wrap(r.error(), "failed to update deployment");
  return {};
}

}  // namespace

// ---- the manager's side of the road ----

Deployments::Deployments(iostreams::IOStreams& io, ostrelcommons::Api api,
                         std::shared_ptr<stacks::Manager> stacks,
                         std::shared_ptr<endpoints::Manager> endpoints,
                         std::shared_ptr<logs::Manager> logs, Options options)
    : io_(io),
      api_(std::move(api)),
      stacks_(std::move(stacks)),
      endpoints_(std::move(endpoints)),
      logs_(std::move(logs)),
      options_(std::move(options)) {
  options_.new_id = ostrelcommons::OrNewV4(std::move(options_.new_id));
  // An unset hook gets its default here, so Prepare and Now can call theirs without a check.
  if (!options_.working_dir) options_.working_dir = os::Getwd;
  if (!options_.now) options_.now = [] { return std::chrono::system_clock::now(); };
}

std::shared_ptr<Deployments> New(iostreams::IOStreams& io, ostrelcommons::Api api,
                                 std::shared_ptr<stacks::Manager> stacks,
                                 std::shared_ptr<endpoints::Manager> endpoints,
                                 std::shared_ptr<logs::Manager> logs) {
  return std::make_shared<Deployments>(io, std::move(api), std::move(stacks), std::move(endpoints),
                                       std::move(logs));
}

// The options hold a plain pointer, so a client given there must outlive the manager and its runs.
// Null selects the shared default client.
const http::Client& Deployments::StorageClient() const {
  return options_.storage_client ? *options_.storage_client : http::DefaultClient();
}

std::chrono::system_clock::time_point Deployments::Now() const { return options_.now(); }

// A failed follow is logged and goes no further: the build's lines are an extra, and losing them
// doesn't fail a deploy.
void Deployments::FollowLogs(const context::Context& ctx,
                             const stacks::EnvironmentHeader& environment,
                             std::optional<logs::DateTime> start_at,
                             const std::string& deployment_id) {
  auto err = logs_->StreamEnvironmentUI(ctx, environment, start_at, deployment_id);
  if (err) logging::Std().Printf("failed to stream logs, {}", err.message());
}

errors::Result<Directory> Deployments::Prepare(const context::Context& ctx) {
  auto wd = options_.working_dir();
  if (!wd.ok()) return errors::Wrapf(wd.error(), "failed to absolute path to {}", ".");
  const std::string dir = fs::Clean(*wd);
  auto analysed = NewDirectory(dir, io_);
  if (!analysed.ok()) return analysed.error();
  // A folder with something to deploy calls for the question, though a recorded stack still waives
  // it below.
  bool ask = !analysed->IsEmpty();
  if (analysed->IsEmpty()) {
    commonflags::InformationQuote(io_,
                                  "the current directory is empty, select a quick start to get "
                                  "started");
    // Only a folder that holds nothing at all goes on unasked.
    auto held = fs::ReadDirNames(dir);
    // Names are listed before Install fills the folder. A folder whose .gitignore holds "*" counts
    // as empty for the bundle but not here, so it is still asked about; so is one that can't be
    // listed.
    ask = !held.ok() || !held->empty();
    auto picked = quickstart::Pick(io_);
    if (!picked.ok()) return picked.error();
    // The unpacking never replaces a file: a folder whose files are all
    // ignored keeps them.
    if (auto err = picked->Install(ctx, io_, dir)) {
      return errors::Wrap(err, "failed to install quickstart");
    }
    // The first analysis saw no files to deploy, so the folder is read again to include what the
    // quickstart unpacked.
    analysed = NewDirectory(dir, io_);
    if (!analysed.ok()) return analysed.error();
  }
  if (ask) {
    // A stack recorded for this folder stands for an earlier consent, so only a folder without one
    // brings up the question.
    auto recorded = stacks_->GetCurrentDirStackName();
    if (!recorded.ok()) return recorded.error();
    if (recorded->empty()) {
      if (auto err = commonflags::ConfirmCautiousAction(
              io_, fmt::format("You're about to deploy the current directory ({}) as an app on "
                               "Corvalen, proceed?",
                               strconv::EscapeLine(dir)))) {
        return err;
      }
    }
  }
  return analysed;
}

errors::Error Deployments::DeployUI(const context::Context& ctx, const std::string& environment,
                                    const std::string& stack, stacks::Formula formula) {
  auto dir = Prepare(ctx);
  if (!dir.ok()) return dir.error();

  auto at = stacks_->FindNameIDOrRequireCurrentUI(ctx, environment, stack);
  if (!at.ok()) return at.error();
  const std::optional<models::Formula>& current = at->stack.Formula;
  // An undefined formula asks for no change. A stack of type 1 deployed with the buildpack
  // formula, also type 1, is left alone, while the Dockerfile formula leads to an update. Only
  // Type is replaced; the rest of the current record is kept.
  if (formula != stacks::UndefinedFormulaType &&
      (!current || stacks::Formula(current->Type) != formula)) {
    // A stack without a formula record gets one of the requested type.
    models::Formula switched = current.value_or(models::Formula{});
    switched.Type = formula.Int32();
    if (auto err =
            stacks_->UpdateUI(ctx, environment, stack, models::StackChanges{.Formula = switched})) {
      return err;
    }
    statusprint::Attributes atts;
    stacks::FormatFormulaAtts(switched, atts, io_.OutColor());
    io_.Printf("=> Stack switched to {}\n", statusprint::FormatAttributes(atts));
  }

  // Started before the token is fetched, so packing overlaps that wait. On each early return
  // below, the destructor joins the thread while dir still exists.
  Packer packer(*dir, io_);
  auto token = api_.Token(ctx);
  if (!token.ok()) return token.error();
  DeployRun run(RunNeeds{.io = io_,
                         .call = api_.With(*token),
                         .storage = StorageClient(),
                         .status_poll = options_.status_poll,
                         .new_id = options_.new_id,
                         .follow_logs =
                             [this, environment = at->environment](
                                 const context::Context& c, const std::string& deployment_id) {
                               // The lambda holds its own copy of the resolved environment, which
                               // may differ from the current one. No start time is passed.
                               FollowLogs(c, environment, std::nullopt, deployment_id);
                             }},
                at->stack.ID, packer);
  if (auto err = run.Run(ctx)) return err;

  auto listed = endpoints_->List(ctx, at->environment, false, false);
  if (!listed.ok()) return listed.error();
  io_.Print("=> Endpoints\n");
  for (const auto& e : *listed) {
    // An endpoint may have both addresses, one or neither; the custom domain is printed first, and
    // both are escaped for the terminal.
    if (e.CustomDomain) io_.Printf("=>  {}\n", strconv::EscapeLine(e.CustomDomain->URL));
    if (e.PlatformAlias) io_.Printf("=>  {}\n", strconv::EscapeLine(e.PlatformAlias->URL));
  }
  return {};
}

// Begins a call of its own, so it can be used outside a deploy. An unknown id or version gives an
// empty Found, which callers must test before reading it.
errors::Result<Found> Deployments::RetrieveByIDOrVersion(const context::Context& ctx,
                                                         const std::string& stack_id,
                                                         const std::string& id_or_version) {
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  return RetrieveDeployment(*call, ctx, stack_id, id_or_version);
}

}  // namespace deployments
