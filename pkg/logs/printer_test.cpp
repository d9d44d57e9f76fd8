// The printer without a stream: records in, lines out, in order and whole,
// with workers that finish their blocks out of order, a record that fails,
// and the storage the records are viewed in.
#include "pkg/logs/printer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/secrets/secrets.h"

namespace {

using Storage = io::BufferedReader::Storage;

// Keeps each write apart: a block's lines go out in one write, and no two
// writes may overlap.
class Writes : public io::Writer {
 public:
  errors::Error Write(std::string_view data) override {
    if (busy_.exchange(true)) overlapped_ = true;
    {
      std::lock_guard lock(mu_);
      writes_.emplace_back(data);
    }
    busy_ = false;
    return {};
  }
  std::vector<std::string> writes() const {
    std::lock_guard lock(mu_);
    return writes_;
  }
  bool overlapped() const { return overlapped_; }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> writes_;
  std::atomic<bool> busy_{false}, overlapped_{false};
};

class RecordingIO : public iostreams::IOStreams {
 public:
  RecordingIO() {
    auto w = std::make_unique<Writes>();
    writes_ = w.get();
    out_ = std::move(w);
    err_ = std::make_unique<io::StringWriter>();
  }
  void Flush() override { ++flushes; }

  std::string Text() const {
    std::string all;
    for (const auto& w : writes_->writes()) all += w;
    return all;
  }
  // Every write is whole lines, and none overlapped another.
  void ExpectWholeWrites() const {
    auto ws = writes_->writes();
    for (const auto& w : ws) {
      EXPECT_TRUE(!w.empty() && w.back() == '\n') << "a write that is not whole lines";
    }
    EXPECT_FALSE(writes_->overlapped());
    EXPECT_GE(flushes.load(), static_cast<int>(ws.size()));
  }

  std::atomic<int> flushes{0};

 private:
  Writes* writes_;
};

// Latches that records "hold:<name>..." wait on while they are formatted.
class Gates {
 public:
  void Open(char name) {
    std::lock_guard lock(mu_);
    open_.insert(name);
    cv_.notify_all();
  }
  void Pass(char name) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::seconds(5), [&] { return open_.count(name) > 0; })) {
      timed_out_ = true;
    }
  }
  void Reset() {
    std::lock_guard lock(mu_);
    open_.clear();
    timed_out_ = false;
  }
  bool TimedOut() {
    std::lock_guard lock(mu_);
    return timed_out_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<char> open_;
  bool timed_out_ = false;
};

Gates& TheGates() {
  static Gates g;
  return g;
}

