#pragma once

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// Whole lines for one descriptor, written by a thread of its own, so that
// nobody who writes a line ever waits for the reader. put() copies the lines
// into a bounded buffer and returns at once: it never waits and never wakes
// the thread, which looks at the buffer every `kTick` (every `kIdleTick` at
// the least while nothing comes, and at once when it is half full) and writes
// what is there in one go. A line that does not fit, or that finish() does
// not get written by its deadline, is dropped and counted. The first failed
// write is reported with its errno (on the writing thread); on a regular file
// it cuts the file back to its last whole line, and nothing more is written:
// what was left to write then, and what comes later, is dropped without being
// counted (the failure was reported instead).
class BoundedOutput {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kCapacity = 4 << 20;
    static constexpr std::chrono::milliseconds kTick{20};
    static constexpr std::chrono::milliseconds kIdleTick{1000};

    // Writes to `fd`, which the caller keeps open until finish() returned.
    // Throws std::system_error when the thread cannot be started.
    BoundedOutput(int fd, std::function<void(int error)> onFailure);
    // finish() with a deadline of now.
    ~BoundedOutput();
    BoundedOutput(const BoundedOutput&) = delete;
    BoundedOutput& operator=(const BoundedOutput&) = delete;

    // Takes `lines` whole or drops them; false when they were dropped.
    bool put(std::string_view lines);
    // Lines dropped and counted so far.
    std::size_t dropped() const;
    bool failed() const { return failed_; }

    // Writes what is left until `deadline`, drops what is not written by
    // then, and ends the thread; returns the lines dropped. Later lines are
    // dropped.
    std::size_t finish(Clock::time_point deadline);

private:
    void writeLoop();
    // Sleeps `tick`, less when finish() comes.
    void sleepFor(std::chrono::milliseconds tick);
    // Writes `chunk`, until a write fails or the deadline of the finish
    // passes (what is left then is dropped).
    void writeOut(const std::string& chunk);
    void fail(int error);
    // Under mutex_.
    void drop(std::string_view lines);

    const int fd_;
    std::function<void(int)> onFailure_;
    const bool regular_;
    // The pipe or terminal opened again, non-blocking; -1: none.
    const int nonBlockingFd_;
    // nonBlockingFd_, or fd_ where there is none.
    const int writeFd_;

    mutable std::mutex mutex_;
    std::string pending_;
    std::size_t dropped_ = 0;
    bool closed_ = false;  // under mutex_: finish() was called

    std::atomic<bool> finishing_{false};
    sem_t wake_;  // posted by finish() and by a put() that fills half the buffer
    std::atomic<Clock::rep> deadline_{0};
    std::atomic<bool> failed_{false};
    // Bytes written since the last newline; the thread's own.
    std::size_t partial_ = 0;
    std::thread thread_;
};
