#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bacnet/file_descriptor.h"

namespace it {

// How a child ended.
struct ExitStatus {
    bool exited = false;  // by exit(); otherwise by a signal
    int code = -1;        // exit code when `exited`
    int signal = 0;       // the signal otherwise
};

std::string describe(const ExitStatus& status);

// A child process started with posix_spawnp, its standard input from
// /dev/null and its standard output and error read through pipes. Only this
// object signals or reaps it, by its pid; the destructor ends a child that
// still runs (SIGTERM, then SIGKILL when it does not exit within five seconds).
class ChildProcess {
public:
    enum class Stream { Out, Err };

    struct Options {
        std::vector<std::string> argv;                         // argv[0]: a path, or a name on PATH
        std::string workDir;                                   // empty: the test's own
        std::vector<std::pair<std::string, std::string>> env;  // added or replaced
    };

    // Starts the child; throws std::runtime_error when it cannot be started.
    explicit ChildProcess(const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits up to `timeout` for a line of `stream` (one already read
    // included) for which `match` holds, reading both streams meanwhile.
    std::optional<std::string> waitForLine(Stream stream,
                                           const std::function<bool(const std::string&)>& match,
                                           std::chrono::milliseconds timeout);

    // Waits up to `timeout` for the child to exit, reading its output
    // meanwhile, then reads the rest of it. Empty while the child still runs.
    std::optional<ExitStatus> wait(std::chrono::milliseconds timeout);

    // Sends `signal` to the child unless it has been reaped already.
    void signal(int signal);

    // The complete lines read so far; after the end of a stream also its
    // unterminated tail.
    const std::vector<std::string>& lines(Stream stream) const;

    // The lines of `stream` joined, for failure messages.
    std::string text(Stream stream) const;

    // The child's process id, for looking at it under /proc.
    pid_t pid() const { return pid_; }

private:
    // A pipe from the child; both ends close with the object.
    struct Pipe {
        Pipe();
        ~Pipe();
        Pipe(const Pipe&) = delete;
        Pipe& operator=(const Pipe&) = delete;
        void read();
        void closeRead();

        bacnet::FileDescriptor readEnd;
        bacnet::FileDescriptor writeEnd;  // the child's, closed in the parent once it runs
        std::string partial;
        std::vector<std::string> lines;
    };

    // Reads what the open pipes offer, waiting up to `timeoutMs` for some.
    void pump(int timeoutMs);
    bool reap(bool block);

    Pipe out_;
    Pipe err_;
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;  // set once reaped
};

}  // namespace it
