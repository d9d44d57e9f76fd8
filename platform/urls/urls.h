// URL parsing (RFC 3986, with the error texts users see in messages) and the
// percent-encodings of path segments and query components.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/result.h"

namespace urls {

struct URL {
  std::string scheme;    // lower case; empty for a relative reference
  std::string opaque;    // what follows "scheme:" when no "/" does
  std::string userinfo;  // raw, as written before "@"
  bool has_authority = false;
  std::string host;      // host with ":port", percent-decoded
  std::string path;      // percent-decoded
  std::string raw_path;  // the path exactly as written
  std::string raw_query;
  std::string fragment;  // percent-decoded
  bool force_query = false;

  // Host without port (brackets of an IPv6 literal removed).
  std::string Hostname() const;
  // Port digits, or "".
  std::string Port() const;
  // The path and query as they go on a request line: the path byte for byte
  // ("/" when empty), then "?" and the query when there is one.
  std::string RequestURI() const;
  // The URL written back; a parsed URL gives its input again (fragments
  // re-escaped).
  std::string String() const;
};

// Parses an absolute URL or a relative reference. Errors read
// `parse "<input>": <reason>`.
errors::Result<URL> Parse(std::string_view raw);

// Resolves ref against base (RFC 3986 section 5.2), as a browser resolves a
// link or a client a Location header. Paths keep their bytes; only "." and
// ".." segments are removed.
errors::Result<URL> ResolveReference(const URL& base, std::string_view ref);

// Escapes text to stand as one path segment: letters, digits, - _ . ~ and
// $ & + : = @ stay; every other byte becomes %XX (upper-case hex).
std::string PathEscape(std::string_view s);
// PathEscape for a value that must stay one segment of a request path
// whatever it holds: a value of "." or ".." becomes "%2E" or "%2E%2E", so
// that no one who cleans the path resolves it to another resource.
std::string PathSegment(std::string_view s);
// Escapes text for a query key or value: letters, digits and - _ . ~ stay,
// a blank becomes "+", every other byte %XX.
std::string QueryEscape(std::string_view s);
// Percent-encodes blanks, control bytes and bytes of 0x7F and above, as
// a request line cannot carry them; every other byte, escapes included,
// stays as written.
std::string EscapeUnprintable(std::string_view s);
// Reverses QueryEscape ("+" is a blank).
errors::Result<std::string> QueryUnescape(std::string_view s);
// Reverses PathEscape ("+" stays).
errors::Result<std::string> PathUnescape(std::string_view s);

// Query values by key, each key with its values in the order given.
using Values = std::map<std::string, std::vector<std::string>>;
// Parses "a=1&b=2"; an undecodable pair is skipped and the first such error
// returned beside what was parsed.
Values ParseQuery(std::string_view query, errors::Error* first_error = nullptr);
// Encodes with keys in ascending byte order: k=v joined by "&".
std::string Encode(const Values& values);

}  // namespace urls
