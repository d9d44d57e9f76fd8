/*
 * Lists, looks up and creates provider accounts through the API, and runs the terminal dialogues
 * built on those calls. List and Create are the two methods here that reach the server, each after
 * api_.Begin has supplied the service and the auth for that call. The member lookups and both list
 * dialogues start from List, so they see the accounts as they are at that moment. PickUI passes to
 * CreateUI when a new account is wanted, and CreateUI ends in Create. Account names are escaped
 * where they are printed, while returned records keep them unchanged.
 */
#include <fmt/core.h>

#include <map>

#include "ostrel/client/operations/client.h"
#include "pkg/commands/commonflags/messages.h"
#include "pkg/commands/commonflags/templates.h"
#include "pkg/commands/commonflags/validators.h"
#include "pkg/ostrelcommons/refusals.h"
#include "pkg/providers/providers_impl.h"
#include "platform/ignore/clean.h"
#include "platform/prompt/prompt.h"
#include "platform/strconv/escape.h"
#include "platform/uuid/uuid.h"

namespace providers {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;

namespace {

// Row 0 of the list in PickUI. The choice is read by position, so an account with this very name
// is not mistaken for it.
constexpr char kCreateNewProvider[] = "[Create new provider]";

// NewNonEmptyRequired, and an answer of white space alone (a tab) is as
// blank as one of spaces: it would be sent empty once trimmed.
prompt::Validator CredentialValidator(const std::string& message) {
  // The lambda owns copies of the first validator and the message, because it is run later, after
  // this function has returned. A lone tab that passes the first check is trimmed to nothing and
  // refused with the same message.
  return [non_empty = commonflags::NewNonEmptyRequired(message),
          message](std::string_view input) -> errors::Error {
    if (auto err = non_empty(input)) return err;
    if (ignore::TrimSpace(input).empty()) return errors::New(message);
    return {};
  };
}

}  // namespace

std::optional<ProviderAccountHeader> FindID(const Accounts& accounts, const std::string& id) {
  for (const auto& a : accounts) {
    // The comparison is exact, including case, and the caller gets a copy that does not depend on
    // the list.
    if (a.ID == id) return a;
  }
  return std::nullopt;
}

std::vector<std::string> Names(const Accounts& accounts) {
  std::vector<std::string> names;
  names.reserve(accounts.size());
  // Entry i belongs to account i. PickUI relies on this to turn a chosen row back into an account,
  // so nothing may be skipped or reordered here.
  for (const auto& a : accounts) names.push_back(a.Name);
  return names;
}

Providers::Providers(iostreams::IOStreams& io, ostrelcommons::Api api,
                     ostrelcommons::IDSource new_id)
    : io_(io),
      status_(io.Out()),
      api_(std::move(api)),
      new_id_(ostrelcommons::OrNewV4(std::move(new_id))) {}

std::shared_ptr<Providers> New(iostreams::IOStreams& io, ostrelcommons::Api api) {
  return std::make_shared<Providers>(io, std::move(api));
}

errors::Result<Accounts> Providers::List(const context::Context& ctx) {
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  ops::RetrieveProviderAccountsParams p;
  p.Context = ctx;
  auto r = call->svc.Operations->RetrieveProviderAccounts(&p, call->auth);
  if (!r.ok()) return r.error();
  return models::Present(r->Payload);
}

// There are three outcomes: an error when the listing fails, an empty optional when no name
// matches, and otherwise the first match. Callers must test the Result before they look into the
// optional.
errors::Result<std::optional<ProviderAccountHeader>> Providers::FindName(
    const context::Context& ctx, const std::string& name) {
  auto accounts = List(ctx);
  if (!accounts.ok()) return accounts.error();
  for (const auto& a : *accounts) {
    if (a.Name == name) return std::optional<ProviderAccountHeader>(a);
  }
  return std::optional<ProviderAccountHeader>();
}

errors::Result<std::optional<ProviderAccountHeader>> Providers::FindID(const context::Context& ctx,
                                                                       const std::string& id) {
  auto accounts = List(ctx);
  if (!accounts.ok()) return accounts.error();
  // The qualification is needed: inside the class, the member FindID hides the free function of
  // that name.
  return providers::FindID(*accounts, id);
}

errors::Result<ProviderAccountHeader> Providers::RequireName(const context::Context& ctx,
                                                             const std::string& name) {
  auto found = FindName(ctx, name);
  if (!found.ok()) return found.error();
  if (!*found) return errors::New(fmt::format("unable to find provider {}", name));
  // The first star opens the Result and the second the optional, and both were checked above.
  return **found;
}

errors::Result<ProviderAccountHeader> Providers::Create(const context::Context& ctx,
                                                        const std::string& name,
                                                        const std::string& token,
                                                        const std::string& access_key_id,
                                                        const std::string& secret_access_key,
                                                        const std::string& vendor_id) {
  auto call = api_.Begin(ctx);
  if (!call.ok()) return call.error();
  // The id comes first: without one nothing is sent.
  auto id = new_id_();
  if (!id.ok()) return id.error();

  ops::CreateProviderAccountParams p;
  p.Context = ctx;
  // The id is chosen on this side and sent with the request, not taken from the reply.
  p.ID = *id;
  models::NewProviderAccount body;
  body.Name = name;
  body.Vendor = vendor_id;
  // A credential the vendor does not need arrives as an empty string and is placed in the body
  // that way.
  body.Credentials = models::ProviderAccountCredentials{
      .AccessKeyID = access_key_id, .SecretAccessKey = secret_access_key, .Token = token};
  p.Provider = std::move(body);

  auto r = call->svc.Operations->CreateProviderAccount(&p, call->auth);
  if (!r.ok()) {
    // Just these two replies are cut down to the server's text; any other error goes back as it
    // came.
    return ostrelcommons::ServerMessage<ops::CreateProviderAccountConflict,
                                        ops::CreateProviderAccountUnprocessableEntity>(r.error());
  }
  return r->Payload;
}

// Settles the vendor first, because the vendor decides which credentials to ask for, and calls
// Create last. A cancelled prompt or an unknown vendor therefore returns before any account is
// created.
errors::Result<ProviderAccountHeader> Providers::CreateUI(
    const context::Context& ctx, const std::string& name, const std::string& token,
    const std::string& access_key_id, const std::string& secret_access_key,
    const std::string& vendor_id, bool unmasked) {
  std::string chosen_id = vendor_id;
  if (chosen_id.empty()) {
    const auto& vendors = Vendors();
    prompt::Select picker{.label = "Vendor"};
    // Rows are added in the order of Vendors(), so the chosen position is also the index into that
    // list.
    for (const auto& v : vendors) picker.items.push_back(VendorRow(v));
    picker.templates.active = "{{.PromptTitle | blue}}";
    picker.templates.inactive = "{{.PromptTitle}}";
    picker.templates.selected = commonflags::SelectedWithPropertyNameTemplate("Vendor", ".Title");
    auto choice = picker.Run(io_);
    if (!choice.ok()) return choice.error();
    chosen_id = vendors[static_cast<size_t>(*choice)].ID;
  }

  // Checks an id given by the caller as well as a picked one, so an unknown vendor ends the
  // dialogue before any credential is asked for.
  auto vendor = VendorByID(chosen_id);
  if (!vendor) return errors::New(fmt::format("vendor '{}' is not valid", chosen_id));

  // One given credential is enough to leave this note out, though the missing ones are still asked
  // for below.
  if (token.empty() && access_key_id.empty() && secret_access_key.empty()) {
    commonflags::InformationQuote(
        io_, "You're going to need {} from {}, follow the instructions on how to get {} at {}",
        vendor->CredentialsDescription, vendor->Title,
        vendor->RequiredCredentialTypes.size() < 2 ? "one" : "them",
        vendor->CredentialsInstructionsLink);
  }

  struct Wanted {
    const CredentialType& type;
    std::string value;
  };
  // The order matters: Create is called below with entries 0, 1 and 2 as token, access key id and
  // secret access key.
  Wanted wanted[] = {{kCredentialToken, token},
                     {kCredentialAccessKeyID, access_key_id},
                     {kCredentialSecretAccessKey, secret_access_key}};
  for (auto& w : wanted) {
    // Asks only for what is both missing and required. If a vendor requires the two access keys
    // and the id was given, just the secret is asked for. A value the caller gave is kept even
    // when the vendor does not require it.
    if (!w.value.empty() || !vendor->RequiredCredentialTypes.Contains(w.type)) continue;
    prompt::Prompt p{.label = w.type,
                     .validate = CredentialValidator(
                         fmt::format("required, check {}", vendor->CredentialsInstructionsLink)),
                     .mask = unmasked ? '\0' : commonflags::PasswordMask,
                     .templates = {.success = commonflags::SuccessTemplate(w.type)}};
    auto answer = p.Run(io_);
    if (!answer.ok()) return answer.error();
    // The validator has already refused an answer of white space alone, so trimming cannot leave
    // this empty.
    w.value = std::string(ignore::TrimSpace(*answer));
  }

  auto created = Create(ctx, name, wanted[0].value, wanted[1].value, wanted[2].value, vendor->ID);
  if (!created.ok()) return created.error();
  io_.Printf("Provider account {} created\n", strconv::EscapeLine(created->Name));
  return created;
}

errors::Error Providers::ListUI(const context::Context& ctx, bool show_identifiers) {
  auto accounts = List(ctx);
  if (!accounts.ok()) return accounts.error();
  // Having no accounts is not a failure: the user gets a hint and the caller no error.
  if (accounts->empty()) {
    commonflags::UnfortunateMessage(
        io_, "Unfortunately, you have no providers, try running: tolv help providers create");
    return {};
  }
  for (const auto& a : *accounts) {
    statusprint::Attributes attributes{{"vendor", a.Vendor}};
    if (show_identifiers) attributes.emplace("id", a.ID);
    io_.Printf("{} {}\n", strconv::EscapeLine(a.Name), statusprint::FormatAttributes(attributes));
  }
  return {};
}

errors::Result<ProviderAccountHeader> Providers::PickUI(const context::Context& ctx) {
  auto accounts = List(ctx);
  if (!accounts.ok()) return accounts.error();
  std::vector<std::string> rows = {kCreateNewProvider};
  // Escaping affects only the rows shown; the account returned below comes from the list itself.
  for (const auto& name : Names(*accounts)) rows.push_back(strconv::EscapeLine(name));
  prompt::Select picker{.label = "Provider", .items = prompt::Select::Texts(rows)};
  picker.templates.selected = commonflags::SelectedTemplate("Provider");
  auto choice = picker.Run(io_);
  if (!choice.ok()) return choice.error();
  // With vendor and credentials empty, CreateUI asks for the vendor and whatever that vendor
  // requires, with the input masked.
  if (*choice == 0) return CreateUI(ctx, "", "", "", "", "", false);
  // The extra first row shifts the accounts by one, so choice 3 is accounts[2]. Choice 0 has
  // already returned above, so the index cannot go below zero.
  return (*accounts)[static_cast<size_t>(*choice - 1)];
}

}  // namespace providers
