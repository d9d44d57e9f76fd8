/*
 * Keeps the process's one list of vendors, built on first use and extended by RegisterVendor. Both
 * ways in pass through Filled, so each stored vendor has a prompt title and guide link derived
 * from its ID. Duplicate IDs are accepted, and VendorByID then returns the earliest.
 */
#include "pkg/providers/vendors.h"

#include <fmt/core.h>

#include <algorithm>

#include "platform/settings/settings.h"

namespace providers {

namespace {

Vendor Filled(Vendor v) {
  v.PromptTitle = fmt::format("[{}] {}", v.ID, v.Title);
  v.CredentialsInstructionsLink = CredentialsInstructionsLink(v.ID);
  return v;
}

// Built on first use, so the home page setting (read from the environment
// in the test build) is known by then.
std::vector<Vendor>& Registry() {
  static std::vector<Vendor> registry = [] {
    std::vector<Vendor> r;
    r.push_back(Filled({.ID = "do",
                        .Title = "DigitalOcean",
                        .RequiredCredentialTypes = {{kCredentialToken}},
                        .CredentialsDescription = "an API Token"}));
    r.push_back(
        Filled({.ID = "aws",
                .Title = "Amazon Web Services",
                .RequiredCredentialTypes = {{kCredentialAccessKeyID, kCredentialSecretAccessKey}},
                .CredentialsDescription = "an Access Key ID and Secret Access Key"}));
    return r;
  }();
  return registry;
}

}  // namespace

bool CredentialTypes::Contains(const CredentialType& type) const {
  return std::find(types.begin(), types.end(), type) != types.end();
}

const std::vector<Vendor>& Vendors() { return Registry(); }

// Appending may move the vector's storage, so references into Vendors() taken before this call
// must not be used after it.
void RegisterVendor(Vendor vendor) { Registry().push_back(Filled(std::move(vendor))); }

std::optional<Vendor> VendorByID(const std::string& id) {
  for (const auto& v : Registry()) {
    if (v.ID == id) return v;
  }
  return std::nullopt;
}

std::string CredentialsInstructionsLink(const std::string& vendor_id) {
  // Trailing slashes are dropped so the join has exactly one: a root ending in "//" still gives
  // "<root>/guides/vendors/do#credentials".
  std::string root = buildsettings::HomePage();
  while (!root.empty() && root.back() == '/') root.pop_back();
  return fmt::format("{}/guides/vendors/{}#credentials", root, vendor_id);
}

}  // namespace providers
