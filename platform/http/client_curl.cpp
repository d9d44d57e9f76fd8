// libcurl back-end: one easy handle in its own multi handle per exchange, so
// the body can be pumped from whichever thread reads it and a poll blocked in
// another thread can be woken to cancel it.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/http/proxy.h"
#include "platform/http/roundtrip.h"
#include "platform/os/os.h"

namespace http::detail {
namespace {

using Clock = std::chrono::steady_clock;

// curl_global_init has to come before the first handle is made; call_once makes first exchanges
// that start at the same time on several threads wait until it has run.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

errors::Error ClosedBodyError() {
  static const errors::Error e = errors::New("http: read on closed response body");
  return e;
}

// Shared with the context's callback, which may outlive the exchange.
struct Waker {
  // mu covers both the null check and the wakeup call, so Cleanup, which nulls multi under the
  // same lock, can't free the handle in the middle of a wakeup.
  std::mutex mu;
  CURLM* multi = nullptr;
  std::atomic<bool> canceled{false};
  void Wake() {
    std::lock_guard lock(mu);
    if (multi != nullptr) curl_multi_wakeup(multi);
  }
};

// State of one exchange. libcurl holds bare pointers into it (errbuf, request_body, header_list
// and the callbacks' user pointer), so it must stay at one address until Cleanup has freed the
// easy handle; hence RoundTrip makes it on the heap and hands it to the body by shared_ptr.
struct Transfer {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* header_list = nullptr;
  std::string request_body;
  char errbuf[CURL_ERROR_SIZE] = {};

  int status = 0;
  std::string status_text, proto;
  Headers headers;
  bool headers_done = false;

  std::string pending;
  size_t pending_pos = 0;
  bool paused = false;
  bool done = false;
  // Tells something only once done is set; until then it reads CURLE_OK.
  CURLcode result = CURLE_OK;

  Clock::time_point last_activity = Clock::now();
  std::chrono::milliseconds idle{0};
  std::optional<Clock::time_point> deadline;
  // The rate floor: bytes counted over the time spent waiting in Pump, so a
  // reader that takes its time is not blamed on the server.
  size_t low_speed_limit = 0;
  std::chrono::milliseconds low_speed_time{0};
  Clock::duration waited{0};
  uint64_t period_bytes = 0;
  std::atomic<bool> closed{false};
  context::Context ctx;
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  context::Context::Registration reg;

  ~Transfer() { Cleanup(); }

  void Cleanup() {
    reg = {};
    {
      std::lock_guard lock(waker->mu);
      waker->multi = nullptr;
    }
    // The easy handle leaves the multi handle before either is freed, and the header list goes
    // last because the easy handle still points to it. The null checks let this run on a
    // half-built transfer, and the nulling lets the destructor run it again after a Close.
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    if (header_list) curl_slist_free_all(header_list);
    easy = nullptr;
    multi = nullptr;
    header_list = nullptr;
  }

  bool HasPending() const { return pending_pos < pending.size(); }

  errors::Error TransferError() const {
    // curl's own text for this failure says more than the general one for the code, but it isn't
    // filled in for each error.
    if (errbuf[0] != '\0') return errors::New(errbuf);
    return errors::New(curl_easy_strerror(result));
  }

  bool HasFloor() const { return low_speed_limit > 0 && low_speed_time.count() > 0; }

