/*
 * Finds out whether a different version is published, then fetches, checks and installs its image.
 * Updater::Check compares the published text with the running version and hands what an install
 * needs to a new AvailableUpgrade. Apply there goes through download, signature check and
 * ReplaceExecutable in that order, and stops at the first failure. The image sits in content_
 * under content_mutex_, which an optional background download shares with Apply, so the two do not
 * fetch it side by side.
 */
#include "ravolt/updater.h"

#include "platform/fs/fs.h"
#include "platform/signature/signature.h"
#include "ravolt/replace.h"

namespace ravolt {

namespace {

// Splits a fetch failure into "could not read the body" and "could not ask".
errors::Error Phrase(const errors::Error& err, std::string_view read_phrase,
                     std::string_view request_phrase) {
  // The ReadError itself is dropped and its cause wrapped, so the text reads "failed to download
  // signature: body too large" with no layer between.
  if (err.Is<ReadError>()) return errors::Wrap(err.cause(), std::string(read_phrase));
  return errors::Wrap(err, std::string(request_phrase));
}

// The version text and the signature: small, within a total time.
Bounds TextBounds(const UpdaterOptions& o, size_t max_body) {
  Bounds b;
  b.max_body = max_body;
  b.total = o.text_total;
  return b;
}

}  // namespace

Updater::Updater(Meta meta, std::shared_ptr<Fetcher> client, UpdaterOptions options)
    : meta_(std::move(meta)), client_(std::move(client)), options_(options) {}

errors::Result<std::shared_ptr<AvailableUpgrade>> Updater::Check(const context::Context& ctx) {
  if (!IsEnabled()) return std::shared_ptr<AvailableUpgrade>();
  auto at = PublishedLocations(meta_);
  if (!at.ok()) return at.error();
  auto got = client_->Get(ctx, at->version, TextBounds(options_, kMaxVersionBytes));
  if (!got.ok()) {
    return Phrase(got.error(), "failed to download remote version metadata",
                  "failed to request remote version metadata");
  }
  if (got->status != 200) {
    return errors::Errorf("remote version metadata unknown http status {}", got->status);
  }
  auto published = PublishedVersion(got->body);
  if (!published.ok()) return published.error();
  // Any difference counts, with no ordering of versions: a running v0.8.11 is offered a published
  // v0.8.10.
  if (*published == meta_.Version) return std::shared_ptr<AvailableUpgrade>();
  return std::make_shared<AvailableUpgrade>(std::move(*published), meta_, client_, executable_,
                                            options_);
}

AvailableUpgrade::AvailableUpgrade(std::string version, Meta meta, std::shared_ptr<Fetcher> client,
                                   std::string executable, UpdaterOptions options)
    : Version(std::move(version)),
      meta(std::move(meta)),
      client_(std::move(client)),
      executable_(std::move(executable)),
      options_(options) {}

errors::Error AvailableUpgrade::DownloadLocked(const context::Context& ctx) {
  // Already fetched, by the background task or an earlier Apply.
  if (content_) return {};
  auto at = PublishedLocations(meta);
  if (!at.ok()) return at.error();
  Bounds bounds;
  bounds.max_body = kMaxImageBytes;
  bounds.min_rate = options_.image_min_rate;
  bounds.rate_period = options_.image_rate_period;
  auto got = client_->Get(ctx, at->image, bounds);
  if (!got.ok()) {
    return Phrase(got.error(), "failed to download distribution",
                  "failed to download distribution");
  }
  if (got->status != 200) {
    return errors::Errorf("remote distribution download unknown http status {}: {}", got->status,
                          at->image);
  }
  content_ = std::move(got->body);
  return {};
}

void AvailableUpgrade::StartPreDownload(const context::Context& ctx) {
  std::lock_guard<std::mutex> started(pre_download_mu_);
  if (pre_download_.Started()) return;
  (void)pre_download_.Start("the download", [this, ctx] {
    // Takes the same mutex as Apply: an Apply that comes meanwhile waits for this download and
    // then finds content_ set, or downloads by itself if this one failed.
    std::lock_guard<std::mutex> lock(content_mutex_);
    (void)DownloadLocked(ctx);
  });
}

errors::Error AvailableUpgrade::Verify(const context::Context& ctx, const std::string& image) {
  auto at = PublishedLocations(meta);
  if (!at.ok()) return at.error();
  auto got = client_->Get(ctx, at->signature, TextBounds(options_, kMaxSignatureBytes));
  if (!got.ok())
    return Phrase(got.error(), "failed to download signature", "failed to download signature");
  if (got->status != 200) {
    return errors::Errorf("remote signature download unknown http status {}: {}", got->status,
                          at->signature);
  }
  if (auto err = signature::VerifyP256(meta.PublicKey, image, got->body)) {
    // Image and signature have both arrived by now, so this is marked as lasting; the fetch
    // failures above stay plain errors.
    return errors::Error::Make<LastingError>(
        errors::Wrap(std::move(err), "distribution signature check failed"));
  }
  return {};
}

errors::Error AvailableUpgrade::Apply(const context::Context& ctx) {
  // Held throughout, so the image checked is the image installed.
  std::lock_guard<std::mutex> lock(content_mutex_);
  if (auto err = DownloadLocked(ctx)) return err;
  if (auto err = Verify(ctx, *content_)) {
    // Dropped even when only the signature could not be fetched, so the next Apply downloads the
    // image again.
    content_.reset();
    // Verify has already put the phrase below on a LastingError; wrapping again would double it.
    if (err.Is<LastingError>()) return err;
    return errors::Wrap(err, "distribution signature check failed");
  }
  std::string exe = executable_;
  if (exe.empty()) {
    auto found = fs::Executable();
    if (!found.ok()) return errors::Error::Make<LastingError>(found.error());
    exe = *found;
  }
  errors::Error err = ReplaceExecutable(exe, *content_);
  // Busy is passed on bare and content_ stays filled, so a later Apply need not download the image
  // again; other replacement failures become LastingError.
  if (!err || err.Is<InstallBusyError>()) return err;
  return errors::Error::Make<LastingError>(std::move(err));
}

void AvailableUpgrade::Close() {
  std::lock_guard<std::mutex> lock(content_mutex_);
  content_.reset();
}

bool AvailableUpgrade::HasContent() {
  std::lock_guard<std::mutex> lock(content_mutex_);
  return content_.has_value();
}

}  // namespace ravolt
