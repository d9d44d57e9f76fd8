// Certificates: the TLS certificates an environment's endpoints serve,
// uploaded as PEM files or requested by domain name (then renewed by the
// platform), listed with their chains and deleted by id or domain name.
// Every operation works in the environment a flag names, or the current
// one, and reads afresh: nothing is cached.
//
// The files' contents (a private key among them) travel in the creation
// request's body only; they reach no output, error text or debug dump.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ostrel/models/environments.h"
#include "platform/context/context.h"
#include "platform/errors/result.h"

namespace certificates {

using ostrel::models::CertificateHeader;

// The names joined by ", "; nothing for none.
std::string FormatDNSNames(const ostrel::models::TextList& names);

// What the commands call; tests put a fake in its place. `environment` is
// the flag's text: an environment's id or name, or empty for the current one.
// The server's refusals of a creation or a deletion (a conflict, an invalid
// value) come back as its message.
class Manager {
 public:
  virtual ~Manager() = default;

  // Uploads the files' contents, in order, as one certificate; a file that
  // cannot be read fails it before anything else happens.
  virtual errors::Result<CertificateHeader> CreateUI(
      const context::Context& ctx, const std::string& environment,
      const std::vector<std::string>& file_paths) = 0;
  // Requests a certificate for the names, renewed automatically.
  virtual errors::Result<CertificateHeader> RequestUI(
      const context::Context& ctx, const std::string& environment,
      const std::vector<std::string>& dns_names) = 0;
  // In the order the server sent them.
  virtual errors::Result<std::vector<CertificateHeader>> List(const context::Context& ctx,
                                                              const std::string& environment) = 0;
  // Each certificate with its expiry and a table of its chain.
  virtual errors::Error ListUI(const context::Context& ctx, const std::string& environment) = 0;
  // Deletes the certificate with that id or DNS name, after a confirmation
  // unless forced.
  virtual errors::Error DeleteUI(const context::Context& ctx, const std::string& environment,
                                 bool force, const std::string& domain) = 0;
  // The first certificate whose id, else one of whose names, is the text
  // (each certificate's id before its names); none for an empty text.
  virtual errors::Result<std::optional<CertificateHeader>> findByDomain(
      const context::Context& ctx, const std::string& environment, const std::string& domain) = 0;
};

}  // namespace certificates