  // Fails once the transfer is past its deadline, below its rate floor or
  // (when quiet_too) idle too long; otherwise lowers timeout_ms to when one
  // of them could next be passed.
  errors::Error CheckLimits(Clock::time_point now, bool quiet_too, int& timeout_ms) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    auto wake_within = [&](Clock::duration left) {
      // The cast cuts fractions off, so one is added: with 2.7 ms left the poll gets 3 ms, and
      // with 0.4 ms left it gets 1 rather than a zero that would spin.
      timeout_ms = static_cast<int>(std::min<long>(
          timeout_ms, static_cast<long>(duration_cast<milliseconds>(left).count()) + 1));
    };
    if (deadline) {
      if (now >= *deadline) {
        return errors::Error::Make<LimitError>("request took longer than its time limit");
      }
      wake_within(*deadline - now);
    }
    if (HasFloor()) {
      if (waited >= low_speed_time) {
        auto ms = duration_cast<milliseconds>(waited).count();
        // Bytes per second compared without a division. With a floor of 1000 bytes/s and 5000 ms
        // waited, 4999 bytes give 4999000 < 5000000 and fail; 5000 bytes pass.
        if (period_bytes * 1000 < static_cast<uint64_t>(low_speed_limit) * ms) {
          return errors::Error::Make<LimitError>(
              fmt::format("transfer slower than {} bytes/s over {} ms", low_speed_limit,
                          low_speed_time.count()));
        }
        // The period was fast enough: the next is counted from zero, so an early burst can't make
        // up for a later stall.
        waited = Clock::duration(0);
        period_bytes = 0;
      }
      wake_within(low_speed_time - waited);
    }
    if (quiet_too && idle.count() > 0) {
      auto quiet = now - last_activity;
      if (quiet >= idle) {
        return errors::Error::Make<LimitError>(
            fmt::format("no data received for {} ms", idle.count()));
      }
      wake_within(idle - quiet);
    }
    return {};
  }

  // Runs the transfer until the headers are in (or, for the body, until
  // bytes are pending) or it has finished.
  errors::Error Pump(bool for_body) {
    auto ready = [&] { return done || (for_body ? HasPending() : headers_done); };
    // Checked even when bytes are pending, so a read after the deadline fails. Once the transfer
    // is done no limit applies, and its last piece can be read at leisure.
    if (!done) {
      int unused = 0;
      if (auto err = CheckLimits(Clock::now(), false, unused)) return err;
    }
    // Started anew in each call, which keeps the time between two reads out of waited.
    auto mark = Clock::now();
    while (!ready()) {
      if (closed) return ClosedBodyError();
      if (auto err = ctx.Err()) return err;
      int running = 0;
      // Runs HeaderCallback and WriteCallback on this thread; they set the headers_done and
      // pending that ready() looks at.
      CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) return errors::New(curl_multi_strerror(mc));
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
        if (m->msg == CURLMSG_DONE) {
          done = true;
          result = m->data.result;
        }
      }
      auto now = Clock::now();
      waited += now - mark;
      mark = now;
      if (done) break;
      int timeout_ms = 1000;
      if (auto err = CheckLimits(now, !ready(), timeout_ms)) return err;
      // The callbacks may have brought what was wanted; polling now could sleep up to a second
      // with it in hand.
      if (ready()) break;
      // Ended early by socket activity or by Waker. A wakeup sent just before the poll starts
      // isn't lost: curl makes the next poll return at once, and the loop then sees closed or the
      // context's error.
      curl_multi_poll(multi, nullptr, 0, timeout_ms, nullptr);
    }
    // A failed transfer is no error here: it stays in result, so the caller can first hand out the
    // bytes that came before it.
    return {};
  }

  void OnHeaderLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new status line: an interim (1xx) response came before.
      headers = Headers();
      headers_done = false;
      size_t sp = line.find(' ');
      proto = std::string(line.substr(0, sp));
      std::string_view rest = sp == std::string_view::npos ? "" : line.substr(sp + 1);
      status = 0;
      // Takes at most three digits and stops at anything else: "200 OK" gives 2, 20, 200. Without
      // a leading digit status stays 0.
      for (size_t i = 0; i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9'; ++i) {
        status = status * 10 + (rest[i] - '0');
      }
      status_text = std::string(rest);
      return;
    }
    if (line.empty()) {
      // The blank line after a 103 leaves headers_done unset, so Pump goes on to the next status
      // line; after a 200 it ends the wait.
      if (status >= 200 || status < 100) headers_done = true;
      return;
    }
    if ((line[0] == ' ' || line[0] == '\t') && !headers.fields().empty()) {
      // An obsolete folded continuation: join it to the previous value.
      auto fields = headers.fields();
      std::string name = fields.back().first;
      std::string value = fields.back().second + " ";
      std::string_view more = line;
      while (!more.empty() && (more[0] == ' ' || more[0] == '\t')) more.remove_prefix(1);
      value += more;
      fields.pop_back();
      // The last value is replaced by rebuilding the list: "X-A: one" followed by "  two" becomes
      // "one two".
      headers = Headers();
      for (const auto& [k, v] : fields) headers.Add(k, v);
      headers.Add(name, value);
      return;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    headers.Add(line.substr(0, colon), value);
  }
};

