// What the self-update library knows of the running build: its version and
// where its newer images are published.
#pragma once

#include <string>

#include "platform/errors/result.h"

namespace ravolt {

struct Meta {
  std::string Version;     // the running version; empty in development builds
  std::string WebRootURL;  // the download root
  std::string Distribution;
  std::string GOOS;
  std::string GOARCH;
  // PEM key that signs published images; without one nothing is installed.
  std::string PublicKey;

  // True when every setting an upgrade needs is present.
  bool IsEnabled() const;
};

// The build's settings and target. Distribution ends with the executable
// suffix of the target (".exe" on Windows).
Meta CurrentMeta();

// The published locations of the version text, the image and the image's
// detached signature.
struct Locations {
  std::string version;
  std::string image;
  std::string signature;
};
// Errors are "failed to parse web root url: <reason>".
errors::Result<Locations> PublishedLocations(const Meta& meta);

}  // namespace ravolt
