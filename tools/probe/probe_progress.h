#pragma once

#include <mutex>
#include <string>

// The progress line: on a terminal, one line on standard error that says
// what the probe reads now, rewritten at each step and erased when done.
namespace probe {

class ProgressLine {
public:
    // Writes to `fd` when `shown`; a line that is not shown costs nothing.
    ProgressLine(bool shown, int fd);
    // Erases the line.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Shown on a terminal standard error unless `quiet`.
    static bool wanted(bool quiet);

    // Replaces the line by `text`, cut to the terminal's width. Safe from
    // several threads.
    void show(const std::string& text);
    // Erases the line; the next show() writes a new one.
    void clear();

private:
    void write(const std::string& bytes);

    bool shown_;
    int fd_;
    bool written_ = false;
    std::mutex mutex_;
};

}  // namespace probe
