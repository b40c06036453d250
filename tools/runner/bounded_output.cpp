#include "bounded_output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr int kPollMs = 100;

std::size_t linesIn(std::string_view text)
{
    const auto newlines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return std::max<std::size_t>(newlines, 1);
}

bool isRegularFile(int fd)
{
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// The next write of `text`: all of it to a regular file; to a pipe or a
// terminal at most PIPE_BUF bytes, which a pipe takes whole after POLLOUT,
// cut after a newline where one is, so that a line is never left half
// written when the writing ends.
std::size_t sliceOf(std::string_view text, bool regular)
{
    if (regular || text.size() <= PIPE_BUF) {
        return text.size();
    }
    const std::size_t newline = text.rfind('\n', PIPE_BUF - 1);
    return newline == std::string_view::npos ? PIPE_BUF : newline + 1;
}

// A descriptor of its own for writing to a pipe or a terminal without ever
// waiting in write(): the same pipe or terminal opened again, non-blocking,
// so that the flags of `fd`, which others share, stay as they are. -1 for a
// regular file (which takes a write at once), or where it cannot be opened
// again (a socket): then `fd` itself is written, after POLLOUT.
int nonBlockingCopy(int fd, bool regular)
{
    if (regular) {
        return -1;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

BoundedOutput::BoundedOutput(int fd, std::function<void(int)> onFailure)
    : fd_(fd), onFailure_(std::move(onFailure)), regular_(isRegularFile(fd)),
      nonBlockingFd_(nonBlockingCopy(fd, regular_)),
      writeFd_(nonBlockingFd_ >= 0 ? nonBlockingFd_ : fd)
{
    sem_init(&wake_, 0, 0);
    thread_ = std::thread(&BoundedOutput::writeLoop, this);
}

BoundedOutput::~BoundedOutput()
{
    if (thread_.joinable()) {
        finish(Clock::now());
    }
    if (nonBlockingFd_ >= 0) {
        ::close(nonBlockingFd_);
    }
    sem_destroy(&wake_);
}

// A semaphore, so that a look that times out makes no system call on its
// way out; finish() and a half full buffer end the sleep at once.
void BoundedOutput::sleepFor(std::chrono::milliseconds tick)
{
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    const long nanoseconds = until.tv_nsec + static_cast<long>(tick.count()) * 1000000L;
    until.tv_sec += static_cast<time_t>(nanoseconds / 1000000000L);
    until.tv_nsec = nanoseconds % 1000000000L;
    while (sem_clockwait(&wake_, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
    }
}

bool BoundedOutput::put(std::string_view lines)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) {
        return false;
    }
    if (closed_ || pending_.size() + lines.size() > kCapacity) {
        drop(lines);
        return false;
    }
    const bool halfFull = pending_.size() < kCapacity / 2;
    pending_.append(lines);
    // A burst (thousands of devices ending a round at once) must not wait
    // for the next look: the buffer half full wakes the thread, once per
    // half buffer, never per line.
    if (halfFull && pending_.size() >= kCapacity / 2) {
        sem_post(&wake_);
    }
    return true;
}

std::size_t BoundedOutput::dropped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

std::size_t BoundedOutput::finish(Clock::time_point deadline)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    deadline_ = deadline.time_since_epoch().count();
    finishing_ = true;
    sem_post(&wake_);
    if (thread_.joinable()) {
        thread_.join();
    }
    return dropped();
}

void BoundedOutput::drop(std::string_view lines)
{
    dropped_ += linesIn(lines);
}

// Looks every kTick while there are lines, and less often the longer there
// are none, down to every kIdleTick, so that an idle runner is woken about
// once a second per output, not fifty times.
void BoundedOutput::writeLoop()
{
    std::string chunk;
    auto tick = kTick;
    while (!failed_) {
        if (!finishing_) {
            sleepFor(tick);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (pending_.empty() && finishing_) {
                return;
            }
            chunk.swap(pending_);
        }
        tick = chunk.empty() ? std::min(2 * tick, kIdleTick) : kTick;
        writeOut(chunk);
        chunk.clear();
    }
}

void BoundedOutput::writeOut(const std::string& chunk)
{
    std::string_view left(chunk);
    while (!left.empty()) {
        const bool late = finishing_ && Clock::now().time_since_epoch().count() >= deadline_.load();
        if (late) {
            std::lock_guard<std::mutex> lock(mutex_);
            drop(left);
            return;
        }
        pollfd ready{writeFd_, POLLOUT, 0};
        const int polled = poll(&ready, 1, kPollMs);
        if (polled == 0 || (polled < 0 && errno == EINTR)) {
            continue;
        }
        const std::size_t slice = sliceOf(left, regular_);
        const ssize_t wrote = polled < 0 ? -1 : ::write(writeFd_, left.data(), slice);
        if (wrote > 0) {
            const std::string_view written = left.substr(0, static_cast<std::size_t>(wrote));
            const std::size_t newline = written.rfind('\n');
            partial_ = newline == std::string_view::npos ? partial_ + written.size()
                                                         : written.size() - newline - 1;
            left.remove_prefix(written.size());
            continue;
        }
        if (wrote < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        fail(wrote < 0 ? errno : EIO);
        return;
    }
}

// A regular file keeps only whole lines: a write the disk took in part is
// cut off again.
void BoundedOutput::fail(int error)
{
    if (regular_ && partial_ > 0) {
        const off_t end = lseek(fd_, 0, SEEK_CUR);
        if (end >= static_cast<off_t>(partial_) &&
            ftruncate(fd_, end - static_cast<off_t>(partial_)) == 0) {
            lseek(fd_, end - static_cast<off_t>(partial_), SEEK_SET);
        }
    }
    failed_ = true;
    onFailure_(error);
}
