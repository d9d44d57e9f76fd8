// The constant description of one REST operation: what the generic call
// path needs to compose its request and read its reply.
#pragma once

#include <any>
#include <span>
#include <string_view>

#include "ostrel/client/runtime/reply.h"
#include "ostrel/client/runtime/request.h"

namespace ostrel::models {
class FormatRegistry;
}

namespace ostrel::client::runtime {

// What a reply record holds.
enum class PayloadKind {
  kNone,    // nothing; the body is not read
  kRecord,  // one record
  kList,    // a list of records
  kText,    // one text
  kSink,    // the caller's byte sink, filled with the body
};

struct OperationDescriptor;

// What a reader gets for one reply.
struct ReadInput {
  const OperationDescriptor& op;
  int status;
  ConsumerKind consumer;
  ReplyBody& body;
  io::Writer* sink;  // the caller's byte sink, for operations that stream
  const models::FormatRegistry* formats;
};

// Reads one reply into its record: a result (held in the std::any) or an
// error (a typed reply record, or why the body could not be read).
using ReadFn = errors::Result<std::any> (*)(ReadInput& in);

// A declared status and its reply record's reader.
struct ReplySpec {
  int status;
  PayloadKind payload;
  ReadFn read;
};

// What the Default record hands back for an undeclared 2xx status; the
// client method turns it into the unexpected-success API error.
struct UnexpectedSuccess {
  errors::Error record;  // the Default record
  int code;
  std::string response_json;  // {"Payload":...}
};

// Parts of the exchange the debug dump leaves out because they carry
// secrets, or because the body is a stream.
struct DumpRule {
  bool request_body = true;
  bool reply_body = true;
  bool reply_streamed = false;
  // Keys of JSON reply members holding URLs whose query is a credential.
  std::span<const std::string_view> url_keys = {};
};

// What becomes of a request of the operation lost after it went out and
// before any byte of its reply came, when the server may have applied it.
enum class Repeat {
  kUnset,  // by the method, as any request outside the table
  // Sent once more on a new connection: a repeat applies nothing twice
  // (reads, updates that set fields, a ticket).
  kSafe,
  // A create under an identifier the program drew: sent once more, and a
  // conflict that answers the repeat is the first send's success when the
  // record is listed under that identifier (nobody else can have taken a
  // fresh one); when it is not, the conflict is the server's own.
  kCreate,
  // Must not go twice: sent on a new connection, never a kept one, so that
  // no idle close of the server can strike it; a failure once it went out
  // says that it may have reached the server.
  kOnce,
  // A delete of one record: sent once more, and a 404 that answers the
  // repeat is the first send's success (the record is gone).
  kDelete,
};

// What a conflict that answered the repeat of a create may mean: the first
// send made the record, which is then to be read back; or, when the
// record is not there, the conflict (its reply record) is the answer.
struct CreatedBefore {
  errors::Error conflict;
};

struct OperationDescriptor {
  std::string_view id;  // the operation's API name, "createDatacenter"
  std::string_view method;
  std::string_view path_template;
  std::span<const ParamSpec> params;  // in writing order
  std::span<const ReplySpec> replies;
  // Reads every status the operation does not declare; nullptr when the
  // operation has no Default record (the API error is returned instead).
  ReadFn read_default;
  bool authenticated;  // false: no credentials writer runs
  DumpRule dump;
  Repeat repeat;

  constexpr const ReplySpec* Reply(int status) const {
    for (const auto& r : replies) {
      if (r.status == status) return &r;
    }
    return nullptr;
  }
};

}  // namespace ostrel::client::runtime
