#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "zozhost/system_error.h"
#include "zozhost/time_left.h"

extern char** environ;

namespace it {
namespace {

using Clock = std::chrono::steady_clock;

// How long the rest of a child's output may take after it exited.
constexpr std::chrono::seconds kDrainLimit(5);
// How long a child that is asked to stop may take before it is killed.
constexpr std::chrono::seconds kStopLimit(5);

// Throws with the system's reason for the error number `error` unless it is 0.
void check(int error, const std::string& what)
{
    if (error != 0) {
        throw std::runtime_error(zozhost::systemError(what, error));
    }
}

// The parent's environment with `extra` added or replaced.
std::vector<std::string>
environmentWith(const std::vector<std::pair<std::string, std::string>>& extra)
{
    // Inherited entries whose name occurs in `extra` are dropped before the new ones are added, so
    // the child does not see an old value next to the new one: an inherited TZ=UTC with {"TZ",
    // "X"} leaves just TZ=X. An entry without '=' is compared as a whole.
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (std::none_of(extra.begin(), extra.end(),
                         [&](const auto& pair) { return pair.first == name; })) {
            result.push_back(text);
        }
    }
    for (const auto& [name, value] : extra) {
        result.push_back(name + "=" + value);
    }
    return result;
}

// Builds the null-terminated array that posix_spawnp takes for its arguments and environment. The
// pointers lead into the strings of `texts`, so that vector must outlive the result and stay
// unchanged.
std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// posix_spawn's attributes and file actions, destroyed with the object.
struct SpawnSetup {
    SpawnSetup()
    {
        check(posix_spawnattr_init(&attributes), "posix_spawnattr_init");
        // A destructor does not run for an object whose constructor throws, so the attributes made
        // above are destroyed here before the error goes out.
        if (const int error = posix_spawn_file_actions_init(&actions); error != 0) {
            posix_spawnattr_destroy(&attributes);
            check(error, "posix_spawn_file_actions_init");
        }
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
};

}  // namespace

std::string describe(const ExitStatus& status)
{
    if (status.exited) {
        return "exit code " + std::to_string(status.code);
    }
    return "signal " + std::to_string(status.signal) + " (" + strsignal(status.signal) + ")";
}

ChildProcess::Pipe::Pipe()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error(zozhost::systemError("pipe", errno));
    }
    readEnd.reset(ends[0]);
    writeEnd.reset(ends[1]);
}

ChildProcess::Pipe::~Pipe()
{
    closeRead();
}

// Reads once; at the end of the stream closes the read end.
void ChildProcess::Pipe::read()
{
    char buffer[4096];
    const ssize_t got = ::read(readEnd.get(), buffer, sizeof buffer);
    // An interrupted read says nothing about the stream, so the pipe stays open and a later pump
    // reads again.
    if (got < 0 && errno == EINTR) {
        return;
    }
    // 0 is the end of the stream. Other errors close the pipe too, which lets the loops that wait
    // for its end finish.
    if (got <= 0) {
        closeRead();
        return;
    }
    partial.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    // Moves each finished line to `lines` without its newline and keeps the rest: with "ab" in
    // `partial`, reading "c\nde" adds the line "abc" and leaves "de" for the next read.
    for (std::size_t end; (end = partial.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(partial.substr(start, end - start));
    }
    partial.erase(0, start);
}

// Turns an unterminated tail into a last line, so that final output without a newline is not lost.
// A second call, such as the destructor's after the stream has ended, does nothing.
void ChildProcess::Pipe::closeRead()
{
    if (!readEnd) {
        return;
    }
    readEnd.reset();
    if (!partial.empty()) {
        lines.push_back(partial);
        partial.clear();
    }
}

ChildProcess::ChildProcess(const Options& options)
{
    if (options.argv.empty()) {
        throw std::invalid_argument("a child needs a program");
    }
    // posix_spawnp takes pointers to non-const characters, so they point into local copies, which
    // live until the call has returned.
    std::vector<std::string> args = options.argv;
    std::vector<std::string> environment = environmentWith(options.env);
    std::vector<char*> argv = pointersTo(args);
    std::vector<char*> envp = pointersTo(environment);

    const std::string what = "cannot start " + options.argv[0] +
                             (options.workDir.empty() ? "" : " in " + options.workDir);
    SpawnSetup setup;
    // No signal blocked, and SIGINT and SIGTERM, with which tests stop the
    // child, at their defaults, whatever this process inherited.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    // Without these flags posix_spawnp would ignore the signal mask and the set of default signals
    // stored in the attributes.
    const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    check(posix_spawnattr_setflags(&setup.attributes, flags), what);
    check(posix_spawnattr_setsigmask(&setup.attributes, &none), what);
    check(posix_spawnattr_setsigdefault(&setup.attributes, &defaults), what);
    // The pipes are close-on-exec: the child keeps only its copies on 1 and 2.
    auto* actions = &setup.actions;
    check(posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0), what);
    check(posix_spawn_file_actions_adddup2(actions, out_.writeEnd.get(), STDOUT_FILENO), what);
    check(posix_spawn_file_actions_adddup2(actions, err_.writeEnd.get(), STDERR_FILENO), what);
    // The child changes directory before it executes the program, so a relative path with a slash
    // in argv[0] is looked up from workDir. The parent's own directory does not change.
    if (!options.workDir.empty()) {
        check(posix_spawn_file_actions_addchdir_np(actions, options.workDir.c_str()), what);
    }
    check(posix_spawnp(&pid_, argv[0], actions, &setup.attributes, argv.data(), envp.data()), what);
    // Only the child writes to the pipes, so they end when it does.
    for (Pipe* pipe : {&out_, &err_}) {
        pipe->writeEnd.reset();
    }
}

