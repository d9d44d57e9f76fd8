#include "platform/http/proxy.h"

#include <algorithm>
#include <cctype>

#include "platform/digest/digest.h"
#include "platform/http/headers.h"
#include "platform/http/ip.h"
#include "platform/os/os.h"
#include "platform/secrets/secrets.h"
#include "platform/strconv/quote.h"

namespace http {
namespace {

std::string FirstSet(const char* upper, const char* lower) {
  std::string v = os::Getenv(upper);
  return v.empty() ? os::Getenv(lower) : v;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

bool InCidr(const std::string& host, const std::string& cidr) {
  size_t slash = cidr.find('/');
  unsigned char net[16], ip[16];
  int nf, hf;  // 4 or 6
  if (!ParseIP(cidr.substr(0, slash), net, &nf) || !ParseIP(host, ip, &hf) || nf != hf) {
    return false;
  }
  int bits = std::atoi(cidr.c_str() + slash + 1);
  int total = nf == 4 ? 32 : 128;
  if (bits < 0 || bits > total) return false;
  for (int i = 0; i < bits; ++i) {
    int mask = 0x80 >> (i % 8);
    if ((net[i / 8] & mask) != (ip[i / 8] & mask)) return false;
  }
  return true;
}

// NO_PROXY entries: "*", an IP, a CIDR block, or a domain (with or without a
// leading dot) that matches itself and its subdomains; each may carry ":port".
bool Excluded(const std::string& host, const std::string& port, const std::string& no_proxy) {
  size_t start = 0;
  while (start <= no_proxy.size()) {
    size_t comma = no_proxy.find(',', start);
    std::string entry = Lower(Trim(no_proxy.substr(start, comma - start)));
    start = comma == std::string::npos ? no_proxy.size() + 1 : comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.find('/') != std::string::npos) {
      if (InCidr(host, entry)) return true;
      continue;
    }
    std::string entry_port;
    if (entry.front() == '[') {
      size_t close = entry.find(']');
      if (close == std::string::npos) continue;
      if (close + 1 < entry.size() && entry[close + 1] == ':') entry_port = entry.substr(close + 2);
      entry = entry.substr(1, close - 1);
    } else if (size_t colon = entry.rfind(':');
               colon != std::string::npos && entry.find(':') == colon) {
      entry_port = entry.substr(colon + 1);
      entry = entry.substr(0, colon);
    }
    if (!entry_port.empty() && entry_port != port) continue;
    if (entry.front() == '.') entry.erase(0, 1);
    if (host == entry) return true;
    if (host.size() > entry.size() && host.ends_with(entry) &&
        host[host.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

// The proxy address as error texts show it: without user info, which may
// hold a password. Any "@" before the query counts, so none of it shows.
std::string WithoutUserinfo(const std::string& raw, std::string* userinfo) {
  size_t start = raw.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t end = std::min(raw.find_first_of("?#", start), raw.size());
  size_t at = raw.find_last_of('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < start) return raw;
  *userinfo = raw.substr(start, at - start);
  return raw.substr(0, start) + raw.substr(at + 1);
}

// A proxy's credentials as they may come back: the user and password
// whole, as the address writes them and unescaped (each with its escaped
// forms), and as the Proxy-Authorization value. Never the password or the
// user alone: either may be a word ("example") that the program's own
// texts hold, and only the pair is a secret nobody else writes.
void HoldCredentials(const std::string& raw) {
  std::string userinfo;
  WithoutUserinfo(raw, &userinfo);
  if (userinfo.empty()) return;
  auto plain = urls::PathUnescape(userinfo);
  secrets::Hold(userinfo);
  if (plain.ok()) secrets::Hold(*plain);
  secrets::Hold(digest::Base64(plain.ok() ? *plain : userinfo));
}

}  // namespace

ProxyEnv ProxyEnv::FromEnvironment() {
  ProxyEnv env{FirstSet("HTTP_PROXY", "http_proxy"), FirstSet("HTTPS_PROXY", "https_proxy"),
               FirstSet("NO_PROXY", "no_proxy")};
  HoldCredentials(env.http_proxy);
  HoldCredentials(env.https_proxy);
  return env;
}

bool IsLoopbackHost(const std::string& hostname) {
  std::string h = Lower(hostname);
  if (h == "localhost" || h.ends_with(".localhost")) return true;
  unsigned char ip[16];
  int family;
  if (!ParseIP(h, ip, &family)) return false;
  if (family == 4) return ip[0] == 127;
  static const unsigned char kLoop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::equal(ip, ip + 16, kLoop6);
}

errors::Result<std::optional<urls::URL>> ProxyFor(const urls::URL& target, const ProxyEnv& env) {
  std::string scheme = target.scheme;
  bool secure = scheme == "https" || scheme == "wss";
  const std::string& raw = secure ? env.https_proxy : env.http_proxy;
  if (raw.empty()) return std::optional<urls::URL>();
  std::string host = Lower(target.Hostname());
  if (host.empty() || IsLoopbackHost(host)) return std::optional<urls::URL>();
  std::string port = target.Port();
  if (port.empty()) port = secure ? "443" : "80";
  if (Excluded(host, port, env.no_proxy)) return std::optional<urls::URL>();

  auto proxy = urls::Parse(raw);
  if (!proxy.ok() || proxy->host.empty() ||
      (proxy->scheme != "http" && proxy->scheme != "https" && proxy->scheme != "socks5")) {
    // A bare "host:port" is an http proxy.
    auto again = urls::Parse("http://" + raw);
    if (again.ok() && !again->host.empty()) return std::optional<urls::URL>(*again);
    std::string userinfo;
    std::string shown = WithoutUserinfo(raw, &userinfo);
    if (!proxy.ok()) {
      // The parse error quotes its input; quote the address without
      // credentials instead, over the reason beneath it.
      errors::Error reason = proxy.error().cause();
      std::string why = reason ? reason.message() : proxy.error().message();
      if (!userinfo.empty() && why.find(userinfo) != std::string::npos) {
        why = "malformed URL";
      }
      return errors::New("invalid proxy address: parse " + strconv::Quote(shown) + ": " + why);
    }
    return errors::Errorf("invalid proxy address {}", shown);
  }
  return std::optional<urls::URL>(*proxy);
}

}  // namespace http
