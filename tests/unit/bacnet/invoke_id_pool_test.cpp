// The invoke ids of a shared port: each in flight once, the one freed longest
// ago handed out first, and a held id kept back until its time even when no
// other is free.

#include <gtest/gtest.h>

#include <set>

#include "bacnet/invoke_id_pool.h"

namespace bacnet::test {
namespace {

using Clock = InvokeIdPool::Clock;

TEST(InvokeIdPool, HandsOutEachIdOnceThenTheOneFreedLongestAgo)
{
    InvokeIdPool pool;
    const Clock::time_point now = Clock::now();
    std::set<int> taken;
    for (int i = 0; i < 256; ++i) {
        taken.insert(pool.take(now));
    }
    EXPECT_EQ(taken.size(), 256u);
    EXPECT_EQ(pool.take(now), InvokeIdPool::kNone);
    pool.free(200);
    pool.free(3);
    EXPECT_EQ(pool.take(now), 200);
    EXPECT_EQ(pool.take(now), 3);
    EXPECT_EQ(pool.take(now), InvokeIdPool::kNone);
}

TEST(InvokeIdPool, AHeldIdComesBackOnlyAtItsTime)
{
    InvokeIdPool pool;
    const Clock::time_point now = Clock::now();
    for (int i = 0; i < 256; ++i) {
        pool.take(now);
    }
    EXPECT_EQ(pool.nextRelease(), Clock::time_point::max());
    const Clock::time_point later = now + std::chrono::seconds(3);
    pool.hold(7, later);
    pool.hold(9, later + std::chrono::seconds(1));
    EXPECT_EQ(pool.nextRelease(), later);
    EXPECT_EQ(pool.take(later - std::chrono::milliseconds(1)), InvokeIdPool::kNone);
    EXPECT_EQ(pool.take(later), 7);
    EXPECT_EQ(pool.nextRelease(), later + std::chrono::seconds(1));
    EXPECT_EQ(pool.take(later), InvokeIdPool::kNone);
    // A free id goes first; the held one waits past its time meanwhile.
    pool.free(42);
    EXPECT_EQ(pool.take(later + std::chrono::seconds(2)), 42);
    EXPECT_EQ(pool.take(later + std::chrono::seconds(2)), 9);
}

}  // namespace
}  // namespace bacnet::test
