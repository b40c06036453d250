#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

// Long enough for a loaded machine; a device that deadlocked never gets there.
constexpr std::chrono::seconds kCompletes(10);

// How long the test watches a call or a round that must be held back (by a
// lock the test holds, or until the settings are in) to see that it is. A
// correct one never gets past within it, whatever the machine's speed; one
// that wrongly goes on does so within milliseconds, even under a sanitizer
// on a loaded machine.
constexpr std::chrono::milliseconds kHeldBack(500);

// Ends the process when a device deadlocked: it could never be destroyed,
// and the test would hang instead of failing.
inline void requireCompleted(bool completed, const std::string& what)
{
    if (!completed) {
        ADD_FAILURE() << what << " did not complete: deadlock";
        std::cerr << what << " did not complete: deadlock" << std::endl;
        std::_Exit(1);
    }
}

// A flag one thread raises and others wait for.
class Signal {
public:
    void raise()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            raised_ = true;
        }
        changed_.notify_all();
    }

    bool wait(std::chrono::milliseconds timeout = kCompletes)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};
