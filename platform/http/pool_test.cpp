#include "platform/http/pool.h"

#include <gtest/gtest.h>

namespace {

using http::detail::Idle;
using http::detail::Pool;
using namespace std::chrono_literals;

// A connection that says whether it may be used and counts its closes.
struct FakeConn : Idle {
  FakeConn(int id, int* closes, bool usable = true) : id(id), closes(closes), usable(usable) {}
  ~FakeConn() override { ++*closes; }
  bool Usable() override { return usable; }
  int id;
  int* closes;
  bool usable;
};

int IdOf(const std::unique_ptr<Idle>& c) { return c ? static_cast<FakeConn*>(c.get())->id : -1; }

TEST(PoolTest, TakesTheLatestOfItsOwnKeyAndClosesWhatCannotServe) {
  int closes = 0;
  Pool pool(Pool::Options{3, 30s});
  auto t0 = Pool::Clock::now();
  pool.Put("a", std::make_unique<FakeConn>(1, &closes), t0);
  pool.Put("a", std::make_unique<FakeConn>(2, &closes, false), t0);
  pool.Put("b", std::make_unique<FakeConn>(3, &closes), t0);
  // 2 is the latest of "a" but cannot serve: closed on the way to 1.
  auto taken = pool.Take("a", t0);
  EXPECT_EQ(IdOf(taken), 1);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(IdOf(pool.Take("a", t0)), -1);
  EXPECT_EQ(IdOf(pool.Take("b", t0)), 3);
  EXPECT_EQ(pool.Size(), 0u);
}

TEST(PoolTest, HoldsAFewPerKeyAndClosesThoseIdleTooLong) {
  int closes = 0;
  Pool pool(Pool::Options{2, 30s});
  auto t0 = Pool::Clock::now();
  for (int id = 1; id <= 3; ++id) pool.Put("a", std::make_unique<FakeConn>(id, &closes), t0);
  EXPECT_EQ(closes, 1);  // the oldest, 1, made room
  pool.Put("b", std::make_unique<FakeConn>(4, &closes), t0 + 20s);
  EXPECT_EQ(pool.Size(), 3u);
  // Past 30 s the connections of "a" go, whichever key is asked for.
  auto taken = pool.Take("b", t0 + 31s);
  EXPECT_EQ(IdOf(taken), 4);
  EXPECT_EQ(closes, 3);
  EXPECT_EQ(pool.Size(), 0u);
  EXPECT_EQ(IdOf(pool.Take("a", t0 + 31s)), -1);
}

}  // namespace
