// Faults the local platform strikes on purpose, each named by what it does
// and where it strikes: the connection dropped in the middle of a request
// or of a reply, or a request taken and then neither read nor answered.
// Tests set them in-process; fake_platform takes them with --fault. A fault
// holds until it is cleared and strikes every connection to its place.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace fake {

struct Fault {
  enum class Kind {
    kNone,
    // "drop-request": the request's head and `after` bytes of its body reach
    // the server, then the connection ends.
    kDropRequest,
    // "cut-reply": the reply's head and `after` bytes of its body reach the
    // client (of a remote run: `after` bytes of the program's output), then
    // the connection ends.
    kCutReply,
    // "stall": the request's head is taken, then nothing more is read or
    // answered until the fault is cleared or the server stops.
    kStall,
    // "lose-reply": a request on a kept connection reaches the server whole
    // and is answered (and applied), then the connection ends before any
    // byte of the answer. The first request of a connection passes.
    kLoseReply,
    // "pad-upgrade": the reply to a websocket upgrade (the 101, or the
    // route's refusal) carries an `X-Padding:` field of `after` bytes; a
    // 101 goes on to the run as without it. "pad-refusal": the upgrade is
    // refused with 403 and that field. Beast's own writer holds no field
    // over 64 KiB, so the front writes these replies itself.
    kPadUpgrade,
    kPadRefusal,
    // "lose-one-reply": as lose-reply, but on a new connection as well as a
    // kept one, and only once: the first request to its place is lost so,
    // every later one passes.
    kLoseOneReply,
    // "close-kept": a request on a kept connection is not read and never
    // reaches the server: the connection ends under it, as a front's close
    // at rest that the client had not read yet. The first request of a
    // connection passes.
    kCloseKept,
    // "echo-authorization": the front refuses the request itself with a
    // 403 whose body has `after` dots, then the request's Authorization
    // value: a server that echoes the token where an excerpt is cut.
    kEchoAuthorization,
  };
  Kind kind = Kind::kNone;
  // "storage" (the upload and build-log addresses) or the name of an API
  // operation ("retrieveEnvironments", "retrieveEnvironmentLogs",
  // "runServiceCommand").
  std::string where;
  size_t after = 0;

  // "KIND@WHERE" or "KIND@WHERE:AFTER", as Text writes it; nullopt for
  // anything else.
  static std::optional<Fault> Parse(std::string_view text);
  std::string Text() const;
};

class Faults {
 public:
  // One fault per place: a later one replaces it.
  void Set(Fault fault);
  // The fault of one place; an empty place clears every fault.
  void Clear(const std::string& where = "");
  // The fault of where (kind kNone: none), not counted.
  Fault At(const std::string& where) const;
  // What strikes a connection to where (kind kNone: nothing), counted as
  // struck unless nothing does.
  Fault Strike(const std::string& where);
  // How many connections to where a fault has struck.
  int Struck(const std::string& where) const;
  // Waits while a stall holds at where, until stopping is set or the bound
  // passes.
  void Hold(const std::string& where, const std::atomic<bool>& stopping,
            std::chrono::milliseconds bound = std::chrono::seconds(60)) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, Fault, std::less<>> faults_;
  std::map<std::string, int, std::less<>> struck_;
  std::set<std::string, std::less<>> spent_;  // places whose once-only fault struck
};

}  // namespace fake
