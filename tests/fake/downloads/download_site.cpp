#include "tests/fake/downloads/download_site.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

#include "platform/settings/settings.h"
#include "tests/fake/downloads/signing_key.h"

namespace fake {

namespace {
// A stalled request is held at most this long, so a test that forgets it
// still ends.
constexpr auto kMaxStall = std::chrono::seconds(120);
}  // namespace

DownloadSite::DownloadSite() : server_(std::make_unique<httplib::Server>()) {
  server_->set_keep_alive_max_count(1);
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Entry e;
    {
      std::unique_lock<std::mutex> lock(mu_);
      requests_.push_back(req.target);
      ++counts_[req.path];
      auto it = entries_.find(req.path);
      if (it == entries_.end()) {
        res.status = 404;
        res.set_content("404 page not found\n", "text/plain");
        return;
      }
      e = it->second;
      if (e.stall == Stall::kBeforeHeaders) {
        released_.wait_for(lock, kMaxStall, [this] { return stopping_; });
        res.status = 503;
        return;
      }
    }
    res.status = e.status;
    if (e.stall == Stall::kInBody) {
      std::string head = e.body.substr(0, e.body.size() / 2);
      res.set_content_provider(
          e.body.size(), "application/octet-stream",
          [this, head](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0 && !head.empty()) return sink.write(head.data(), head.size());
            std::unique_lock<std::mutex> lock(mu_);
            released_.wait_for(lock, kMaxStall, [this] { return stopping_; });
            return false;
          });
      return;
    }
    res.set_content(e.body, "application/octet-stream");
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake download site: cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  for (int i = 0; i < 2000 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

DownloadSite::~DownloadSite() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  released_.notify_all();
  server_->stop();
  thread_.join();
}

std::string DownloadSite::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void DownloadSite::Serve(const std::string& path, std::string body, int status) {
  std::lock_guard<std::mutex> lock(mu_);
  entries_[path] = Entry{std::move(body), status, Stall::kNone};
}

void DownloadSite::Stall(const std::string& path, enum Stall how) {
  std::lock_guard<std::mutex> lock(mu_);
  entries_[path].stall = how;
}

void DownloadSite::Publish(const std::string& prefix, const std::string& version_text,
                           const std::string& image, const SigningKey& key,
                           const std::string& distribution) {
  std::string dir = prefix + "/" + buildsettings::GOOS() + "/" + buildsettings::GOARCH() + "/";
  std::string name = distribution + buildsettings::ExecutableSuffix();
  Serve(dir + "VERSION", version_text);
  Serve(dir + name, image);
  Serve(dir + name + ".sig", key.Sign(image));
}

std::vector<std::string> DownloadSite::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

int DownloadSite::Count(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

}  // namespace fake