size_t HeaderCallback(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->last_activity = Clock::now();
  t->period_bytes += size * n;
  t->OnHeaderLine(std::string_view(data, size * n));
  // Any other count would make curl abort the transfer.
  return size * n;
}

size_t WriteCallback(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->last_activity = Clock::now();
  // Taking 0 bytes of a piece that has some makes curl fail the transfer.
  if (t->closed) return 0;
  // Hold at most one piece; curl keeps the rest until the reader catches up.
  if (t->HasPending()) {
    // curl delivers a refused piece again after the pause, so its bytes are counted below, when it
    // is taken, and not here.
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  t->pending.assign(data, size * n);
  t->pending_pos = 0;
  t->period_bytes += size * n;
  return size * n;
}

class CurlBody : public Body {
 public:
  explicit CurlBody(std::shared_ptr<Transfer> t) : t_(std::move(t)) {}
  ~CurlBody() override { (void)Close(); }

  errors::Result<size_t> Read(char* buf, size_t n) override {
    if (t_->closed) return ClosedBodyError();
    std::lock_guard lock(io_mu_);
    // Looked at again because a Close may have freed the handles while this read waited for the
    // lock.
    if (t_->closed) return ClosedBodyError();
    if (n == 0) return size_t{0};
    if (auto err = t_->Pump(true)) return err;
    if (t_->HasPending()) {
      size_t k = std::min(n, t_->pending.size() - t_->pending_pos);
      std::memcpy(buf, t_->pending.data() + t_->pending_pos, k);
      t_->pending_pos += k;
      if (!t_->HasPending() && t_->paused) {
        // Cleared before the call, since curl_easy_pause may run WriteCallback at once, and that
        // may pause again.
        t_->paused = false;
        curl_easy_pause(t_->easy, CURLPAUSE_CONT);
      }
      return k;
    }
    // Reached with nothing pending, so a failure shows after the bytes received before it.
    if (t_->result != CURLE_OK) return t_->TransferError();
    return io::Eof();
  }

  errors::Error Close() override {
    // The flag is set before the wakeup so that a woken Pump finds it; the lock then waits for
    // that read to leave before the handles are freed.
    if (t_->closed.exchange(true)) return {};
    t_->waker->Wake();
    std::lock_guard lock(io_mu_);
    t_->Cleanup();
    return {};
  }

 private:
  std::shared_ptr<Transfer> t_;
  std::mutex io_mu_;
};

// curl_easy_setopt is variadic and converts nothing: T must be the exact type the option reads,
// hence 1L and the curl_off_t cast.
template <class T>
void Set(CURL* easy, CURLoption opt, T value) {
  curl_easy_setopt(easy, opt, value);
}

}  // namespace

