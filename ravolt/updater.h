// The self-update library: asks the download site for the published
// version, downloads a different one, checks its signature and puts it in
// place of the running executable.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/context/context.h"
#include "platform/errors/result.h"
#include "platform/task/task.h"
#include "ravolt/fetch.h"
#include "ravolt/meta.h"
#include "ravolt/version_text.h"

namespace ravolt {

// Caps on what the site may send.
inline constexpr size_t kMaxVersionBytes = 1024;
inline constexpr size_t kMaxImageBytes = 256u << 20;
inline constexpr size_t kMaxSignatureBytes = 4096;

// How long the site may take, so that a site sending a byte now and then
// cannot hold a command's exit (the idle limit restarts on every byte).
struct UpdaterOptions {
  // The version text and the signature are small: each request ends within
  // this time.
  std::chrono::milliseconds text_total{std::chrono::seconds(30)};
  // The image may be large: its download ends when it averages less than
  // image_min_rate bytes a second over image_rate_period.
  size_t image_min_rate = 10 << 10;
  std::chrono::milliseconds image_rate_period{std::chrono::seconds(30)};
};

// An Apply failure that trying again would repeat, each time after a whole
// download: an image that came whole and failed its signature check, or an
// executable whose place cannot be written. A failure of the site or the
// connection (a status other than 200, a lost or slow transfer) is not one.
// Its text is the cause's.
class LastingError : public errors::ErrorBase {
 public:
  explicit LastingError(errors::Error cause) : cause_(std::move(cause)) {}
  std::string Text() const override { return cause_.message(); }
  errors::Error Cause() const override { return cause_; }

 private:
  errors::Error cause_;
};

// A published version that differs from the running one.
class AvailableUpgrade : public std::enable_shared_from_this<AvailableUpgrade> {
 public:
  AvailableUpgrade(std::string version, Meta meta, std::shared_ptr<Fetcher> client,
                   std::string executable, UpdaterOptions options = {});

  const std::string Version;
  const Meta meta;

  // Starts the download in a background task; its result is dropped, and
  // so is a task that cannot start (Apply downloads then). The upgrade's
  // end waits for the task.
  void StartPreDownload(const context::Context& ctx);
  // Downloads (unless done), checks the signature, then replaces the
  // running executable. An image that fails the check is dropped before
  // anything on disk changes. Failures that would recur are LastingError;
  // another process installing at the moment is InstallBusyError.
  errors::Error Apply(const context::Context& ctx);
  // Releases the downloaded image.
  void Close();

  // True while an image is held (for tests).
  bool HasContent();

 private:
  // Needs content_mutex_ held.
  errors::Error DownloadLocked(const context::Context& ctx);
  // The signature's download failure as it is; a bad signature as
  // LastingError.
  errors::Error Verify(const context::Context& ctx, const std::string& image);

  std::shared_ptr<Fetcher> client_;
  std::string executable_;  // empty: the file the system reports
  UpdaterOptions options_;
  std::mutex content_mutex_;
  std::optional<std::string> content_;
  std::mutex pre_download_mu_;
  task::Task pre_download_;  // last: joined before what it uses goes
};

class Updater {
 public:
  Updater(Meta meta, std::shared_ptr<Fetcher> client, UpdaterOptions options = {});

  bool IsEnabled() const { return meta_.IsEnabled(); }
  const Meta& meta() const { return meta_; }

  // The upgrade on offer, or nullptr when the published version is the
  // running one (or the updater is off).
  errors::Result<std::shared_ptr<AvailableUpgrade>> Check(const context::Context& ctx);

  // Replaces this file instead of the running executable (tests).
  void SetExecutable(std::string path) { executable_ = std::move(path); }

 private:
  Meta meta_;
  std::shared_ptr<Fetcher> client_;
  UpdaterOptions options_;
  std::string executable_;
};

// The updater over the HTTP client with the default limits.
std::unique_ptr<Updater> New(Meta meta);

}  // namespace ravolt
