// A fetcher that answers from a table of URLs, for tests of the updater
// and the schedule that need no network.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "ravolt/fetch.h"

namespace fake {

// Answers from a table of URLs; unknown URLs answer 404.
class TableFetcher : public ravolt::Fetcher {
 public:
  int Count(const std::string& url) {
    std::lock_guard<std::mutex> lock(mu);
    return counts[url];
  }
  errors::Result<ravolt::Fetched> Get(const context::Context&, const std::string& url,
                                      const ravolt::Bounds& bounds) override {
    if (on_get) on_get(url);
    std::lock_guard<std::mutex> lock(mu);
    ++counts[url];
    asked[url] = bounds;
    if (auto e = errs.find(url); e != errs.end()) return e->second;
    auto it = answers.find(url);
    if (it == answers.end()) return ravolt::Fetched{404, ""};
    if (it->second.body.size() > bounds.max_body) {
      return errors::Error::Make<ravolt::ReadError>(errors::New("body too large"));
    }
    return it->second;
  }
  // Runs before each answer, outside the lock (to hold a request open).
  std::function<void(const std::string&)> on_get;
  std::mutex mu;
  std::map<std::string, ravolt::Fetched> answers;
  std::map<std::string, errors::Error> errs;
  std::map<std::string, int> counts;
  std::map<std::string, ravolt::Bounds> asked;  // the bounds of the last request
};

}  // namespace fake
