// A fake download site on 127.0.0.1: files with statuses at fixed paths, a
// request log, paths that accept a request and then never answer (or stop
// in the middle of the body) until the site is destroyed, and paths that
// send their body a byte at a time.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/fake/downloads/trickle.h"
#include "tests/fake/server.h"

namespace fake {

class SigningKey;

class DownloadSite {
 public:
  enum class Stall { kNone, kBeforeHeaders, kInBody };

  DownloadSite();
  ~DownloadSite();
  DownloadSite(const DownloadSite&) = delete;
  DownloadSite& operator=(const DownloadSite&) = delete;

  // "http://127.0.0.1:<port>".
  std::string base() const { return server_.URL(); }

  // What a GET of path answers; unknown paths answer 404.
  void Serve(const std::string& path, std::string body, int status = 200);
  void Stall(const std::string& path, Stall how);
  // The body of path goes out piece bytes at a time, each after a pause.
  void Trickle(const std::string& path, std::chrono::milliseconds pause, size_t piece = 1);

  // Publishes the version text, the image and its signature under
  // <prefix>/<os>/<arch>/ where the client looks for them.
  void Publish(const std::string& prefix, const std::string& version_text, const std::string& image,
               const SigningKey& key, const std::string& distribution = "tolv");

  // Request targets (path and query) in arrival order.
  std::vector<std::string> Requests() const;
  int Count(const std::string& path) const;

 private:
  struct Entry {
    std::string body;
    int status = 200;
    enum Stall stall = Stall::kNone;
    std::chrono::milliseconds pause{0};  // trickled when non-zero
    size_t piece = 1;
  };
  Reply Answer(const RecordedRequest& req);

  std::shared_ptr<Gate> release_ = std::make_shared<Gate>();
  mutable std::mutex mu_;
  std::map<std::string, Entry> entries_;
  Trickler trickler_;
  Server server_;  // last: stopped before the rest goes
};

}  // namespace fake
