// The providers manager over the API: the class behind providers::Manager and
// the factory the process builds it with. Only its builders and its tests
// include this header; the commands see the interface alone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pkg/identity/identities.h"
#include "pkg/ostrelcommons/api.h"
#include "pkg/providers/providers.h"
#include "pkg/statusprint/statusprint.h"
#include "platform/iostreams/iostreams.h"

namespace providers {

class Providers : public Manager {
 public:
  Providers(iostreams::IOStreams& io, ostrelcommons::Api api, ostrelcommons::IDSource new_id = {});

  errors::Result<Accounts> List(const context::Context& ctx) override;
  errors::Result<ProviderAccountHeader> Create(const context::Context& ctx, const std::string& name,
                                               const std::string& token,
                                               const std::string& access_key_id,
                                               const std::string& secret_access_key,
                                               const std::string& vendor_id) override;
  errors::Result<ProviderAccountHeader> CreateUI(const context::Context& ctx,
                                                 const std::string& name, const std::string& token,
                                                 const std::string& access_key_id,
                                                 const std::string& secret_access_key,
                                                 const std::string& vendor_id,
                                                 bool unmasked) override;
  errors::Error ListUI(const context::Context& ctx, bool show_identifiers) override;
  errors::Result<ProviderAccountHeader> PickUI(const context::Context& ctx) override;
  errors::Result<std::optional<ProviderAccountHeader>> FindName(const context::Context& ctx,
                                                                const std::string& name) override;
  errors::Result<std::optional<ProviderAccountHeader>> FindID(const context::Context& ctx,
                                                              const std::string& id) override;
  errors::Result<ProviderAccountHeader> RequireName(const context::Context& ctx,
                                                    const std::string& name) override;

  errors::Result<ProviderAccountRegionDescriptions> ListRegions(
      const context::Context& ctx, const std::string& provider_id) override;
  errors::Result<ProviderAccountSizeDescriptions> ListSizes(const context::Context& ctx,
                                                            const ProviderAccountHeader& provider,
                                                            const std::string& region) override;
  errors::Result<ProviderAccountRegionDescription> PickRegionUI(
      const context::Context& ctx, const std::string& provider_id) override;
  errors::Result<ProviderAccountSizeDescription> PickSizeUI(const context::Context& ctx,
                                                            const ProviderAccountHeader& provider,
                                                            const std::string& region) override;

  // The status line printer the rack operations share; nothing here
  // prints through it.
  statusprint::Status& Status() { return status_; }

 private:
  iostreams::IOStreams& io_;
  statusprint::Status status_;
  ostrelcommons::Api api_;
  ostrelcommons::IDSource new_id_;
};

// The manager over the process's streams and sign-in state.
std::shared_ptr<Providers> New(iostreams::IOStreams& io, ostrelcommons::Api api);

}  // namespace providers
