#pragma once

#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

// Stands between std::cout and its buffer while it lives and keeps what is
// written, so that the plug-in's log lines (it logs through std::cout, one
// whole line per write) can be read back instead of reaching standard
// output. Safe to write from any thread.
class LogCapture : public std::streambuf {
public:
    LogCapture();
    ~LogCapture() override;
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The complete lines written since the last call, without their newline,
    // leaving out the lines that equal `ignored`.
    std::vector<std::string> take(const std::string& ignored);

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize size) override;

private:
    std::streambuf* target_;
    std::mutex mutex_;
    std::string text_;
};
