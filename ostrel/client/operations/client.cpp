/*
 * Turns each typed API operation into one generic call on the transport and the untyped reply back
 * into the operation's own record. Submit builds the request from the parameters, and Call or
 * CallEither unpacks the result by its exact type. Creates with a matching list have one more
 * path: when a repeated send meets a conflict, ReadBack looks in that list for the record the
 * first send may have made. The transport can be swapped between calls, but the format registry is
 * fixed at construction.
 */
#include "ostrel/client/operations/client.h"

#include "ostrel/models/validation.h"

namespace ostrel::client::operations {

namespace {

constexpr std::string_view kUnexpectedSuccess =
    "unexpected success response: content available as default response in error";

// A result of the reader that is not the method's success record: the
// Default record of an undeclared 2xx status.
errors::Error NotTheSuccess(const std::any& result) {
  // The status code, the response and its record travel on in the error, so the caller can still
  // inspect a reply it did not expect.
  if (auto* u = std::any_cast<runtime::UnexpectedSuccess>(&result)) {
    return errors::Error::Make<runtime::APIError>(std::string(kUnexpectedSuccess), u->code,
                                                  u->response_json, u->record);
  }
  return errors::New("the reply record does not belong to the operation");
}

// Where a create under a drawn identifier finds what it made, when a
// conflict answered its repeat: the list that holds it if the first send
// was applied.
template <class P>
struct MadeIn;

// Ties a create's parameters to those of the list to search. The trailing argument is a statement
// that copies the parent's identifier, such as q.EnvironmentID, into the query; lists without a
// parent leave it out, and made is then unused.
#define TOLV_MADE_IN_(Create, List, ...)                            \
  template <>                                                       \
  struct MadeIn<Create##Params> {                                   \
    using Params = List##Params;                                    \
    using OK = List##OK;                                            \
    static Params Of([[maybe_unused]] const Create##Params& made) { \
      Params q;                                                     \
      __VA_ARGS__;                                                  \
      return q;                                                     \
    }                                                               \
  };
TOLV_MADE_IN_(CreateDatacenter, RetrieveDatacenters)
TOLV_MADE_IN_(CreateEnvironment, RetrieveEnvironments)
TOLV_MADE_IN_(CreateEnvironmentCertificate, RetrieveEnvironmentCertificates,
              q.EnvironmentID = made.EnvironmentID)
TOLV_MADE_IN_(CreateEnvironmentEndpoint, RetrieveEnvironmentEndpoints,
              q.EnvironmentID = made.EnvironmentID)
TOLV_MADE_IN_(CreateEnvironmentWatcher, RetrieveEnvironmentWatchers,
              q.EnvironmentID = made.EnvironmentID)
TOLV_MADE_IN_(CreateProviderAccount, RetrieveProviderAccounts)
TOLV_MADE_IN_(CreateService, RetrieveServices, q.StackID = made.StackID)
TOLV_MADE_IN_(CreateStack, RetrieveStacks, q.EnvironmentID = made.EnvironmentID)
#undef TOLV_MADE_IN_

class Client final : public ClientService {
 public:
  Client(std::shared_ptr<runtime::Transport> transport, const models::FormatRegistry* formats)
      : transport_(std::move(transport)), formats_(formats) {}

// Defines one override for each entry of the common list, so an operation added there needs no
// code here. The null sink means no body is streamed.
#define TOLV_DEFINE_(Op, Success)                                                         \
  errors::Result<Success> Op(const Op##Params* params, runtime::AuthInfo auth) override { \
    return Call<Success>(params, auth.get(), nullptr);                                    \
  }
  TOLV_COMMON_OPERATIONS(TOLV_DEFINE_)
#undef TOLV_DEFINE_

  errors::Result<CreateServiceResult> CreateService(const CreateServiceParams* params,
                                                    runtime::AuthInfo auth) override {
    // Both creates below can succeed in two ways, so their result has a slot for each.
    return CallEither<CreateServiceResult>(params, auth.get());
  }
  errors::Result<CreateServiceBindingResult> CreateServiceBinding(
      const CreateServiceBindingParams* params, runtime::AuthInfo auth) override {
    return CallEither<CreateServiceBindingResult>(params, auth.get());
  }
  errors::Result<HomeOK> Home(const HomeParams* params) override {
    return Call<HomeOK>(params, nullptr, nullptr);
  }
  errors::Result<RetrieveEnvironmentLogsOK> RetrieveEnvironmentLogs(
      const RetrieveEnvironmentLogsParams* params, runtime::AuthInfo auth,
      io::Writer* writer) override {
    return Call<RetrieveEnvironmentLogsOK>(params, auth.get(), writer);
  }

  void SetTransport(std::shared_ptr<runtime::Transport> transport) override {
    // Drops this client's hold on the old transport; later calls use the new one.
    transport_ = std::move(transport);
  }

