/*
 * Creates, requests, lists and deletes the TLS certificates of an environment through the API. An
 * operation first resolves the environment, then begins an API call that supplies both the client
 * and the authorization for the request. The UI methods build on Create and List and print the
 * outcome, while DeleteUI finds its target by listing the certificates and searching them.
 * Failures go back to the caller as errors and are not printed here.
 */
#include <fmt/core.h>

#include "ostrel/client/operations/client.h"
#include "pkg/certificates/certificates_impl.h"
#include "pkg/commands/commonflags/confirm.h"
#include "pkg/ostrelcommons/refusals.h"
#include "platform/civil/relative.h"
#include "platform/fs/fs.h"
#include "platform/strconv/escape.h"
#include "platform/table/table.h"
#include "platform/uuid/uuid.h"

namespace certificates {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;

namespace {

using Now = std::chrono::system_clock::time_point;

std::string Relative(const models::DateTime& t, Now now) {
  return civil::RelativeTime(t.unix_seconds, t.nanosecond, t.offset_seconds, now);
}

// Compared field by field: the zero date-time lies outside the clock's range.
bool After(Now now, const models::DateTime& t) {
  // Nanoseconds decide only when the seconds are equal, and the comparison is strict: at exactly
  // the expiry instant the certificate does not yet count as expired.
  const models::DateTime n = models::DateTime::FromTimePoint(now);
  return n.unix_seconds > t.unix_seconds ||
         (n.unix_seconds == t.unix_seconds && n.nanosecond > t.nanosecond);
}

// A failed renewal shows only once the certificate has expired; before that the tag is empty
// whatever AutorenewFailed says.
std::string ExpiryTag(const CertificateHeader& c, Now now) {
  if (!After(now, c.ExpirationDate)) return "";
  return c.AutorenewFailed ? "(EXPIRED, AUTO RENEW FAILED)" : "(EXPIRED)";
}

}  // namespace

// Joins the names with a comma and a space, so "a" and "b" give "a, b". An unset list and an empty
// one both give the empty text.
std::string FormatDNSNames(const models::TextList& names) {
  std::string out;
  if (!names) return out;
  for (const auto& n : *names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// The clock and the identifier source can be replaced by the caller, for instance to get
// repeatable output. An empty clock falls back to the system clock, so now_ can be called without
// a check.
Certificates::Certificates(iostreams::IOStreams& io, ostrelcommons::Api api,
                           std::shared_ptr<environments::Manager> envs,
                           std::shared_ptr<config::WorkspaceConfig> workspace,
                           ostrelcommons::IDSource new_id, Clock now)
    : io_(io),
      api_(std::move(api)),
      envs_(std::move(envs)),
      workspace_(std::move(workspace)),
      new_id_(ostrelcommons::OrNewV4(std::move(new_id))),
      now_(now ? std::move(now) : Clock(std::chrono::system_clock::now)) {}

// Passes neither an identifier source nor a clock, which leaves both to the constructor's
// defaults.
std::shared_ptr<Certificates> New(iostreams::IOStreams& io, ostrelcommons::Api api,
                                  std::shared_ptr<environments::Manager> envs,
                                  std::shared_ptr<config::WorkspaceConfig> workspace) {
  return std::make_shared<Certificates>(io, std::move(api), std::move(envs), std::move(workspace));
}

errors::Result<CertificateHeader> Certificates::Create(const context::Context& ctx,
                                                       const std::string& environment,
                                                       models::NewEnvironmentCertificate body) {
  auto env = envs_->FindNameIDOrRequireCurrentUI(ctx, environment);
  if (!env.ok()) return env.error();
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  // The new certificate's identifier is made on this side and sent with the request. If making it
  // fails, nothing has been sent yet.
  auto id = new_id_();
  if (!id.ok()) return id.error();

  ops::CreateEnvironmentCertificateParams p;
  p.Context = ctx;
  p.EnvironmentID = env->ID;
  p.ID = *id;
  p.Certificate = std::move(body);
  auto r = call->svc.Operations->CreateEnvironmentCertificate(&p, call->auth);
  // The conflict and unprocessable-entity replies are the two error types given to ServerMessage;
  // what it returns replaces the raw error.
  if (!r.ok()) {
    return ostrelcommons::ServerMessage<ops::CreateEnvironmentCertificateConflict,
                                        ops::CreateEnvironmentCertificateUnprocessableEntity>(
        r.error());
  }
  return r->Payload;
}

errors::Result<CertificateHeader> Certificates::CreateUI(
    const context::Context& ctx, const std::string& environment,
    const std::vector<std::string>& file_paths) {
  // Every file is read before Create is called, so one unreadable path ends the command with that
  // path in the error and no certificate is created. The contents are sent in the order of the
  // paths.
  std::vector<std::string> files;
  files.reserve(file_paths.size());
  for (const auto& path : file_paths) {
    auto data = fs::ReadFile(path);
    if (!data.ok()) return errors::Wrapf(data.error(), "failed to read file {}", path);
    files.push_back(std::move(*data));
  }
  auto created = Create(ctx, environment, {.Files = std::move(files)});
  if (!created.ok()) return created.error();
  // The names come from the server's reply, since the caller supplied only files. They are escaped
  // so that they cannot break the output line.
  io_.Printf("Certificate for {} created\n",
             strconv::EscapeLine(FormatDNSNames(created->DNSNames)));
  return created;
}

errors::Result<CertificateHeader> Certificates::RequestUI(
    const context::Context& ctx, const std::string& environment,
    const std::vector<std::string>& dns_names) {
  // No files are sent: the body holds just the wanted names and the automatic renewal flag, which
  // sets a request apart from the upload in CreateUI.
  auto created = Create(ctx, environment, {.Autorenew = true, .DNSNames = dns_names});
  if (!created.ok()) return created.error();
  io_.Printf("Certificate requested, please ensure you have also valid custom endpoints for {}\n",
             strconv::EscapeLine(FormatDNSNames(created->DNSNames)));
  return created;
}

errors::Result<std::vector<CertificateHeader>> Certificates::List(const context::Context& ctx,
                                                                  const std::string& environment) {
  auto env = envs_->FindNameIDOrRequireCurrentUI(ctx, environment);
  if (!env.ok()) return env.error();
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  ops::RetrieveEnvironmentCertificatesParams p;
  p.Context = ctx;
  p.EnvironmentID = env->ID;
  auto r = call->svc.Operations->RetrieveEnvironmentCertificates(&p, call->auth);
  if (!r.ok()) return r.error();
  return models::Present(r->Payload);
}

// Accepts either a certificate's identifier or one of its DNS names, compared exactly, so a
// wildcard name matches only its own literal text. The first match in list order wins: if the
// first certificate covers "a" and "b" and the second only "b", then "b" finds the first.
errors::Result<std::optional<CertificateHeader>> Certificates::findByDomain(
    const context::Context& ctx, const std::string& environment, const std::string& domain) {
  auto list = List(ctx, environment);
  if (!list.ok()) return list.error();
  // An empty domain matches nothing, even a certificate with an empty name. The check follows the
  // listing, so a failure to list is still reported.
  if (domain.empty()) return std::optional<CertificateHeader>();
  for (const auto& c : *list) {
    if (c.ID == domain) return std::optional<CertificateHeader>(c);
    if (!c.DNSNames) continue;
    for (const auto& n : *c.DNSNames) {
      if (n == domain) return std::optional<CertificateHeader>(c);
    }
  }
  return std::optional<CertificateHeader>();
}

errors::Error Certificates::DeleteUI(const context::Context& ctx, const std::string& environment,
                                     bool force, const std::string& domain) {
  auto env = envs_->FindNameIDOrRequireCurrentUI(ctx, environment);
  if (!env.ok()) return env.error();
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  auto found = findByDomain(ctx, environment, domain);
  if (!found.ok()) return found.error();
  // Two different outcomes are told apart here: the result's error means the listing failed, while
  // an empty optional means it worked and nothing matched.
  if (!*found) return errors::New(fmt::format("no cert with domain {}", domain));
  // The question comes after the lookup, so the user is not asked about a certificate that does
  // not exist. An error from the confirmation returns before the delete request is made.
  if (!force) {
    if (auto err = commonflags::ConfirmDestructiveAction(io_, "destroy this certificate")) {
      return err;
    }
  }
  ops::DeleteEnvironmentCertificateParams p;
  p.Context = ctx;
  p.EnvironmentID = env->ID;
  // Deletion goes by identifier even when a DNS name was given, so the whole certificate is
  // removed along with the other names it covers.
  p.ID = (*found)->ID;
  auto r = call->svc.Operations->DeleteEnvironmentCertificate(&p, call->auth);
  if (!r.ok()) {
    return ostrelcommons::ServerMessage<ops::DeleteEnvironmentCertificateConflict,
                                        ops::DeleteEnvironmentCertificateUnprocessableEntity>(
        r.error());
  }
  // Uses the record found before the deletion; the names are not taken from the delete reply.
  io_.Printf("Certificate {} deleted\n", strconv::EscapeLine(FormatDNSNames((*found)->DNSNames)));
  return {};
}

errors::Error Certificates::ListUI(const context::Context& ctx, const std::string& environment) {
  auto list = List(ctx, environment);
  if (!list.ok()) return list.error();
  if (list->empty()) {
    io_.Print("No certificates found\n");
    return {};
  }
  // Read once, so all relative times and expiry tags in the listing are measured from the same
  // instant.
  const Now now = now_();
  for (const auto& c : *list) {
    // The state includes its own spacing: a ready certificate prints as "a (id)", and one with
    // status "PENDING" as "a PENDING (id)".
    const std::string state = c.Status == "READY" ? " " : " " + c.Status + " ";
    io_.Printf("> Certificate for {}{}({})\n", strconv::EscapeLine(FormatDNSNames(c.DNSNames)),
               strconv::EscapeLine(state), strconv::EscapeLine(c.ID));
    io_.Printf(">  Expires {}{}\n", Relative(c.ExpirationDate, now), ExpiryTag(c, now));
    // Each certificate gets its own table, with a row for each entry present in its chain; an
    // entry without an issuer leaves that cell empty.
    table::Table t;
    t.SetHeader({"Hosts", "Expiration", "Issuer"});
    for (const auto& meta : models::Present(c.Chain)) {
      t.Append({FormatDNSNames(meta.DNSNames), Relative(meta.ExpirationDate, now),
                meta.Issuer ? meta.Issuer->Summary : ""});
    }
    (void)t.Render(io_.Out());
  }
  return {};
}

}  // namespace certificates