uint32_t Fnv(std::string_view s) {
  uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// The record as its line. A record with '!' fails; some records take a few
// microseconds (drawn from their bytes), so that blocks finish out of order.
errors::Error Echo(std::string_view record, ostrel::models::LogEntry&, std::string& out) {
  if (record.starts_with("hold:") && record.size() > 5) TheGates().Pass(record[5]);
  uint32_t h = Fnv(record);
  if (h % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(h % 50));
  if (record.find('!') != std::string_view::npos) {
    return errors::New("bad record " + std::string(record.substr(0, 12)));
  }
  out.append(record);
  out += '\n';
  return {};
}

std::string Record(size_t i, std::mt19937& rng) {
  size_t len = rng() % 50 == 0 ? 20000 + rng() % 60000 : rng() % 300;
  std::string r = "r" + std::to_string(i) + " ";
  for (size_t k = 0; k < len; ++k) r += static_cast<char>('a' + rng() % 26);
  return r;
}

// Records copied and viewed, blocks handed at random and by size: with any
// number of workers every line comes out once, in order, in whole writes.
TEST(PrinterTest, LinesComeOutInOrderAndWhole) {
  for (size_t workers : {0, 1, 4}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    std::mt19937 rng(1217 + static_cast<unsigned>(workers));
    RecordingIO io;
    logs::Printer p(io, Echo, workers);
    std::string want;
    // Viewed records lie in storages that outlive the printer's work.
    std::deque<std::string> storages;
    for (size_t i = 0; i < 6000;) {
      switch (rng() % 4) {
        case 0: {
          std::string r = Record(i++, rng);
          want += r + "\n";
          p.Add(r);
          break;
        }
        case 1: {
          std::string& region = storages.emplace_back();
          std::vector<size_t> ends;
          for (size_t n = 1 + rng() % 40; n > 0; --n) {
            std::string r = Record(i++, rng);
            want += r + "\n";
            region += r;
            ends.push_back(region.size());
          }
          std::vector<std::string_view> views;
          for (size_t k = 0, at = 0; k < ends.size(); at = ends[k++]) {
            views.push_back(std::string_view(region).substr(at, ends[k] - at));
          }
          // One record lies outside the region: it is copied.
          std::string outside = Record(i++, rng);
          want += outside + "\n";
          views.push_back(outside);
          p.Add(views, region);
          break;
        }
        default:
          if (rng() % 8 == 0) p.Hand();
      }
    }
    ASSERT_FALSE(p.Finish());
    EXPECT_EQ(io.Text().size(), want.size());
    EXPECT_TRUE(io.Text() == want) << "lines out of order, lost or repeated";
    io.ExpectWholeWrites();
  }
}

// The workers mask the lines they make: a held secret in a record shows as
// the mask, with any number of workers, and the rest of each line as it was.
TEST(PrinterTest, HeldSecretsInRecordsAreMasked) {
  secrets::Hold("tok-printer-6c1e");
  for (size_t workers : {0, 3}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    RecordingIO io;
    logs::Printer p(io, Echo, workers);
    std::string want;
    for (int i = 0; i < 3000; ++i) {
      const std::string n = std::to_string(i);
      p.Add(i % 7 == 0 ? "r" + n + " Bearer tok-printer-6c1e." : "r" + n + " tok-printer");
      want += i % 7 == 0 ? "r" + n + " Bearer [masked].\n" : "r" + n + " tok-printer\n";
      if (i % 500 == 0) p.Hand();
    }
    ASSERT_FALSE(p.Finish());
    EXPECT_TRUE(io.Text() == want) << io.Text().substr(0, 200);
  }
  // The lines before a failed record of the same block are written too:
  // masked as every other.
  for (size_t workers : {0, 3}) {
    SCOPED_TRACE(testing::Message() << workers << " workers, then a failed record");
    RecordingIO io;
    logs::Printer p(io, Echo, workers);
    p.Add("r0 Bearer tok-printer-6c1e.");
    p.Add("r1 bad!");
    p.Hand();
    ASSERT_TRUE(p.Finish());
    EXPECT_EQ(io.Text(), "r0 Bearer [masked].\n");
  }
  secrets::ForgetAllForTesting();
}

// The first record that fails: exactly the lines before it, on_failure once
// and on the thread that found it, nothing printed for what is added later,
// and the failure from Finish, every time it is asked.
TEST(PrinterTest, AFailedRecordEndsThePrinting) {
  const size_t kRecords = 3000, kEvery = 100;
  for (size_t workers : {0, 1, 4}) {
    // The first record, the first and a middle one of a later block, the last.
    for (size_t bad : {size_t{0}, size_t{1500}, size_t{1550}, kRecords - 1}) {
      SCOPED_TRACE(testing::Message() << workers << " workers, bad record " << bad);
      RecordingIO io;
      std::mutex mu;
      std::condition_variable cv;
      int failures = 0;
      std::thread::id on;
      logs::Printer p(io, Echo, workers, [&] {
        std::lock_guard lock(mu);
        ++failures;
        on = std::this_thread::get_id();
        cv.notify_all();
      });
      std::string want, bad_record;
      for (size_t i = 0; i < kRecords; ++i) {
        std::string r = "r" + std::to_string(i) + (i == bad ? "!" : "") + std::string(i % 97, 'z');
        if (i < bad) want += r + "\n";
        if (i == bad) bad_record = r;
        p.Add(r);
        if (i % kEvery == kEvery - 1) p.Hand();
      }
      p.Hand();
      {
        std::unique_lock lock(mu);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return failures > 0; }));
      }
      EXPECT_TRUE(p.Failed());
      for (int i = 0; i < 300; ++i) p.Add("after " + std::to_string(i));
      p.Hand();
      p.Add("after the last hand");
      errors::Error err = p.Finish();
      ASSERT_TRUE(err);
      EXPECT_EQ(err.message(), "bad record " + bad_record.substr(0, 12));
      EXPECT_EQ(p.Finish().message(), err.message());
      EXPECT_TRUE(io.Text() == want) << io.Text().size() << " bytes out, want " << want.size();
      io.ExpectWholeWrites();
      std::lock_guard lock(mu);
      EXPECT_EQ(failures, 1);
      if (workers == 0) {
        EXPECT_EQ(on, std::this_thread::get_id());
      } else {
        EXPECT_NE(on, std::this_thread::get_id());
      }
    }
  }
}

// Reads as the follower does: storage from the printer's spares, records
// written into it and added as views, then the storage kept.
class Reads {
 public:
  Reads(logs::Printer& p, size_t size) : p_(p), size_(size) {}

