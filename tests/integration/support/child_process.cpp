#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace it {
namespace {

using Clock = std::chrono::steady_clock;

// How long the rest of a child's output may take after it exited.
constexpr std::chrono::seconds kDrainLimit(5);
// How long a child that is asked to stop may take before it is killed.
constexpr std::chrono::seconds kStopLimit(5);

std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

int millisLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// The parent's environment with `extra` added or replaced.
std::vector<std::string>
environmentWith(const std::vector<std::pair<std::string, std::string>>& extra)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        const bool replaced = std::any_of(extra.begin(), extra.end(),
                                          [&](const auto& pair) { return pair.first == name; });
        if (!replaced) {
            result.push_back(text);
        }
    }
    for (const auto& [name, value] : extra) {
        result.push_back(name + "=" + value);
    }
    return result;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Runs in the forked child: only async-signal-safe calls up to the exec. On
// failure the errno goes to `report` and the child exits with 127.
[[noreturn]] void execChild(const char* workDir, int out, int err, int report, char** argv,
                            char** envp)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int input = open("/dev/null", O_RDONLY);
    const bool ready = input >= 0 && dup2(input, STDIN_FILENO) >= 0 &&
                       dup2(out, STDOUT_FILENO) >= 0 && dup2(err, STDERR_FILENO) >= 0 &&
                       (workDir == nullptr || chdir(workDir) == 0);
    if (ready) {
        execve(argv[0], argv, envp);
    }
    const int error = errno;
    ssize_t written = write(report, &error, sizeof error);
    (void)written;
    _exit(127);
}

}  // namespace

std::string describe(const ExitStatus& status)
{
    if (status.exited) {
        return "exit code " + std::to_string(status.code);
    }
    return "signal " + std::to_string(status.signal) + " (" + strsignal(status.signal) + ")";
}

std::string findOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= directories.size()) {
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        const std::string directory = directories.substr(start, end - start);
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    throw std::runtime_error(name + " is not on PATH");
}

ChildProcess::ChildProcess(const Options& options)
{
    if (options.argv.empty()) {
        throw std::invalid_argument("a child needs a program");
    }
    std::vector<std::string> args = options.argv;
    std::vector<std::string> environment = environmentWith(options.env);
    std::vector<char*> argv = pointersTo(args);
    std::vector<char*> envp = pointersTo(environment);
    const char* workDir = options.workDir.empty() ? nullptr : options.workDir.c_str();

    int out[2];
    int err[2];
    int report[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error(systemError("pipe"));
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        const std::string message = systemError("pipe");
        close(out[0]);
        close(out[1]);
        throw std::runtime_error(message);
    }
    if (pipe2(report, O_CLOEXEC) != 0) {
        const std::string message = systemError("pipe");
        for (int fd : {out[0], out[1], err[0], err[1]}) {
            close(fd);
        }
        throw std::runtime_error(message);
    }
    pid_ = fork();
    if (pid_ == 0) {
        execChild(workDir, out[1], err[1], report[1], argv.data(), envp.data());
    }
    const int forkError = errno;
    for (int fd : {out[1], err[1], report[1]}) {
        close(fd);
    }
    out_.fd = out[0];
    err_.fd = err[0];
    if (pid_ < 0) {
        close(report[0]);
        closePipe(out_);
        closePipe(err_);
        errno = forkError;
        throw std::runtime_error(systemError("fork"));
    }
    // The report pipe closes at a successful exec (close-on-exec); an errno
    // on it means the exec failed.
    int execError = 0;
    ssize_t got;
    do {
        got = read(report[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof execError)) {
        reap(true);
        closePipe(out_);
        closePipe(err_);
        errno = execError;
        throw std::runtime_error(systemError("cannot start " + options.argv[0]));
    }
}

ChildProcess::~ChildProcess()
{
    if (!reaped_) {
        signal(SIGTERM);
        if (!wait(kStopLimit)) {
            signal(SIGKILL);
            reap(true);
        }
    }
    closePipe(out_);
    closePipe(err_);
}

std::optional<std::string>
ChildProcess::waitForLine(Stream stream, const std::function<bool(const std::string&)>& match,
                          std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    std::size_t checked = 0;
    for (;;) {
        const std::vector<std::string>& seen = pipeOf(stream).lines;
        for (; checked < seen.size(); ++checked) {
            if (match(seen[checked])) {
                return seen[checked];
            }
        }
        const int left = millisLeft(deadline);
        if (left == 0 || (pipeOf(stream).fd < 0 && reaped_)) {
            return std::nullopt;
        }
        pump(std::chrono::milliseconds(std::min(left, 100)));
        if (!reaped_ && pipeOf(stream).fd < 0) {
            reap(false);
        }
    }
}

std::optional<ExitStatus> ChildProcess::wait(std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!reap(false)) {
        const int left = millisLeft(deadline);
        if (left == 0) {
            return std::nullopt;
        }
        pump(std::chrono::milliseconds(std::min(left, 50)));
    }
    const Clock::time_point drained = Clock::now() + kDrainLimit;
    while ((out_.fd >= 0 || err_.fd >= 0) && millisLeft(drained) > 0) {
        pump(std::chrono::milliseconds(std::min(millisLeft(drained), 100)));
    }
    return status_;
}

void ChildProcess::signal(int signal)
{
    if (!reaped_ && pid_ > 0) {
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

void ChildProcess::pump(std::chrono::milliseconds timeout)
{
    pollfd entries[2];
    Pipe* pipes[2];
    nfds_t count = 0;
    for (Pipe* pipe : {&out_, &err_}) {
        if (pipe->fd >= 0) {
            entries[count] = {pipe->fd, POLLIN, 0};
            pipes[count] = pipe;
            ++count;
        }
    }
    // With no pipe left open, poll only waits.
    const int ready =
        poll(count == 0 ? nullptr : entries, count, static_cast<int>(timeout.count()));
    if (ready <= 0) {
        return;
    }
    for (nfds_t i = 0; i < count; ++i) {
        if ((entries[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            readFrom(*pipes[i]);
        }
    }
}

void ChildProcess::readFrom(Pipe& pipe)
{
    char buffer[4096];
    const ssize_t got = read(pipe.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
        return;
    }
    if (got <= 0) {
        closePipe(pipe);
        return;
    }
    pipe.partial.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = pipe.partial.find('\n', start)) != std::string::npos;
         start = end + 1) {
        pipe.lines.push_back(pipe.partial.substr(start, end - start));
    }
    pipe.partial.erase(0, start);
}

void ChildProcess::closePipe(Pipe& pipe)
{
    if (pipe.fd < 0) {
        return;
    }
    close(pipe.fd);
    pipe.fd = -1;
    if (!pipe.partial.empty()) {
        pipe.lines.push_back(pipe.partial);
        pipe.partial.clear();
    }
}

// Collects the child's status; true once it has been reaped.
bool ChildProcess::reap(bool block)
{
    if (reaped_) {
        return true;
    }
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got != pid_) {
        return false;
    }
    reaped_ = true;
    status_.exited = WIFEXITED(status);
    status_.code = status_.exited ? WEXITSTATUS(status) : -1;
    status_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return true;
}

}  // namespace it
