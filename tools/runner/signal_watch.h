#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class Console;
class RunState;

// Which devices of a stop have been destroyed so far; safe from any thread.
class StopProgress {
public:
    explicit StopProgress(std::vector<unsigned int> dataIds);

    void done(std::size_t index) { done_[index] = true; }
    // The data ids of the devices not destroyed yet.
    std::vector<unsigned int> pending() const;

private:
    std::vector<unsigned int> dataIds_;
    std::unique_ptr<std::atomic<bool>[]> done_;
};

// Blocks SIGINT, SIGTERM, SIGHUP, SIGALRM and SIGUSR1 in the calling thread, so that
// every thread started later has them blocked too and only the watch takes
// them; ignores SIGPIPE, so that a closed pipe is a failed write.
void blockRunnerSignals();

// "SIGINT", "SIGTERM" or "SIGHUP".
const char* signalName(int signal);

// Takes SIGINT, SIGTERM and SIGHUP on a thread of its own. Before the
// devices start, one ends the process at once (the site file may be a FIFO
// whose writer stalls); after, the first one is noted and wakes the main
// loop, and one more a second or more later, or one during a stop, ends the
// process at once with 128 + the signal. During a stop it also keeps the deadline: when
// that passes, the devices not yet destroyed are named and the process ends
// with exit code 1 without waiting for them.
class SignalWatch {
public:
    // Throws std::system_error when its thread cannot be started.
    SignalWatch(Console& console, RunState& state);
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // The first SIGINT, SIGTERM or SIGHUP; 0 before one came.
    int received() const { return received_; }

    // The devices start: a signal from now on stops them.
    void started();

    // A stop begins: `progress` must live until stopped().
    void stopping(std::chrono::milliseconds deadline, const StopProgress& progress);
    // The stop is over: the deadline no longer applies.
    void stopped();

private:
    void watch();
    void deadlinePassed();
    void signalled(int signal);

    Console& console_;
    RunState& state_;
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kOneBurst{1};

    std::atomic<int> received_{0};
    Clock::time_point firstAt_;
    bool started_ = false;
    std::mutex mutex_;
    bool quit_ = false;
    bool inStop_ = false;
    const StopProgress* progress_ = nullptr;
    std::chrono::milliseconds deadline_{0};
    std::thread thread_;
};
