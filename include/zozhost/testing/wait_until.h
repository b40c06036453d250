#pragma once

#include <chrono>
#include <thread>

namespace zozhost {

// Polls `done` until it holds or `timeout` has passed; whether it held. For
// a test that waits for something to happen: a fixed sleep stays only where
// a test asserts that nothing happens.
template <typename Predicate>
bool waitUntil(Predicate&& done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(2))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(interval);
    }
    return true;
}

}  // namespace zozhost
