// The starter templates the deploy road offers for an empty directory: the
// fixed table, the select list over it, and the installation of one
// template: its zip archive downloaded to a temporary file and unpacked
// into a folder without the archive's root folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/errors/result.h"
#include "platform/http/http.h"
#include "platform/iostreams/iostreams.h"

namespace quickstart {

inline constexpr uint64_t kMaxDownload = uint64_t{1} << 30;
inline constexpr uint64_t kMaxUnpacked = uint64_t{1} << 30;

// What an installation may use; the defaults are the program's.
struct InstallOptions {
  const http::Client* client = nullptr;  // none: the default client
  std::string temp_dir{};                // empty: the system's
  uint64_t max_download = kMaxDownload;  // bytes of the archive
  uint64_t max_unpacked = kMaxUnpacked;  // bytes of all its files together
};

struct Quickstart {
  std::string Name;
  std::string Description;
  std::string TarURL;  // empty until Prepare

  // Sets TarURL from the archive base when it is empty.
  void Prepare();

  // Downloads the archive and unpacks it into dest, the root folder Name +
  // "-master" taken off. "extracting <path>" goes to standard error for
  // each file. The temporary file is removed whatever happens.
  errors::Error Install(const context::Context& ctx, iostreams::IOStreams& io,
                        const std::string& dest, const InstallOptions& options = {}) const;

  // The archive downloaded to a new temporary file, closed: its path.
  errors::Result<std::string> DownloadTemp(const context::Context& ctx,
                                           const InstallOptions& options = {}) const;
};

// The address of a template's archive: the archive base (a build setting)
// and "/<name>/archive/master.zip".
std::string ArchiveURL(std::string_view name);

// The templates, in the order offered, each prepared when first asked for.
const std::vector<Quickstart>& Wellknown();

// A select list labelled "Quickstart" over Wellknown; the select's error
// (an interrupt, the end of input) is returned as it is.
errors::Result<Quickstart> Pick(iostreams::IOStreams& io);

// Unpacks the zip archive at path into target (made with its parents,
// 0755), the folder root_dir of the archive taken off.
errors::Error Unzip(iostreams::IOStreams& io, const std::string& archive, const std::string& target,
                    const std::string& root_dir, uint64_t max_unpacked = kMaxUnpacked);

}  // namespace quickstart
