// The cloud vendors a provider account can belong to: what each is called,
// which credentials it needs and where its guide tells how to get them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace providers {

// One credential's name, also its text form and its prompt's label.
using CredentialType = std::string;
inline const CredentialType kCredentialToken = "Token";
inline const CredentialType kCredentialAccessKeyID = "Access Key ID";
inline const CredentialType kCredentialSecretAccessKey = "Secret Access Key";

struct CredentialTypes {
  std::vector<CredentialType> types{};

  bool Contains(const CredentialType& type) const;
  size_t size() const { return types.size(); }
};

struct Vendor {
  std::string ID{};           // sent to the API, compared with an account's vendor
  std::string Title{};        // display name
  std::string PromptTitle{};  // "[do] DigitalOcean", set at registration
  // The web site's guide for the vendor, set at registration.
  std::string CredentialsInstructionsLink{};
  CredentialTypes RequiredCredentialTypes{};
  std::string CredentialsDescription{};  // as the information line names them
};

// The registry in registration order, DigitalOcean then Amazon Web
// Services; filled before its first use and never changed by the program
// afterwards.
const std::vector<Vendor>& Vendors();
// Fills PromptTitle and the link, then appends the vendor.
void RegisterVendor(Vendor vendor);
// A copy of the first vendor with exactly that id.
std::optional<Vendor> VendorByID(const std::string& id);

// The web site's root (the build's home page setting) followed by
// "/guides/vendors/<id>#credentials".
std::string CredentialsInstructionsLink(const std::string& vendor_id);

}  // namespace providers