errors::Result<Response> RoundTrip(const context::Context& ctx, const Request& req,
                                   const urls::URL& url, const ClientOptions& options) {
  GlobalInit();
  auto proxy = ProxyFor(url, ProxyEnv::FromEnvironment());
  if (!proxy.ok()) return proxy.error();

  auto t = std::make_shared<Transfer>();
  t->ctx = ctx;
  t->idle = options.idle_timeout;
  if (options.total_timeout.count() > 0) t->deadline = Clock::now() + options.total_timeout;
  t->low_speed_limit = options.low_speed_limit;
  t->low_speed_time = options.low_speed_time;
  t->easy = curl_easy_init();
  t->multi = curl_multi_init();
  if (t->easy == nullptr || t->multi == nullptr) return errors::New("cannot start a transfer");
  t->waker->multi = t->multi;
  CURL* e = t->easy;

  Set(e, CURLOPT_URL, req.url.c_str());
  // Otherwise curl would turn "/a/../b" into "/b" before sending.
  Set(e, CURLOPT_PATH_AS_IS, 1L);
  Set(e, CURLOPT_PROTOCOLS_STR, "http,https");
  Set(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  Set(e, CURLOPT_FOLLOWLOCATION, 0L);
  Set(e, CURLOPT_NOSIGNAL, 1L);
  Set(e, CURLOPT_ERRORBUFFER, t->errbuf);
  Set(e, CURLOPT_HEADERFUNCTION, HeaderCallback);
  Set(e, CURLOPT_HEADERDATA, t.get());
  Set(e, CURLOPT_WRITEFUNCTION, WriteCallback);
  Set(e, CURLOPT_WRITEDATA, t.get());
  Set(e, CURLOPT_SSL_VERIFYPEER, 1L);
  Set(e, CURLOPT_SSL_VERIFYHOST, 2L);
  Set(e, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  Set(e, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  // A proxy's "200" to CONNECT would otherwise reach OnHeaderLine and set headers_done before the
  // server's own reply.
  Set(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  Set(e, CURLOPT_TCP_KEEPALIVE, 1L);
  std::string ca = options.ca_file.empty() ? os::Getenv("SSL_CERT_FILE") : options.ca_file;
  if (!ca.empty()) {
    Set(e, CURLOPT_CAINFO, ca.c_str());
    Set(e, CURLOPT_PROXY_CAINFO, ca.c_str());
  }
  if (options.connect_timeout.count() > 0) {
    Set(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  }
  std::string proxy_text = proxy->has_value() ? (*proxy)->String() : "";
  // Set without a proxy too, since curl left alone looks for one in the environment itself.
  Set(e, CURLOPT_PROXY, proxy_text.c_str());

  const std::string& m = req.method;
  bool with_body = req.body.has_value() || m == "POST" || m == "PUT" || m == "PATCH";
  if (m == "HEAD") {
    // Tested ahead of with_body, so a HEAD sends no body even if the request has one, and curl
    // doesn't wait for one in the reply.
    Set(e, CURLOPT_NOBODY, 1L);
  } else if (with_body) {
    t->request_body = req.body.value_or("");
    Set(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request_body.size()));
    // curl keeps the pointer and copies nothing; the explicit size lets the body hold zero bytes.
    Set(e, CURLOPT_POSTFIELDS, t->request_body.data());
    if (m != "POST") Set(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (m == "GET") {
    Set(e, CURLOPT_HTTPGET, 1L);
  } else {
    Set(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  }

  // Only the caller's fields go out: curl's own Accept, Expect and form
  // Content-Type are removed unless the caller set them.
  for (const auto& [k, v] : req.headers.fields()) {
    // "X-A;" is curl's form for a field with an empty value; "X-A:" would remove the field
    // instead.
    std::string line = v.empty() ? k + ";" : k + ": " + v;
    t->header_list = curl_slist_append(t->header_list, line.c_str());
  }
  if (!req.headers.Has("Accept")) t->header_list = curl_slist_append(t->header_list, "Accept:");
  if (!req.headers.Has("Expect")) t->header_list = curl_slist_append(t->header_list, "Expect:");
  if (with_body && !req.headers.Has("Content-Type")) {
    t->header_list = curl_slist_append(t->header_list, "Content-Type:");
  }
  Set(e, CURLOPT_HTTPHEADER, t->header_list);

  curl_multi_add_handle(t->multi, e);
  std::shared_ptr<Waker> waker = t->waker;
  // Captures the waker alone: holding t would keep the transfer alive through its own
  // registration.
  t->reg = ctx.OnDone([waker] {
    waker->canceled = true;
    waker->Wake();
  });

  if (auto err = t->Pump(false)) return err;
  if (!t->headers_done) {
    if (t->result != CURLE_OK) return t->TransferError();
    return errors::New("server closed the connection without a response");
  }
  Response resp;
  resp.status_code = t->status;
  resp.status = t->status_text;
  resp.proto = t->proto;
  resp.headers = t->headers;
  // The body takes over the transfer, with any first piece already in pending, so t is not to be
  // used after this.
  resp.body = std::make_shared<CurlBody>(std::move(t));
  return resp;
}

}  // namespace http::detail
