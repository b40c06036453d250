#pragma once

#include <mutex>
#include <string>

class BoundedOutput;
class RunState;

// The runner's own lines, "duzoriz-host: " first, each whole. Without
// outputs each is one write to standard error; with them (during a run) it
// goes to standard error's bounded writing and never waits for the reader.
// When standard error fails, that is said once on standard output, later
// lines go there, and the run fails.
class Console {
public:
    // `state` may be null (before a run).
    explicit Console(RunState* state) : state_(state) {}

    void say(const std::string& text);

    // From now on lines go to `error`, or to `output` once standard error
    // failed; both null: written directly again. Both must live until then.
    void useOutputs(BoundedOutput* error, BoundedOutput* output);
    // Standard error's writing failed with `error`.
    void errorFailed(int error);

    // The last words of a process that ends at once, while other threads may
    // be stuck in a write: waits a moment at most for the lock and for the
    // stream to take the line.
    void sayAtOnce(const std::string& text);

private:
    // Under mutex_.
    void write(const std::string& line);
    void reportFailure(int error);

    RunState* state_;
    std::timed_mutex mutex_;
    BoundedOutput* error_ = nullptr;
    BoundedOutput* output_ = nullptr;
    bool stderrFailed_ = false;
};
