// The API server the program talks to, chosen afresh for every call from
// CORVALEN_SERVER_URL or the build's default, the typed client built over it,
// and the addresses of the two raw calls Api makes (the log-stream GET and
// the remote-command websocket).
#pragma once

#include <string>
#include <string_view>

#include "ostrel/client/corvalen_service.h"
#include "platform/errors/result.h"
#include "platform/http/http.h"
#include "platform/iostreams/iostreams.h"

namespace ostrelcommons {

struct ServerEndpoint {
  std::string address;  // host with port, as the URL gives it
  std::string scheme;   // lower case
};

// The server from CORVALEN_SERVER_URL (when not empty), else the build's
// default URL, else the default API host over https. An unparsable URL is
// an error "failed to parse CORVALEN_SERVER_URL: <reason>".
errors::Result<ServerEndpoint> EnvEndpoint();

// The configuration for the chosen server: DefaultTransportConfig() with
// Host and a single scheme set. An unparsable URL ends the process with
// status 1 after printing the error on ios's standard error; nothing is
// sent.
ostrel::client::TransportConfig GetCfg(iostreams::IOStreams& ios);

// scheme "://" host base-path path, joined without cleaning.
std::string RawURL(const ostrel::client::TransportConfig& cfg, const std::string& path);

struct RawOptions {
  std::string BearerToken;
};

// A new client for the chosen server; its debug dump goes to ios's
// standard error (ios must outlive it).
ostrel::client::CorvalenService NewClient(iostreams::IOStreams& ios);

// The first bytes of a reply for an error text: at most 200 bytes,
// escaped, cut on a character boundary with "..." after a cut, trailing
// white space dropped.
std::string ReplyExcerpt(std::string_view text);
// The same of a body, of which no more is read than the excerpt can show;
// the body is closed.
std::string ReadReplyExcerpt(http::Body& body);

// The websocket address Api::RawWS dials for a raw URL: the first
// "https://" turned into "wss://" and the first "http://" into "ws://".
std::string WebsocketURL(std::string raw_url);

}  // namespace ostrelcommons
