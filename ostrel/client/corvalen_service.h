// The API client: the operations client over a REST transport bound to one
// server, and the transport's configuration.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ostrel/client/operations/client.h"
#include "ostrel/client/runtime/transport.h"

namespace ostrel::client {

using runtime::Transport;
using runtime::TransportConfig;

// "http" and "https", in this order.
const std::vector<std::string>& DefaultSchemes();

// Host = the build's default API host, BasePath = "/", Schemes =
// DefaultSchemes().
TransportConfig DefaultTransportConfig();

// Owned by the caller that asked for it; each has its own transport.
struct CorvalenService {
  std::shared_ptr<operations::ClientService> Operations;
  std::shared_ptr<Transport> transport;

  // Stores the transport and hands it to the operations client.
  void SetTransport(std::shared_ptr<Transport> t);
};

// A service over a new transport for config (absent: DefaultTransportConfig());
// formats absent means the default registry. The transport's debug dump
// goes to dump_out, which must outlive the service.
CorvalenService NewHTTPClientWithConfig(const models::FormatRegistry* formats,
                                        const TransportConfig* config, io::Writer& dump_out);
CorvalenService NewHTTPClientWithConfig(const TransportConfig* config, io::Writer& dump_out);
CorvalenService NewHTTPClient(io::Writer& dump_out,
                              const models::FormatRegistry* formats = nullptr);
CorvalenService New(std::shared_ptr<Transport> transport,
                    const models::FormatRegistry* formats = nullptr);

}  // namespace ostrel::client
