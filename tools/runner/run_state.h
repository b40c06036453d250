#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

// What the runner's main loop waits on: a change that may end the run (a
// round, a signal, a failure), and whether a failure, reported where it
// happened, makes the run fail.
class RunState {
public:
    using Clock = std::chrono::steady_clock;

    void notify()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++changes_;
        }
        changed_.notify_all();
    }

    void fail()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            failed_ = true;
            ++changes_;
        }
        changed_.notify_all();
    }

    bool failed() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return failed_;
    }

    // Waits for a change after the first `seen` ones, or until `until`;
    // returns the number of changes so far.
    std::uint64_t wait(std::uint64_t seen, const std::optional<Clock::time_point>& until)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto changed = [&] { return changes_ != seen; };
        if (until) {
            changed_.wait_until(lock, *until, changed);
        } else {
            changed_.wait(lock, changed);
        }
        return changes_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t changes_ = 0;
    bool failed_ = false;
};
