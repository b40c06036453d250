/*
 * Takes the place of std::cout's buffer, cuts what is written into lines under one mutex, and lets
 * tests read, count or wait for those lines. Characters arrive through xsputn, directly or by way
 * of overflow, and each write wakes the waiters. Text after the last newline stays in partial_ and
 * does not count as a line until its newline arrives.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

// Captures standard output line by line while it lives; safe for writers on
// several threads.
class LogCapture : public std::streambuf {
public:
    // rdbuf returns the buffer it replaces, so nested captures must end in the reverse order of
    // their construction.
    LogCapture() : previous_(std::cout.rdbuf(this)) {}
    ~LogCapture() override { std::cout.rdbuf(previous_); }

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

    std::size_t count(const std::string& line) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t n = 0;
        for (const auto& l : lines_) {
            n += l == line ? 1 : 0;
        }
        return n;
    }

    // Waits until `line` has been written `n` times, or the time-out ends.
    bool waitFor(const std::string& line, std::size_t n, std::chrono::milliseconds timeout) const
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            std::size_t seen = 0;
            for (const auto& l : lines_) {
                seen += l == line ? 1 : 0;
            }
            return seen >= n;
        });
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
        partial_.clear();
    }

protected:
    // No put area is set, so single characters such as the newline of std::endl come here and take
    // the same locked path.
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof()) {
            const char ch = traits_type::to_char_type(c);
            xsputn(&ch, 1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (std::streamsize i = 0; i < n; ++i) {
                if (s[i] == '\n') {
                    lines_.push_back(partial_);
                    partial_.clear();
                } else {
                    partial_ += s[i];
                }
            }
        }
        // Notified after the lock is released, so a woken waiter can take the mutex at once.
        changed_.notify_all();
        return n;
    }

private:
    std::streambuf* previous_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::string partial_;
};
