// The sampling thread's wait between rounds: a wake that comes before the
// wait still ends it (a stop between the round's end and the wait), each
// wake ends one wait, and a wait without a wake lasts its period.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "driver/sampling_wait.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(SamplingWait, AWakeBeforeTheWaitEndsItAndEachWakeEndsOneWait)
{
    SamplingWait wait;
    wait.wake();
    const auto start = Clock::now();
    wait.waitFor(30s);
    EXPECT_LT(Clock::now() - start, 10s);
    // The wake was used up: the next wait lasts its period.
    const auto second = Clock::now();
    wait.waitFor(200ms);
    EXPECT_GE(Clock::now() - second, 200ms);
}

TEST(SamplingWait, AWakeFromAnotherThreadEndsAWaitInProgress)
{
    SamplingWait wait;
    auto waited = std::async(std::launch::async, [&] {
        const auto start = Clock::now();
        wait.waitFor(30s);
        return Clock::now() - start;
    });
    std::this_thread::sleep_for(100ms);
    wait.wake();
    ASSERT_EQ(waited.wait_for(10s), std::future_status::ready);
    EXPECT_LT(waited.get(), 10s);
    auto untimed = std::async(std::launch::async, [&] { wait.wait(); });
    wait.wake();
    EXPECT_EQ(untimed.wait_for(10s), std::future_status::ready);
}

}  // namespace
