/*
 * Submits one operation over HTTP and turns the reply into the result of the operation's reader.
 * Submit writes the parameters, then the body headers, then the credentials into a ClientRequest,
 * copies that into an http::Request, sends it and lets ReadReply pick a reader by status. Answers
 * to a resent create or delete get a special reading, because the first send may already have done
 * the work. Everything opened for a call is released when Submit returns, so the reply must be
 * fully consumed by then.
 */
#include "ostrel/client/runtime/transport.h"

#include <algorithm>

#include "ostrel/client/runtime/dump.h"
#include "platform/os/os.h"
#include "platform/strconv/quote.h"
#include "platform/urls/urls.h"

namespace ostrel::client::runtime {

TransportConfig& TransportConfig::WithHost(std::string host) {
  Host = std::move(host);
  return *this;
}

TransportConfig& TransportConfig::WithBasePath(std::string base_path) {
  BasePath = std::move(base_path);
  return *this;
}

TransportConfig& TransportConfig::WithSchemes(std::vector<std::string> schemes) {
  Schemes = std::move(schemes);
  return *this;
}

namespace {

// The comparison is exact, so values such as "FALSE" or "no" switch the feature on.
bool SwitchedOn(const std::string& name) {
  std::string v = os::Getenv(name);
  return !v.empty() && v != "false" && v != "0";
}

// "https" wins wherever it stands in the list. An empty result, from an empty list or an empty
// first entry, tells Scheme to try the next list.
std::string ChooseScheme(const std::vector<std::string>& schemes) {
  if (std::find(schemes.begin(), schemes.end(), "https") != schemes.end()) return "https";
  return schemes.empty() ? "" : schemes.front();
}

// Every operation lists both schemes.
const std::vector<std::string>& OperationSchemes() {
  static const std::vector<std::string> schemes = {"http", "https"};
  return schemes;
}

// Decides whether Content-Type is sent even without a body; DELETE counts here as well.
bool SendsBody(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// Creates and deletes may be sent again because Submit recognises the 409 or 404 that a repeat can
// cause. An unset repeat leaves the choice to the HTTP method.
http::Resend ResendOf(Repeat repeat) {
  switch (repeat) {
    case Repeat::kSafe:
    case Repeat::kCreate:
    case Repeat::kDelete:
      return http::Resend::kAgain;
    case Repeat::kOnce:
      return http::Resend::kNever;
    case Repeat::kUnset:
      break;
  }
  return http::Resend::kByMethod;
}

// The reply read by the operation's reader of its status.
errors::Result<std::any> ReadReply(const OperationDescriptor& op, const http::Response& resp,
                                   ReplyBody& body, const Call& call) {
  // A reply without a Content-Type is taken as JSON. A malformed or unsupported type fails here
  // whatever the status, before any reader sees the body.
  std::string content_type = resp.headers.Get("Content-Type");
  auto media = ParseMediaType(content_type.empty() ? std::string(kJSONMime) : content_type);
  if (!media.ok()) return errors::Errorf("parse content type: {}", media.error().message());
  auto consumer = ConsumerFor(media->type);
  if (!consumer) return errors::Errorf("no consumer: {}", strconv::Quote(content_type));

  ReadInput in{op, resp.status_code, *consumer, body, call.sink, call.formats};
  // The reader of the exact status comes first, then the operation's default one; with neither,
  // the error carries "{}" and the body stays unread.
  if (const ReplySpec* spec = op.Reply(resp.status_code)) return spec->read(in);
  if (op.read_default) return op.read_default(in);
  return errors::Error::Make<APIError>(
      "response status code does not match any response statuses defined for this endpoint in "
      "the swagger spec",
      resp.status_code, "{}");
}

}  // namespace

bool DebugFromEnvironment() { return SwitchedOn("OSTREL_DEBUG") || SwitchedOn("DEBUG"); }

Transport::Transport(TransportConfig config, io::Writer& dump_out)
    : config_(std::move(config)), debug_(DebugFromEnvironment()), debug_out_(&dump_out) {}

std::string Transport::Scheme() const {
  std::string s = ChooseScheme(config_.Schemes);
  if (s.empty()) s = ChooseScheme(OperationSchemes());
  return s.empty() ? "http" : s;
}

void Transport::SetDebug(bool on, io::Writer* out) {
  debug_ = on;
  if (out != nullptr) debug_out_ = out;
}

// Created on first use, so a transport whose calls all bring their own client never builds one;
// call_once lets concurrent first calls share a single instance.
const http::Client& Transport::OwnClient() {
  std::call_once(client_once_, [this] { client_ = std::make_unique<http::Client>(); });
  return *client_;
}

// A failed write is ignored, so that dumping cannot fail the call.
void Transport::WriteDump(const std::string& text) {
  // One write per dump, so a dump never mixes with other lines.
  (void)debug_out_->Write(text + "\n");
}

errors::Result<std::any> Transport::Submit(const Call& call) {
  const OperationDescriptor& op = call.op;
  ClientRequest req(op.method, op.path_template);
  (void)req.SetHeaderParam("Accept", kJSONMime);
  // Replaces the request's 30 second default even when the call's timeout is left at 0.
  if (auto err = req.SetTimeout(call.timeout)) return err;
  if (auto err = WriteParams(op.params, call.params, req)) return err;

  http::Request hr;
  hr.method = std::string(op.method);
  hr.resend = ResendOf(op.repeat);
  if (req.body()) {
    (void)req.SetHeaderParam("Content-Type", kJSONMime);
    // The line feed is part of the body: {"a":1} goes out as 8 bytes.
    hr.body = *req.body() + "\n";
  } else if (SendsBody(op.method)) {
    (void)req.SetHeaderParam("Content-Type", kJSONMime);
  }
  // Both conditions count: credentials given for an operation that is not marked authenticated are
  // not sent.
  if (call.auth && op.authenticated) {
    if (auto err = call.auth->AuthenticateRequest(req, call.formats)) return err;
  }

  std::string request_uri = ComposePath(config_.BasePath, op.path_template, req.path_params());
  if (std::string query = urls::Encode(req.query()); !query.empty()) request_uri += "?" + query;
  hr.url = Scheme() + "://" + config_.Host + request_uri;
  // Headers are copied here, so anything set on req after this point would not be sent.
  hr.headers = req.headers();

  const http::Client& client = call.http_client ? *call.http_client : OwnClient();
  // Dumped before sending, so the request is visible even when the exchange fails.
  if (debug_) WriteDump(DumpRequest(hr, request_uri, config_.Host, op.dump));

  context::Context ctx;
  context::CancelFunc cancel;
  // A caller's context takes over entirely and the timeout is not looked at. Without one, a
  // timeout of zero or less ends the call, which includes a Call that leaves both at their
  // defaults.
  if (call.context) {
    ctx = *call.context;
  } else if (req.timeout() <= std::chrono::milliseconds::zero()) {
    // The deadline has passed before anything could be sent.
    return errors::Error::Make<http::RequestError>(
        hr.method, hr.url, errors::Error::Make<context::DeadlineExceededError>());
  } else {
    std::tie(ctx, cancel) = context::WithTimeout(context::Background(), req.timeout());
  }
  // Cancels the deadline on every way out, but only after the body has been read, since the
  // context covers the reading too. With the caller's own context, cancel is empty and nothing is
  // cancelled.
  struct Release {
    context::CancelFunc& cancel;
    ~Release() {
      if (cancel) cancel();
    }
  } release{cancel};

  auto resp = client.Do(ctx, hr);
  if (!resp.ok()) return resp.error();
  // Declared after release, so the body is closed before the context is cancelled. The pointer is
  // borrowed; resp keeps ownership.
  struct CloseBody {
    http::Body* body;
    ~CloseBody() { (void)body->Close(); }
  } close_body{resp->body.get()};
  ReplyBody body(resp->body.get());

  if (debug_) {
    const std::string* shown = nullptr;
    // Reading the whole body here leaves it buffered for the reader. It also applies the 64 MiB
    // limit of ReplyBody, so a longer reply ends the call at this point when debugging. Streamed
    // replies are left untouched for the sink.
    if (op.dump.reply_body && !op.dump.reply_streamed) {
      auto all = body.All();
      if (!all.ok()) return all.error();
      shown = &*all;
      WriteDump(DumpReply(*resp, shown, op.dump));
    } else {
      WriteDump(DumpReply(*resp, nullptr, op.dump));
    }
  }

  // The repeat of a delete found nothing: the first send, whose answer was
  // lost, took the record away. A delete's success carries nothing.
  if (op.repeat == Repeat::kDelete && resp->resent && resp->status_code == 404) {
    // Taken only if the operation declares a 200 reply without payload; otherwise the 404 is read
    // like any other answer.
    if (const ReplySpec* done = op.Reply(200); done && done->payload == PayloadKind::kNone) {
      // The reader is handed 200 in place of the real status, and the content type of the 404 is
      // never parsed.
      ReadInput in{op, 200, ConsumerKind::kJSON, body, call.sink, call.formats};
      return done->read(in);
    }
  }

  auto read = ReadReply(op, *resp, body, call);
  // The repeat of a create found its identifier taken: by the first send,
  // whose answer was lost, if the record is there under it; else by the
  // conflict the first send met too.
  if (op.repeat == Repeat::kCreate && resp->resent && resp->status_code == 409 && !read.ok()) {
    // Returned as a value, not an error, so the caller has to test the std::any for CreatedBefore
    // and settle which case it is; the original conflict travels inside. A 409 to a request that
    // was not resent stays a plain error.
    return std::any(CreatedBefore{read.error()});
  }
  return read;
}

}  // namespace ostrel::client::runtime
