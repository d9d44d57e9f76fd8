// A typed API client of the test's own process for a server at a given
// address ("http://127.0.0.1:8080"), and that server's configuration for
// the raw calls, so a test that reaches a fake through the API need not
// point CORVALEN_SERVER_URL at it.
#pragma once

#include <string>

#include "ostrel/client/corvalen_service.h"
#include "platform/io/io.h"

namespace testsupport {

// The transport configuration of a server at url. A URL that does not
// parse throws std::invalid_argument.
ostrel::client::TransportConfig ServerAt(const std::string& url);
// The debug dump, when DEBUG asks for one, goes to dump_out, which must
// outlive the client. A URL that does not parse throws
// std::invalid_argument.
ostrel::client::CorvalenService ClientFor(const std::string& url, io::Writer& dump_out);
// The same with the dump discarded.
ostrel::client::CorvalenService ClientFor(const std::string& url);

}  // namespace testsupport
