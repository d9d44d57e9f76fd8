#include "platform/io/readahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Storage = io::ReadAhead::Storage;

// Hands out its pieces, then either ends with `end` or, when blocking, waits
// in the read until Unblock (bounded, so a missing unblock fails instead of
// hanging). Counts reads and checks the reader stays within `ahead`.
class Source : public io::Reader {
 public:
  Source(std::vector<std::string> pieces, errors::Error end, bool block = false)
      : pieces_(pieces.begin(), pieces.end()), end_(std::move(end)), block_(block) {}

  errors::Result<size_t> Read(char* buf, size_t n) override {
    std::unique_lock lock(mu_);
    ++reads_;
    if (limit_ != 0 && reads_ > taken_ + limit_) overran_ = true;
    cv_.notify_all();
    if (!pieces_.empty()) {
      std::string p = std::move(pieces_.front());
      pieces_.pop_front();
      EXPECT_LE(p.size(), n);
      p.copy(buf, n);
      return p.size();
    }
    if (!block_) return end_;
    if (!cv_.wait_for(lock, std::chrono::seconds(5), [&] { return unblocked_; })) {
      timed_out_ = true;
    }
    return end_;
  }

  void Unblock() {
    std::lock_guard lock(mu_);
    ++unblocks_;
    unblocked_ = true;
    cv_.notify_all();
  }
  // Waits (bounded) until the source was asked for n reads.
  bool AwaitReads(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return reads_ >= n; });
  }
  // The reader may be `ahead` reads past what was taken, no more.
  void Bound(int ahead) {
    std::lock_guard lock(mu_);
    limit_ = ahead;
  }
  // Counted before each Take, so that the bound never errs to the strict side.
  void Taking() {
    std::lock_guard lock(mu_);
    ++taken_;
  }

  int unblocks() const {
    std::lock_guard lock(mu_);
    return unblocks_;
  }
  bool timed_out() const {
    std::lock_guard lock(mu_);
    return timed_out_;
  }
  bool overran() const {
    std::lock_guard lock(mu_);
    return overran_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> pieces_;
  errors::Error end_;
  bool block_;
  bool unblocked_ = false;
  bool timed_out_ = false;
  bool overran_ = false;
  int reads_ = 0, taken_ = 0, limit_ = 0, unblocks_ = 0;
};

TEST(ReadAheadTest, PiecesInOrderThenTheEndAsItCame) {
  const std::vector<std::string> pieces = {"abcd", "e", "fgh", "ijkl", "m"};
  for (const auto& end : {io::Eof(), errors::New("connection reset")}) {
    for (size_t ahead : {0, 1, 2, 8}) {
      SCOPED_TRACE(testing::Message() << end.message() << ", ahead " << ahead);
      Source src(pieces, end);
      src.Bound(static_cast<int>(ahead == 0 ? 1 : ahead));
      std::atomic<int> storages{0};
      io::ReadAhead r(
          src, 4, ahead,
          [&] {
            ++storages;
            return Storage(new char[4]);
          },
          [] {});
      // Let the reader fill up before the first take.
      ASSERT_TRUE(src.AwaitReads(static_cast<int>(std::min<size_t>(ahead == 0 ? 1 : ahead, 5))));
      std::vector<std::string> got;
      errors::Error last;
      for (int i = 0; i < 10; ++i) {
        Storage into;
        src.Taking();
        auto n = r.Take(into);
        if (!n.ok()) {
          last = n.error();
          break;
        }
        ASSERT_NE(into, nullptr);
        got.emplace_back(into.get(), *n);
      }
      EXPECT_EQ(got, pieces);
      EXPECT_EQ(last.get(), end.get()) << last.message();
      // The end stays: later takes give it again and read nothing more.
      Storage again;
      auto more = r.Take(again);
      ASSERT_FALSE(more.ok());
      EXPECT_EQ(more.error().get(), end.get());
      EXPECT_FALSE(src.overran());
      r.Stop();
      EXPECT_EQ(storages.load(), static_cast<int>(pieces.size()) + 1);
    }
  }
}

// Stop ends a read that waits on a silent source through unblock, joins,
// and leaves nothing to take, whether or not pieces were read ahead by then.
TEST(ReadAheadTest, StopUnblocksAWaitingReadAndTakesFail) {
  for (size_t before : {0, 2}) {
    SCOPED_TRACE(testing::Message() << before << " pieces ahead");
    std::vector<std::string> pieces;
    for (size_t i = 0; i < before; ++i) pieces.push_back("p" + std::to_string(i));
    Source src(pieces, errors::New("closed"), /*block=*/true);
    io::ReadAhead r(
        src, 8, 4, [] { return Storage(new char[8]); }, [&] { src.Unblock(); });
    // The read after the pieces is the one that waits.
    ASSERT_TRUE(src.AwaitReads(static_cast<int>(before) + 1));
    r.Stop();
    EXPECT_FALSE(src.timed_out()) << "the waiting read was not unblocked";
    EXPECT_EQ(src.unblocks(), 1);
    Storage into;
    auto n = r.Take(into);
    EXPECT_FALSE(n.ok()) << "took " << std::string(into ? into.get() : "", n.ok() ? *n : 0)
                         << " after Stop";
    r.Stop();
    EXPECT_EQ(src.unblocks(), 1);
  }
}

}  // namespace
