/*
 * Checks URL parsing, escaping, query handling and reference resolution against exact strings.
 * Most tests walk a table of inputs and expected outputs and name the failing input in the
 * message. Parsed values come back as results, so a test asserts success before it looks inside
 * one. The double-slash paths that recur in the tables must come through parsing, printing and
 * resolving with both slashes.
 */
#include "platform/urls/urls.h"

#include <gtest/gtest.h>

namespace {

// The scheme is lower-cased while the host keeps its case, its port and the brackets of an IPv6
// address, and loses any user info. raw_path stays as written: "//a//b/../c" is not cleaned and
// %2F is not decoded, since decoding would turn one segment into two. In a zone, %25 does decode:
// "%25en0" becomes "%en0".
TEST(ParseTest, Parts) {
  struct Case {
    std::string in, scheme, host, raw_path, query, opaque;
  } cases[] = {
      {"http://localhost:8080/api?x=1", "http", "localhost:8080", "/api", "x=1", ""},
      {"HTTPS://Api.Example:443", "https", "Api.Example:443", "", "", ""},
      {"https://u:p@h.example//a//b/../c", "https", "h.example", "//a//b/../c", "", ""},
      {"http://[::1]:9/x", "http", "[::1]:9", "/x", "", ""},
      {"http://[fe80::1%25en0]:9/", "http", "[fe80::1%en0]:9", "/", "", ""},
      // No "//": the rest is opaque and there is no host.
      {"localhost:8080", "localhost", "", "", "", "8080"},
      {"/just/a/path?q", "", "", "/just/a/path", "q", ""},
      {"http://h/a%2Fb", "http", "h", "/a%2Fb", "", ""},
  };
  for (const auto& c : cases) {
    auto u = urls::Parse(c.in);
    // The assertion ends the test at the first failed parse, because the checks after it reach
    // into the parsed value.
    ASSERT_TRUE(u.ok()) << c.in << ": " << u.error().message();
    EXPECT_EQ(u->scheme, c.scheme) << c.in;
    EXPECT_EQ(u->host, c.host) << c.in;
    EXPECT_EQ(u->raw_path, c.raw_path) << c.in;
    EXPECT_EQ(u->raw_query, c.query) << c.in;
    EXPECT_EQ(u->opaque, c.opaque) << c.in;
  }
}

// The whole message is compared: the input in quotes, then the cause with the offending piece. A
// control character in the input is shown escaped, so the message stays on one line.
TEST(ParseTest, Errors) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"http://%zz", R"(parse "http://%zz": invalid URL escape "%zz")"},
      {"http://h/%g", R"(parse "http://h/%g": invalid URL escape "%g")"},
      {"http://h:port/", R"(parse "http://h:port/": invalid port ":port" after host)"},
      {"http://a b/", R"(parse "http://a b/": invalid character " " in host name)"},
      {"://x", R"(parse "://x": missing protocol scheme)"},
      {"1a:b", R"(parse "1a:b": first path segment in URL cannot contain colon)"},
      {"http://h/\n", "parse \"http://h/\\n\": net/url: invalid control character in URL"},
      {"http://[::1/", R"(parse "http://[::1/": missing ']' in host)"},
      // A zone may not decode to a control byte.
      {"http://[fe80::1%25%0D%0AX:%20y]/",
       R"(parse "http://[fe80::1%25%0D%0AX:%20y]/": invalid URL escape "%0D")"},
      {"http://[fe80::1%25a%00]/", R"(parse "http://[fe80::1%25a%00]/": invalid URL escape "%00")"},
      {"http://[fe80::1%25a%7F]/", R"(parse "http://[fe80::1%25a%7F]/": invalid URL escape "%7F")"},
  };
  for (const auto& c : cases) {
    auto u = urls::Parse(c.in);
    ASSERT_FALSE(u.ok()) << c.in;
    EXPECT_EQ(u.error().message(), c.want);
  }
}

// RequestURI is the path and query only, without user info or fragment. An empty path becomes "/"
// there, as a request line needs one. The fragment is held decoded ("frag ") and String escapes it
// again to "frag%20".
TEST(ParseTest, HostnamePortRequestURIAndString) {
  auto u = urls::Parse("https://user@[::1]:8443//environments/e1/logs?startAt=x#frag%20");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->Hostname(), "::1");
  EXPECT_EQ(u->Port(), "8443");
  EXPECT_EQ(u->RequestURI(), "//environments/e1/logs?startAt=x");
  EXPECT_EQ(u->fragment, "frag ");
  EXPECT_EQ(u->String(), "https://user@[::1]:8443//environments/e1/logs?startAt=x#frag%20");
  auto v = urls::Parse("http://h");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->RequestURI(), "/");
  EXPECT_EQ(v->Port(), "");
}

TEST(EscapeTest, SegmentsAndQueries) {
  // Characters such as $&+:=@~ may stand in a path segment as they are, while a slash has to
  // become %2F or it would split the segment.
  EXPECT_EQ(urls::PathEscape("a/b c;?%{}$&+:=@~"), "a%2Fb%20c%3B%3F%25%7B%7D$&+:=@~");
  // A query writes a blank as "+", and escapes & and = because they separate pairs. Escaping goes
  // byte by byte, so the two UTF-8 bytes of é give %C3%A9.
  EXPECT_EQ(urls::QueryEscape("a b&c=d/é"), "a+b%26c%3Dd%2F%C3%A9");
  // A value stays one segment, whole-dot values included.
  const std::pair<const char*, const char*> segments[] = {
      {".", "%2E"},   {"..", "%2E%2E"}, {"...", "..."},   {"../x", "..%2Fx"},
      {"a.b", "a.b"}, {"", ""},         {"?#", "%3F%23"}, {"e 1", "e%201"},
  };
  for (const auto& [value, segment] : segments) {
    EXPECT_EQ(urls::PathSegment(value), segment) << value;
  }
  // A plus sign means a blank only in a query; in a path it stays a plus.
  EXPECT_EQ(*urls::QueryUnescape("a+b%26"), "a b&");
  EXPECT_EQ(*urls::PathUnescape("a+b%2F"), "a+b/");
  EXPECT_FALSE(urls::QueryUnescape("%4").ok());
}

TEST(QueryTest, ParseAndEncodeSorted) {
  errors::Error err;
  // One bad pair does not spoil the rest: it is left out and reported through err, while the pairs
  // around it are kept. The empty piece between the two & adds nothing, and "c" without "=" gets
  // an empty value.
  auto v = urls::ParseQuery("b=2&a=1&a=x+y&bad=%zz&&c", &err);
  EXPECT_EQ(v["a"], (std::vector<std::string>{"1", "x y"}));
  EXPECT_EQ(v["c"], (std::vector<std::string>{""}));
  // count does not insert, where v["bad"] would add the key and change the encoding checked below.
  EXPECT_EQ(v.count("bad"), 0u);
  EXPECT_EQ(err.message(), R"(invalid URL escape "%zz")");
  // Keys come out sorted, but the values of one key keep their order: a=1 stays before a=x+y.
  EXPECT_EQ(urls::Encode(v), "a=1&a=x+y&b=2&c=");
}

}  // namespace

namespace {

// Relative paths replace what follows the base's last slash: for "../d?z", "//a/b/c" gives
// "//a/b/", the dots remove "b", and "//a/d?z" is left. The base's query survives only when the
// reference has neither path nor query, as with "" and "#f".
TEST(ResolveTest, ReferenceForms) {
  auto base = urls::Parse("https://h.example:8443//a/b/c?q=1");
  ASSERT_TRUE(base.ok());
  struct Case {
    std::string ref, want;
  } cases[] = {
      {"http://other/x/../y", "http://other/y"},
      {"//other.example/p", "https://other.example/p"},
      {"/abs//kept", "https://h.example:8443/abs//kept"},
      {"d", "https://h.example:8443//a/b/d"},
      {"../d?z", "https://h.example:8443//a/d?z"},
      {"?only", "https://h.example:8443//a/b/c?only"},
      {"", "https://h.example:8443//a/b/c?q=1"},
      {"#f", "https://h.example:8443//a/b/c?q=1#f"},
  };
  for (const auto& c : cases) {
    auto t = urls::ResolveReference(*base, c.ref);
    ASSERT_TRUE(t.ok()) << c.ref;
    EXPECT_EQ(t->String(), c.want) << c.ref;
  }
  EXPECT_FALSE(urls::ResolveReference(*base, "http://%zz").ok());
}

}  // namespace
