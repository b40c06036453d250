#pragma once

#include <atomic>
#include <functional>
#include <streambuf>

// Stands between std::cout and its buffer while it lives, and reports the
// first failed write or flush (the plug-in logs through std::cout) with its
// errno. The bytes pass unchanged, and no buffer of its own holds them.
class StdoutWatch : public std::streambuf {
public:
    explicit StdoutWatch(std::function<void(int error)> onFailure);
    ~StdoutWatch() override;
    StdoutWatch(const StdoutWatch&) = delete;
    StdoutWatch& operator=(const StdoutWatch&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize size) override;
    int sync() override;

private:
    void failed();

    std::streambuf* target_;
    std::function<void(int)> onFailure_;
    std::atomic<bool> failed_{false};
};
