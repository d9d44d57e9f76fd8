// A fake download site on 127.0.0.1: files with statuses at fixed paths, a
// request log, and paths that accept a request and then never answer (or
// stop in the middle of the body).
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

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
  std::string base() const;

  // What a GET of path answers; unknown paths answer 404.
  void Serve(const std::string& path, std::string body, int status = 200);
  void Stall(const std::string& path, Stall how);

  // Publishes version text, image and the image's signature under
  // <prefix>/<os>/<arch>/ as the client looks for them.
  void Publish(const std::string& prefix, const std::string& version_text,
               const std::string& image, const SigningKey& key,
               const std::string& distribution = "tolv");

  // Request targets (path and query) in arrival order.
  std::vector<std::string> Requests() const;
  int Count(const std::string& path) const;

 private:
  struct Entry {
    std::string body;
    int status = 200;
    enum Stall stall = Stall::kNone;
  };

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable released_;
  bool stopping_ = false;
  std::map<std::string, Entry> entries_;
  std::vector<std::string> requests_;
  std::map<std::string, int> counts_;
};

}  // namespace fake
