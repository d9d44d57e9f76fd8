/*
 * Assembles the API client: a configuration becomes a transport, and the transport is shared
 * between the service record and its operations client. The HTTP constructors all end in New,
 * after filling in a default configuration where none is given.
 */
#include "ostrel/client/corvalen_service.h"

#include "platform/settings/settings.h"

namespace ostrel::client {

const std::vector<std::string>& DefaultSchemes() {
  static const std::vector<std::string> schemes = {"http", "https"};
  return schemes;
}

TransportConfig DefaultTransportConfig() {
  return TransportConfig{buildsettings::APIHost(), "/", DefaultSchemes()};
}

void CorvalenService::SetTransport(std::shared_ptr<Transport> t) {
  transport = std::move(t);
  // Passes the member, as t has been moved from. A service built without New may have no
  // operations client yet.
  if (Operations) Operations->SetTransport(transport);
}

CorvalenService New(std::shared_ptr<Transport> transport, const models::FormatRegistry* formats) {
  CorvalenService svc;
  // Copied before the move below, so both holders refer to the same transport.
  svc.transport = transport;
  svc.Operations = operations::New(std::move(transport), formats);
  return svc;
}

CorvalenService NewHTTPClientWithConfig(const models::FormatRegistry* formats,
                                        const TransportConfig* config, io::Writer& dump_out) {
  // The configuration is copied, so the caller's may change or go away afterwards.
  TransportConfig cfg = config ? *config : DefaultTransportConfig();
  return New(std::make_shared<Transport>(std::move(cfg), dump_out), formats);
}

CorvalenService NewHTTPClientWithConfig(const TransportConfig* config, io::Writer& dump_out) {
  return NewHTTPClientWithConfig(nullptr, config, dump_out);
}

CorvalenService NewHTTPClient(io::Writer& dump_out, const models::FormatRegistry* formats) {
  return NewHTTPClientWithConfig(formats, nullptr, dump_out);
}

}  // namespace ostrel::client
