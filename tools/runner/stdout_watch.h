#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

// Stands between std::cout and its buffer while it lives (the plug-in logs
// through std::cout): what the stream is given goes into a bounded buffer,
// and a thread of its own writes that to file descriptor 1. A writer never
// waits for the reader of standard output for longer than `stallLimit`: once
// the buffer has stayed full that long, what comes is dropped, and counted
// in lines, until the reader takes bytes again. So a standard output that
// nobody reads holds up neither the devices nor the runner's control.
// The first failed write is reported with its errno, and nothing more is
// written. Nothing in the runner writes through C stdio's stdout while the
// watch lives.
class StdoutWatch : public std::streambuf {
public:
    static constexpr std::size_t kCapacity = 1 << 20;
    static constexpr std::chrono::milliseconds kStallLimit{1000};

    // Throws std::system_error when its thread cannot be started.
    explicit StdoutWatch(std::function<void(int error)> onFailure,
                         std::chrono::milliseconds stallLimit = kStallLimit);
    // Writes what is left within `stallLimit` at most; what is not written
    // by then is counted as dropped.
    ~StdoutWatch() override;
    StdoutWatch(const StdoutWatch&) = delete;
    StdoutWatch& operator=(const StdoutWatch&) = delete;

    // Lines dropped so far.
    std::size_t dropped() const;
    // Waits until the buffer is written, at most `stallLimit`; the dropped
    // lines after that.
    std::size_t finish();

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize size) override;

private:
    // Takes `size` bytes or drops them; never waits past the stall limit.
    void put(const char* text, std::size_t size);
    void writeLoop();
    // Writes `chunk` as the reader takes it; false when a write failed or
    // the watch is ending and the reader took nothing within the limit.
    bool writeOut(const std::string& chunk);
    // Under mutex_.
    void drop(const char* text, std::size_t size);

    std::streambuf* target_;
    std::function<void(int)> onFailure_;
    const std::chrono::milliseconds stallLimit_;

    mutable std::mutex mutex_;
    std::condition_variable pendingChanged_;
    std::string pending_;
    bool writing_ = false;  // the thread holds a chunk taken from pending_
    bool stalled_ = false;  // the reader took nothing for stallLimit_
    bool failed_ = false;
    bool quit_ = false;
    std::size_t dropped_ = 0;
    std::thread thread_;
};
