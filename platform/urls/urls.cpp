/*
 * Splits URL text into a URL, writes it back, resolves references and converts query strings.
 * Parse cuts off the fragment, then ParseWithoutFragment takes scheme, query and authority in that
 * order and leaves the remainder as the path. Decoding and encoding go through Unescape and
 * Escape, where a Mode tells which bytes are special. The path is held twice: raw_path drives
 * writing and resolving, path is its decoded copy, so code that changes one must set the other.
 */
#include "platform/urls/urls.h"

#include <cctype>

#include "platform/strconv/quote.h"

namespace urls {
namespace {

// Unescape singles out only kHost, kZone and kQueryComponent; the remaining modes decode alike and
// matter just for escaping.
enum class Mode { kPath, kPathSegment, kHost, kZone, kUserPassword, kQueryComponent, kFragment };

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Needs a digit that IsHex accepts, since the last line takes whatever is left for A to F.
int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Unescape also asks this, to refuse raw characters in a host or zone, so a change to the host
// list alters what parses as well as what is written.
bool ShouldEscape(unsigned char c, Mode mode) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
  if (mode == Mode::kHost || mode == Mode::kZone) {
    switch (c) {
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case ':':
      case '[':
      case ']':
      case '<':
      case '>':
      case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      // "/" stays in a path but is escaped inside one segment; a query component escapes the whole
      // group, so "&" or "=" in a value cannot split a pair. For a host, what still gets here
      // ("/", "?", "@") falls through to be escaped.
      switch (mode) {
        case Mode::kPath:
          return c == '?';
        case Mode::kPathSegment:
          return c == '/' || c == ';' || c == ',' || c == '?';
        case Mode::kUserPassword:
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::kQueryComponent:
          return true;
        case Mode::kFragment:
          return false;
        default:
          break;
      }
      break;
    default:
      break;
  }
  if (mode == Mode::kFragment && (c == '!' || c == '(' || c == ')' || c == '*')) return false;
  return true;
}

errors::Error EscapeError(std::string_view s) {
  return errors::New("invalid URL escape " + strconv::Quote(s));
}

// The first pass checks the whole text and the second decodes without checks, so a failure yields
// no partial text. In a host "%41" is refused, its high digit 4 being below 8, while "%C3" passes.
errors::Result<std::string> Unescape(std::string_view s, Mode mode) {
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return EscapeError(s.substr(i, 3));
      }
      // Only %25 (a zone separator) may escape a byte below 0x80 in a host.
      if (mode == Mode::kHost && Unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
        return EscapeError(s.substr(i, 3));
      }
      // A zone goes into request lines and fields: no control bytes.
      if (mode == Mode::kZone) {
        int b = Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]);
        if (b < 0x20 || b == 0x7F) return EscapeError(s.substr(i, 3));
      }
      i += 3;
      continue;
    }
    // Raw bytes of 0x80 and above pass, so a host may hold UTF-8 text.
    if ((mode == Mode::kHost || mode == Mode::kZone) && static_cast<unsigned char>(c) < 0x80 &&
        ShouldEscape(static_cast<unsigned char>(c), mode)) {
      return errors::New("invalid character " + strconv::Quote(s.substr(i, 1)) + " in host name");
    }
    ++i;
  }
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // "%4A" gives 4 << 4 | 10 = 74, the letter J.
      out += static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
      i += 2;
    } else if (s[i] == '+' && mode == Mode::kQueryComponent) {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

// "%" is escaped in every mode, so the input must be unescaped text: "%20" would become "%2520".
std::string Escape(std::string_view s, Mode mode) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    // Where char is signed, a byte such as 0xC3 would be negative and c >> 4 would index before
    // kHex.
    auto c = static_cast<unsigned char>(ch);
    if (!ShouldEscape(c, mode)) {
      out += ch;
    } else if (c == ' ' && mode == Mode::kQueryComponent) {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool HasCtl(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Splits off "scheme:". A first colon after only scheme characters ends the
// scheme; anything else means there is none.
errors::Error GetScheme(std::string_view raw, std::string* scheme, std::string_view* rest) {
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A scheme starts with a letter, so "1a:b" counts as having none.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return errors::New("missing protocol scheme");
      *scheme = std::string(raw.substr(0, i));
      *rest = raw.substr(i + 1);
      return {};
    }
    break;
  }
  // Also reached for "a/b:c", where the "/" ends the search before the colon.
  scheme->clear();
  *rest = raw;
  return {};
}

// port includes its colon: "", ":" and ":80" pass, "80" does not.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Returns host and port together, decoded. Brackets are tested first because the colons of an IPv6
// address would otherwise be taken for the start of a port.
errors::Result<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t i = host.rfind(']');
    if (i == std::string_view::npos) return errors::New("missing ']' in host");
    std::string_view colon_port = host.substr(i + 1);
    if (!ValidOptionalPort(colon_port)) {
      return errors::New("invalid port " + strconv::Quote(colon_port) + " after host");
    }
    // An IPv6 zone ("%25eth0") is decoded with the looser zone rules.
    size_t zone = host.substr(0, i).find("%25");
    // "[fe80::1%25eth0]:80" is decoded as "[fe80::1", "%25eth0" and "]:80", giving
    // "[fe80::1%eth0]:80"; String escapes the bare "%" again.
    if (zone != std::string_view::npos) {
      auto h1 = Unescape(host.substr(0, zone), Mode::kHost);
      if (!h1.ok()) return h1.error();
      auto h2 = Unescape(host.substr(zone, i - zone), Mode::kZone);
      if (!h2.ok()) return h2.error();
      auto h3 = Unescape(host.substr(i), Mode::kHost);
      if (!h3.ok()) return h3.error();
      return *h1 + *h2 + *h3;
    }
  } else if (size_t i = host.rfind(':'); i != std::string_view::npos) {
    std::string_view colon_port = host.substr(i);
    if (!ValidOptionalPort(colon_port)) {
      return errors::New("invalid port " + strconv::Quote(colon_port) + " after host");
    }
  }
  return Unescape(host, Mode::kHost);
}