 private:
  template <class P>
  errors::Result<std::any> Submit(const P* params, const runtime::ClientAuthInfoWriter* auth,
                                  io::Writer* sink) {
    // Lives outside the if because params may point to it until the submission returns. It is
    // given the default timeout explicitly.
    P fallback;
    if (!params) {
      fallback.SetTimeout(runtime::kDefaultTimeout);
      params = &fallback;
    }
    const models::FormatRegistry* formats = formats_;
    runtime::Call call{
        Descriptor(P::kOperation),
        params->timeout,
        params->Values(),
        auth,
        params->Context,
        params->HTTPClient,
        sink,
        formats,
    };
    return transport_->Submit(call);
  }

  template <class R, class P>
  errors::Result<R> Call(const P* params, const runtime::ClientAuthInfoWriter* auth,
                         io::Writer* sink) {
    auto out = Submit(params, auth, sink);
    if (!out.ok()) return out.error();
    // The pointer form of any_cast gives null on another type instead of throwing, which lets the
    // replies be tried in turn.
    if (auto* r = std::any_cast<R>(&*out)) return std::move(*r);
    // For parameters without a specialisation MadeIn is only declared, so the condition is false
    // and the branch is dropped. A plain if would not compile, since ReadBack needs the list's
    // types.
    if constexpr (requires { typename MadeIn<P>::Params; }) {
      if (auto* before = std::any_cast<runtime::CreatedBefore>(&*out)) {
        return ReadBack<R>(params, auth, before->conflict);
      }
    }
    return NotTheSuccess(*out);
  }

  // The record a create made, read back from its list under the same
  // context, limits and credentials. Not there, nobody made it under the
  // drawn identifier: the conflict is the server's own, as it would have
  // answered the first send.
  template <class R, class P>
  errors::Result<R> ReadBack(const P* made, const runtime::ClientAuthInfoWriter* auth,
                             const errors::Error& conflict) {
    P fallback;
    if (!made) made = &fallback;
    // Of fills in just the parent's identifier, so the call settings are copied by hand below.
    auto q = MadeIn<P>::Of(*made);
    // A zero or negative timeout becomes the default, while one of 5 seconds stays 5 seconds.
    q.timeout = made->timeout > std::chrono::milliseconds::zero() ? made->timeout
                                                                  : runtime::kDefaultTimeout;
    q.Context = made->Context;
    q.HTTPClient = made->HTTPClient;
    // The list parameters have no MadeIn of their own, so this call cannot lead back into
    // ReadBack.
    auto list = Call<typename MadeIn<P>::OK>(&q, auth, nullptr);
    // If the list cannot be read, its error is returned rather than the conflict, as it is then
    // unknown whether the create was applied.
    if (!list.ok()) return list.error();
    for (auto& item : list->Payload) {
      // Null entries are passed over. The match is on the identifier alone; other fields are not
      // compared.
      if (item && item->ID == made->ID) {
        R r;
        r.Payload = std::move(*item);
        return r;
      }
    }
    return conflict;
  }

  template <class Either, class P>
  errors::Result<Either> CallEither(const P* params, const runtime::ClientAuthInfoWriter* auth) {
    auto out = Submit(params, auth, nullptr);
    if (!out.ok()) return out.error();
    Either either;
    using Created = typename decltype(either.created)::value_type;
    // Applies to CreateService but not to CreateServiceBinding, which has no list above. The list
    // does not tell which success status the first send had, so a record found there is reported
    // as created.
    if constexpr (requires { typename MadeIn<P>::Params; }) {
      if (auto* before = std::any_cast<runtime::CreatedBefore>(&*out)) {
        auto created = ReadBack<Created>(params, auth, before->conflict);
        if (!created.ok()) return created.error();
        either.created = std::move(*created);
        return either;
      }
    }
    // Exactly one of the two slots is filled on success, and the caller tells the outcomes apart
    // by which one it is.
    if (auto* ok = std::any_cast<typename decltype(either.ok)::value_type>(&*out)) {
      either.ok = std::move(*ok);
    } else if (auto* created =
                   std::any_cast<typename decltype(either.created)::value_type>(&*out)) {
      either.created = std::move(*created);
    } else {
      return NotTheSuccess(*out);
    }
    return either;
  }

  std::shared_ptr<runtime::Transport> transport_;
  // Not owned, so a registry passed in must outlive the client.
  const models::FormatRegistry* formats_;
};

}  // namespace

std::unique_ptr<ClientService> New(std::shared_ptr<runtime::Transport> transport,
                                   const models::FormatRegistry* formats) {
  // The one place a Client is made, so formats_ is never null.
  return std::make_unique<Client>(std::move(transport),
                                  formats ? formats : &models::FormatRegistry::Default());
}

}  // namespace ostrel::client::operations
