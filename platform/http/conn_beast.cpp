/*
 * Builds, names and closes the client's connections, and keeps for the whole process what TLS can
 * share between them. PoolKey names what tells connections apart; NewConn makes an unopened one
 * under such a key, its stream on its own I/O context. For TLS it takes a context from ContextFor
 * and offers the session that KeepSession last stored under that key. Contexts and sessions sit
 * behind one mutex, as exchanges on several threads may need them.
 */
#include "platform/http/conn_beast.h"

#include <openssl/ssl.h>
#include <poll.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

#include "platform/os/os.h"

namespace http::detail {
namespace {

// The bundle a client trusts, with its size and time of change: a file
// written anew is another trust.
std::string TrustId(const std::string& ca_file) {
  std::string path = ca_file.empty() ? os::Getenv("SSL_CERT_FILE") : ca_file;
  if (path.empty()) return "system";
  struct stat st {};
  // A bundle that cannot be examined still gets an id; loading it is what reports the error.
  if (::stat(path.c_str(), &st) != 0) return "file " + path;
  return "file " + path + " " + std::to_string(st.st_size) + " " +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

struct Shared {
  std::mutex mu;
  // Loading a bundle costs more than a handshake on loopback: one context
  // per trust for the process.
  std::map<std::string, std::shared_ptr<dial::net::ssl::context>> contexts;
  std::map<std::string, SSL_SESSION*> sessions;  // owned
};

Shared& State() {
  // On the heap and not deleted, so connections closed while the process exits still find it.
  static Shared* s = new Shared();
  return *s;
}

errors::Result<std::shared_ptr<dial::net::ssl::context>> ContextFor(const std::string& ca_file) {
  std::string id = TrustId(ca_file);
  Shared& s = State();
  {
    std::lock_guard lock(s.mu);
    if (auto it = s.contexts.find(id); it != s.contexts.end()) return it->second;
  }
  auto made = dial::TlsContext(ca_file);
  if (!made.ok()) return made.error();
  std::shared_ptr<dial::net::ssl::context> ctx = std::move(*made);
  std::lock_guard lock(s.mu);
  // The lock was let go while loading, so another thread may have stored its context first;
  // emplace then keeps that one and both share it.
  return s.contexts.emplace(id, ctx).first->second;
}

}  // namespace

Conn::~Conn() {
  // First, so that a lookup's result cannot reach its handler when CloseTls polls the context.
  resolver.Cancel();
  if (tls) {
    dial::CloseTls(ioc, *tls);
  } else if (plain) {
    dial::CloseTcp(*plain);
  }
}

bool Conn::Usable() {
  auto& socket = Lowest().socket();
  if (!socket.is_open()) return false;
  // Bytes OpenSSL has already decrypted no longer show on the socket, so poll would miss them.
  if (tls && SSL_pending(tls->native_handle()) > 0) return false;
  // At rest nothing may arrive: bytes, an end or an error all mean the
  // server will not take another request here.
  pollfd p{socket.native_handle(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

std::string PoolKey(const dial::Route& route, const std::string& ca_file) {
  std::string key = route.url.scheme + "://" + route.hostname + ":" + route.port;
  if (route.proxy) key += (route.tunnel ? " tunnel " : " via ") + route.proxy->String();
  if (route.secure) key += " trusting " + TrustId(ca_file);
  return key;
}

errors::Result<std::unique_ptr<Conn>> NewConn(const dial::Route& route, const std::string& ca_file,
                                              const std::string& key) {
  auto c = std::make_unique<Conn>();
  c->key = key;
  if (!route.secure) {
    c->plain = std::make_unique<dial::TcpStream>(c->ioc);
    return c;
  }
  auto ctx = ContextFor(ca_file);
  if (!ctx.ok()) return ctx.error();
  c->tls_ctx = std::move(*ctx);
  c->tls = std::make_unique<dial::TlsStream>(c->ioc, *c->tls_ctx);
  Shared& s = State();
  std::lock_guard lock(s.mu);
  if (auto it = s.sessions.find(key); it != s.sessions.end()) {
    // OpenSSL takes a reference of its own, so KeepSession may free the map's later.
    SSL_set_session(c->tls->native_handle(), it->second);
  }
  return c;
}

void KeepSession(Conn& conn) {
  if (!conn.tls) return;
  SSL_SESSION* session = SSL_get1_session(conn.tls->native_handle());
  if (session == nullptr) return;
  if (!SSL_SESSION_is_resumable(session)) {
    SSL_SESSION_free(session);
    return;
  }
  Shared& s = State();
  std::lock_guard lock(s.mu);
  // The reference from get1 passes to the map, and the one it replaces is freed.
  SSL_SESSION*& kept = s.sessions[conn.key];
  if (kept != nullptr) SSL_SESSION_free(kept);
  kept = session;
}

}  // namespace http::detail
