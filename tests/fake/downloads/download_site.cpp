/*
 * Answers downloads from a table of entries keyed by path, each with a body, a status and an
 * optional way of being slow. Tests fill the table while the server's handler reads it, so both
 * sides take the same mutex.
 */
#include "tests/fake/downloads/download_site.h"

#include "platform/settings/settings.h"
#include "tests/fake/downloads/signing_key.h"

namespace fake {

DownloadSite::DownloadSite() {
  server_.SetFallback([this](const RecordedRequest& req) { return Answer(req); });
}

// Opens the gate before the members go, so replies held on it can finish when the server is
// stopped.
DownloadSite::~DownloadSite() { release_->Open(); }

Reply DownloadSite::Answer(const RecordedRequest& req) {
  Entry e;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = entries_.find(req.path);
    if (req.method != "GET" || it == entries_.end()) {
      return Reply::Text(404, "404 page not found\n");
    }
    // Copied so the lock is free during the long wait below; otherwise one stalled request would
    // block the whole table.
    e = it->second;
  }
  // A pause takes precedence over a stall set on the same path.
  if (e.pause.count() > 0) return trickler_.Make(e.status, e.body, e.pause, e.piece);
  switch (e.stall) {
    case Stall::kBeforeHeaders:
      (void)release_->Wait(std::chrono::seconds(120));
      return Reply::Text(503, "");
    case Stall::kInBody: {
      Reply r;
      r.status = e.status;
      // Announces the full length but sends half: for 11 bytes, 5 go out and the client waits for
      // 6 more.
      r.content_length = static_cast<long long>(e.body.size());
      r.Chunk(e.body.substr(0, e.body.size() / 2)).WaitFor(release_);
      return r;
    }
    case Stall::kNone:
      break;
  }
  return Reply::Text(e.status, e.body, "application/octet-stream");
}

void DownloadSite::Serve(const std::string& path, std::string body, int status) {
  std::lock_guard<std::mutex> lock(mu_);
  Entry e;
  e.body = std::move(body);
  e.status = status;
  // Replaces the whole entry, so a stall or trickle set earlier is lost; set those after serving.
  entries_[path] = std::move(e);
}

void DownloadSite::Stall(const std::string& path, enum Stall how) {
  std::lock_guard<std::mutex> lock(mu_);
  // An unknown path gets a new entry here, with status 200 and an empty body.
  entries_[path].stall = how;
}

void DownloadSite::Trickle(const std::string& path, std::chrono::milliseconds pause, size_t piece) {
  std::lock_guard<std::mutex> lock(mu_);
  entries_[path].pause = pause;
  entries_[path].piece = piece;
}

void DownloadSite::Publish(const std::string& prefix, const std::string& version_text,
                           const std::string& image, const SigningKey& key,
                           const std::string& distribution) {
  std::string dir = prefix + "/" + buildsettings::GOOS() + "/" + buildsettings::GOARCH() + "/";
  std::string name = distribution + buildsettings::ExecutableSuffix();
  Serve(dir + "VERSION", version_text);
  Serve(dir + name, image);
  // The signature covers the image only, not the version text.
  Serve(dir + name + ".sig", key.Sign(image));
}

std::vector<std::string> DownloadSite::Requests() const {
  std::vector<std::string> out;
  for (const auto& r : server_.Requests()) out.push_back(r.target);
  return out;
}

int DownloadSite::Count(const std::string& path) const {
  int n = 0;
  // Compares the path without its query, so "/a?x=1" counts towards "/a".
  for (const auto& r : server_.Requests()) n += r.path == path ? 1 : 0;
  return n;
}

}  // namespace fake