// Lets "%" through, as Unescape checks its digits afterwards, and "@", as the caller splits at the
// last one.
bool ValidUserinfo(std::string_view s) {
  for (char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
    switch (c) {
      case '-':
      case '.':
      case '_':
      case ':':
      case '~':
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case '%':
      case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

// Fills u as it goes, so after an error u may be half filled; Parse then drops it. The query is
// cut before the authority is sought, so a "/" or "@" inside a query is not taken for a separator.
errors::Error ParseWithoutFragment(std::string_view raw, URL* u) {
  if (HasCtl(raw)) return errors::New("net/url: invalid control character in URL");
  if (raw == "*") {
    u->path = u->raw_path = "*";
    return {};
  }
  std::string_view rest;
  if (auto err = GetScheme(raw, &u->scheme, &rest)) return err;
  for (char& c : u->scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  // A lone "?" at the end leaves raw_query empty, so force_query records it; otherwise "/a?" would
  // be written back as "/a".
  if (!rest.empty() && rest.back() == '?' && rest.find('?') == rest.size() - 1) {
    u->force_query = true;
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u->raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  // "mailto:joe" becomes scheme and opaque "joe", with both path fields left empty. Without a
  // scheme, "1a:b" is refused, but "./1a:b" passes because its colon is in the second segment.
  if (rest.empty() || rest[0] != '/') {
    if (!u->scheme.empty()) {
      u->opaque = std::string(rest);
      return {};
    }
    std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) {
      return errors::New("first path segment in URL cannot contain colon");
    }
  }

  if ((!u->scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (size_t i = authority.find('/'); i != std::string_view::npos) {
      rest = authority.substr(i);
      authority = authority.substr(0, i);
    }
    u->has_authority = true;
    std::string_view host_part = authority;
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      host_part = authority.substr(at + 1);
      auto host = ParseHost(host_part);
      if (!host.ok()) return host.error();
      std::string_view userinfo = authority.substr(0, at);
      if (!ValidUserinfo(userinfo)) return errors::New("net/url: invalid userinfo");
      // Decoded only to check the escapes. The raw form is kept, since a decoded ":" or "@" could
      // no longer be told from a separator.
      auto decoded = Unescape(userinfo, Mode::kUserPassword);
      if (!decoded.ok()) return decoded.error();
      u->userinfo = std::string(userinfo);
      u->host = std::move(host).value();
    } else {
      auto host = ParseHost(host_part);
      if (!host.ok()) return host.error();
      u->host = std::move(host).value();
    }
  }
  auto path = Unescape(rest, Mode::kPath);
  if (!path.ok()) return path.error();
  u->path = std::move(path).value();
  u->raw_path = std::string(rest);
  return {};
}

}  // namespace

// The first "#" is cut before all else, so a "?" after it belongs to the fragment. An empty
// fragment, as in "a#", counts as none.
errors::Result<URL> Parse(std::string_view raw) {
  std::string_view without_fragment = raw;
  std::string_view frag;
  bool has_frag = false;
  if (size_t h = raw.find('#'); h != std::string_view::npos) {
    without_fragment = raw.substr(0, h);
    frag = raw.substr(h + 1);
    has_frag = true;
  }
  URL u;
  if (auto err = ParseWithoutFragment(without_fragment, &u)) {
    return errors::Wrap(err, "parse " + strconv::Quote(without_fragment));
  }
  if (has_frag && !frag.empty()) {
    auto f = Unescape(frag, Mode::kFragment);
    if (!f.ok()) return errors::Wrap(f.error(), "parse " + strconv::Quote(raw));
    u.fragment = std::move(f).value();
  }
  return u;
}

// In "[::1]:80" the bracket closes at 4, so the 3 characters from 1 on are returned: "::1".
std::string URL::Hostname() const {
  std::string_view h = host;
  if (!h.empty() && h[0] == '[') {
    size_t end = h.find(']');
    return std::string(h.substr(1, end == std::string_view::npos ? h.npos : end - 1));
  }
  size_t colon = h.rfind(':');
  return std::string(colon == std::string_view::npos ? h : h.substr(0, colon));
}

std::string URL::Port() const {
  std::string_view h = host;
  size_t colon = h.rfind(':');
  if (colon == std::string_view::npos) return "";
  // In "[::1]" the last colon is at 2 and "]" at 4, so the colon belongs to the address and there
  // is no port.
  if (h[0] == '[' && h.rfind(']') > colon) return "";
  return std::string(h.substr(colon + 1));
}

std::string URL::RequestURI() const {
  std::string out = opaque.empty() ? raw_path : opaque;
  if (out.empty()) out = "/";
  if (force_query || !raw_query.empty()) out += "?" + raw_query;
  return out;
}

// Only host and fragment are escaped here; the other parts are held raw, and escaping them again
// would double their "%".
std::string URL::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (has_authority || !host.empty()) {
      out += "//";
      if (!userinfo.empty()) out += userinfo + "@";
      out += Escape(host, Mode::kHost);
    }
    out += raw_path;
  }
  if (force_query || !raw_query.empty()) out += "?" + raw_query;
  if (!fragment.empty()) out += "#" + Escape(fragment, Mode::kFragment);
  return out;
}

namespace {

// Turns "/a/b" into "/a"; with no slash left it clears out, so ".." cannot climb above the root.
void PopSegment(std::string* out) {
  size_t slash = out->rfind('/');
  out->erase(slash == std::string::npos ? 0 : slash);
}

// Each pass shortens in, so the loop ends. For "/a/b/../c", out grows to "/a/b", "/../c" cuts it
// to "/a" and leaves "/c", and the result is "/a/c".
std::string RemoveDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      // The second slash stays, to open the next segment.
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      in.remove_prefix(3);
      PopSegment(&out);
    } else if (in == "/..") {
      in = "/";
      PopSegment(&out);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // Searching from 1 skips the segment's own leading slash; from 0 the length would be 0 and
      // the loop would never advance.
      size_t next = in.find('/', 1);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

}  // namespace

// Takes parts from ref and fills in from base down to the first part that ref has; the fragment of
// base is never carried over. The work is done on raw_path and path is decoded last, so "%2F" is
// not taken for a separator.
errors::Result<URL> ResolveReference(const URL& base, std::string_view ref) {
  auto parsed = Parse(ref);
  if (!parsed.ok()) return parsed.error();
  URL r = std::move(parsed).value();
  URL t;
  if (!r.scheme.empty()) {
    t = r;
    if (t.opaque.empty()) t.raw_path = RemoveDotSegments(r.raw_path);
  } else {
    t.scheme = base.scheme;
    if (r.has_authority) {
      t.has_authority = true;
      t.userinfo = r.userinfo;
      t.host = r.host;
      t.raw_path = RemoveDotSegments(r.raw_path);
      t.raw_query = r.raw_query;
      t.force_query = r.force_query;
    } else {
      t.has_authority = base.has_authority;
      t.userinfo = base.userinfo;
      t.host = base.host;
      if (r.raw_path.empty()) {
        t.raw_path = base.raw_path;
        // A bare "?" counts as a query and so replaces the one of base with an empty one.
        bool has_query = r.force_query || !r.raw_query.empty();
        t.raw_query = has_query ? r.raw_query : base.raw_query;
        t.force_query = has_query ? r.force_query : base.force_query;
      } else {
        if (r.raw_path.starts_with("/")) {
          t.raw_path = RemoveDotSegments(r.raw_path);
        } else {
          std::string merged;
          if (base.has_authority && base.raw_path.empty()) {
            merged = "/" + r.raw_path;
          } else {
            // What follows the last slash of base is replaced: "/a/b" with "c" gives "/a/c".
            size_t slash = base.raw_path.rfind('/');
            merged =
                (slash == std::string::npos ? "" : base.raw_path.substr(0, slash + 1)) + r.raw_path;
          }
          t.raw_path = RemoveDotSegments(merged);
        }
        t.raw_query = r.raw_query;
        t.force_query = r.force_query;
      }
    }
    t.fragment = r.fragment;
  }
  auto path = Unescape(t.raw_path, Mode::kPath);
  if (!path.ok()) return path.error();
  t.path = std::move(path).value();
  return t;
}

std::string EscapeUnprintable(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x21 || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string PathEscape(std::string_view s) { return Escape(s, Mode::kPathSegment); }

// Escape leaves dots alone, so these two values need their own answer; "..." passes unchanged.
std::string PathSegment(std::string_view s) {
  if (s == ".") return "%2E";
  if (s == "..") return "%2E%2E";
  return PathEscape(s);
}
std::string QueryEscape(std::string_view s) { return Escape(s, Mode::kQueryComponent); }
errors::Result<std::string> QueryUnescape(std::string_view s) {
  return Unescape(s, Mode::kQueryComponent);
}
errors::Result<std::string> PathUnescape(std::string_view s) {
  return Unescape(s, Mode::kPathSegment);
}

// A bad pair costs only itself. first_error may be null, and an error already set in it is kept,
// so pass it in empty.
Values ParseQuery(std::string_view query, errors::Error* first_error) {
  Values out;
  while (!query.empty()) {
    std::string_view pair = query.substr(0, query.find('&'));
    // Equal sizes mean no "&" was found; pair.size() + 1 would then lie past the end, where substr
    // throws.
    query = pair.size() < query.size() ? query.substr(pair.size() + 1) : std::string_view();
    if (pair.empty()) continue;
    if (pair.find(';') != std::string_view::npos) {
      if (first_error && !*first_error)
        *first_error = errors::New("invalid semicolon separator in query");
      continue;
    }
    // Only the first "=" splits, so "a=b=c" has the value "b=c"; a pair without one gets an empty
    // value.
    size_t eq = pair.find('=');
    auto key = QueryUnescape(pair.substr(0, eq));
    auto value = QueryUnescape(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (!key.ok() || !value.ok()) {
      if (first_error && !*first_error) *first_error = key.ok() ? value.error() : key.error();
      continue;
    }
    out[*key].push_back(*value);
  }
  return out;
}

std::string Encode(const Values& values) {
  std::string out;
  for (const auto& [k, vs] : values) {
    for (const auto& v : vs) {
      // Every pair writes at least "=", so out is empty only before the first one, even when key
      // and value are empty.
      if (!out.empty()) out += '&';
      out += QueryEscape(k) + "=" + QueryEscape(v);
    }
  }
  return out;
}

}  // namespace urls