ChildProcess::~ChildProcess()
{
    if (!status_) {
        signal(SIGTERM);
        // wait keeps reading while the child shuts down, so a child blocked on a full pipe can go
        // on and exit. SIGKILL cannot be caught, so the blocking reap after it collects the child
        // and leaves no zombie.
        if (!wait(kStopLimit)) {
            signal(SIGKILL);
            reap(true);
        }
    }
}

std::optional<std::string>
ChildProcess::waitForLine(Stream stream, const std::function<bool(const std::string&)>& match,
                          std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    const Pipe& pipe = stream == Stream::Out ? out_ : err_;
    for (std::size_t checked = 0;;) {
        for (; checked < pipe.lines.size(); ++checked) {
            if (match(pipe.lines[checked])) {
                return pipe.lines[checked];
            }
        }
        const int left = zozhost::millisLeft(deadline);
        if (left == 0 || !pipe.readEnd) {
            return std::nullopt;
        }
        pump(left);
    }
}

std::optional<ExitStatus> ChildProcess::wait(std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!reap(false)) {
        const int left = zozhost::millisLeft(deadline);
        if (left == 0) {
            return std::nullopt;
        }
        // Output wakes the poll early; otherwise the exit is seen within 50 ms.
        pump(std::min(left, 50));
    }
    const Clock::time_point drained = Clock::now() + kDrainLimit;
    while ((out_.readEnd || err_.readEnd) && zozhost::millisLeft(drained) > 0) {
        pump(zozhost::millisLeft(drained));
    }
    return status_;
}

void ChildProcess::signal(int signal)
{
    if (!status_) {
        kill(pid_, signal);
    }
}

const std::vector<std::string>& ChildProcess::lines(Stream stream) const
{
    return stream == Stream::Out ? out_.lines : err_.lines;
}

std::string ChildProcess::text(Stream stream) const
{
    std::string joined;
    for (const std::string& line : lines(stream)) {
        joined += line + "\n";
    }
    return joined;
}

void ChildProcess::pump(int timeoutMs)
{
    pollfd entries[2];
    Pipe* pipes[2];
    nfds_t count = 0;
    for (Pipe* pipe : {&out_, &err_}) {
        // Open pipes are packed to the front, so one index serves both arrays: with only err_
        // open, entries[0] and pipes[0] both stand for it.
        if (pipe->readEnd) {
            entries[count] = {pipe->readEnd.get(), POLLIN, 0};
            pipes[count++] = pipe;
        }
    }
    // With no pipe left open, poll only waits.
    if (poll(count == 0 ? nullptr : entries, count, timeoutMs) <= 0) {
        return;
    }
    for (nfds_t i = 0; i < count; ++i) {
        // The end of a stream may be reported as POLLHUP without POLLIN. It must lead to a read as
        // well, which gets 0 and closes the pipe; otherwise each later poll would return at once
        // for the same pipe.
        if ((entries[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            pipes[i]->read();
        }
    }
}

// Collects the child's status; true once it has been reaped.
bool ChildProcess::reap(bool block)
{
    if (status_) {
        return true;
    }
    int status = 0;
    pid_t got;
    do {
        // With WNOHANG the result is 0 while the child still runs, which differs from pid_ and so
        // counts as not reaped.
        got = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got != pid_) {
        return false;
    }
    // Either the code or the signal is filled in: exit(3) gives {true, 3, 0}, and a death by
    // SIGKILL gives {false, -1, 9}.
    status_ = ExitStatus{WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                         WIFSIGNALED(status) ? WTERMSIG(status) : 0};
    return true;
}

}  // namespace it