  // Takes a storage, puts the records in it, adds them as views, keeps it.
  const char* Fill(const std::vector<std::string>& records, std::string& want) {
    Storage s = p_.Spare(size_);
    const char* at = s.get();
    EXPECT_FALSE(viewed_.count(at)) << "a storage handed out while a block still views it";
    std::memset(s.get(), '#', size_);
    std::vector<std::string_view> views;
    size_t pos = 0;
    for (const auto& r : records) {
      std::memcpy(s.get() + pos, r.data(), r.size());
      views.emplace_back(s.get() + pos, r.size());
      pos += r.size();
      want += r + "\n";
    }
    p_.Add(views, std::string_view(s.get(), size_));
    if (!records.empty()) viewed_.insert(at);
    p_.Keep(std::move(s));
    return at;
  }
  void Written() { viewed_.clear(); }

 private:
  logs::Printer& p_;
  size_t size_;
  std::set<const char*> viewed_;  // storages viewed by blocks not yet written
};

// Storage comes back as a spare only once the lines of every block that
// views it are out: never while a block in flight views it, however the
// blocks were handed.
TEST(PrinterTest, SpareStorageIsNeverStillViewed) {
  TheGates().Reset();
  const size_t kSize = 600 << 10;
  RecordingIO io;
  logs::Printer p(io, Echo, 2);
  Reads reads(p, kSize);
  std::string want;
  // The first block waits in its worker: nothing after it is written.
  const char* first = reads.Fill({"hold:a first", "in the first storage"}, want);
  p.Hand();
  reads.Fill({"second storage"}, want);
  p.Hand();
  // A storage no record was viewed in comes straight back.
  Storage unused = p.Spare(kSize);
  const char* unused_at = unused.get();
  p.Keep(std::move(unused));
  EXPECT_EQ(p.Spare(kSize).get(), unused_at);
  // Records large enough that the block is handed inside Add: the storage
  // then stays with the next block, which is empty still.
  reads.Fill({"big " + std::string(200 << 10, 'b'), "bigger " + std::string(200 << 10, 'c')}, want);
  p.Hand();
  reads.Fill({"after the big ones"}, want);
  p.Hand();
  reads.Fill({}, want);
  TheGates().Open('a');
  ASSERT_FALSE(p.Finish());
  reads.Written();
  EXPECT_FALSE(TheGates().TimedOut());
  EXPECT_TRUE(io.Text() == want) << "a viewed record changed before its line was out";
  // Once written, the storages are spares again.
  std::set<const char*> back;
  for (int i = 0; i < 6; ++i) back.insert(p.Spare(kSize).release());
  EXPECT_TRUE(back.count(first));
  for (const char* b : back) delete[] b;
}

// After a failure the block being filled is dropped, but blocks handed
// before it may still be formatting records viewed in its storage: that
// storage is not free until they are done.
TEST(PrinterTest, SpareStorageIsNeverStillViewedAfterAFailure) {
  TheGates().Reset();
  const size_t kSize = 600 << 10;
  RecordingIO io;
  std::mutex mu;
  std::condition_variable cv;
  bool failed = false;
  logs::Printer p(io, Echo, 2, [&] {
    std::lock_guard lock(mu);
    failed = true;
    cv.notify_all();
  });
  Reads reads(p, kSize);
  std::string want;
  p.Add("hold:a and fail!");
  p.Hand();
  // Records large enough that their block is handed inside Add, to be
  // formatted in the second worker; their storage stays with the next block.
  reads.Fill({"hold:b " + std::string(200 << 10, 'b'), std::string(200 << 10, 'c')}, want);
  p.Add("in the block being filled");
  TheGates().Open('a');
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return failed; }));
  }
  p.Hand();
  reads.Fill({}, want);  // asks for a spare while the big records are formatted
  TheGates().Open('b');
  EXPECT_TRUE(p.Finish());
  EXPECT_EQ(io.Text(), "");
  EXPECT_FALSE(TheGates().TimedOut());
}

// Finish may be called again, and a printer dropped without it still writes
// everything it was given.
TEST(PrinterTest, FinishTwiceAndNoFinish) {
  for (size_t workers : {0, 4}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    std::string want;
    for (int i = 0; i < 2000; ++i) want += "line " + std::to_string(i) + "\n";
    RecordingIO dropped;
    {
      logs::Printer p(dropped, Echo, workers);
      for (int i = 0; i < 2000; ++i) {
        p.Add("line " + std::to_string(i));
        if (i % 300 == 0) p.Hand();
      }
    }
    EXPECT_TRUE(dropped.Text() == want);

    RecordingIO twice;
    logs::Printer p(twice, Echo, workers);
    for (int i = 0; i < 2000; ++i) p.Add("line " + std::to_string(i));
    EXPECT_FALSE(p.Finish());
    EXPECT_FALSE(p.Finish());
    EXPECT_TRUE(twice.Text() == want);
  }
}

}  // namespace
