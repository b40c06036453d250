#pragma once

#include <mutex>
#include <string>

class RunState;

// The runner's own lines, "duzoriz-host: " first, each in one write to
// standard error. When standard error fails, that is said once on standard
// output, later lines go there, and the run fails.
class Console {
public:
    // `state` may be null (before a run).
    explicit Console(RunState* state) : state_(state) {}

    void say(const std::string& text);

    // An event line on standard error, as it is; false once standard error
    // failed.
    bool event(const std::string& line);

    // The last words of a process that ends at once, while other threads may
    // be stuck in a write: waits a moment at most for the lock and for the
    // stream to take the line.
    void sayAtOnce(const std::string& text);

private:
    // Writes to standard error, or to standard output once that failed.
    bool write(const std::string& line);

    RunState* state_;
    std::timed_mutex mutex_;
    bool stderrFailed_ = false;
};
