#pragma once

#include <atomic>
#include <functional>
#include <streambuf>

// Stands between std::cout and its buffer while it lives: writes what the
// stream is given straight to file descriptor 1, and reports the first
// failed write with its errno (the plug-in logs through std::cout). No
// buffer holds the bytes, and no lock: C stdio's stdout took its lock twice
// per log line, and with thousands of device threads logging, the waits for
// it cost more than the writes. Nothing in the runner writes through C
// stdio's stdout while the watch lives.
class StdoutWatch : public std::streambuf {
public:
    explicit StdoutWatch(std::function<void(int error)> onFailure);
    ~StdoutWatch() override;
    StdoutWatch(const StdoutWatch&) = delete;
    StdoutWatch& operator=(const StdoutWatch&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize size) override;

private:
    void failed();

    std::streambuf* target_;
    std::function<void(int)> onFailure_;
    std::atomic<bool> failed_{false};
};
