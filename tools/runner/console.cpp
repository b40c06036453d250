/*
 * Builds each message as one whole line and sends it under a timed lock, so that lines from
 * several threads do not mix. Standard error is the first choice: through its bounded output when
 * one is set, by a direct write otherwise. A failure there sets a flag that turns later lines to
 * standard output, and marks the run failed when there is a run state.
 */
#include "console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "bounded_output.h"
#include "run_state.h"
#include "write_all.h"

namespace {

const char* const kPrefix = "duzoriz-host: ";

bool writeAll(int fd, const std::string& text)
{
    return ::writeAll(fd, text.data(), text.size()) == text.size();
}

// Writes only what the stream takes within a moment.
void writeSoon(int fd, const std::string& text)
{
    std::size_t done = 0;
    pollfd ready{fd, POLLOUT, 0};
    while (done < text.size() && poll(&ready, 1, 200) == 1 && (ready.revents & POLLOUT) != 0) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        // EINTR and EAGAIN are tried again. Each turn polls for 200 ms at most, so a reader that
        // takes nothing ends the loop after one wait.
        if (wrote <= 0 && errno != EINTR && errno != EAGAIN) {
            return;
        }
        done += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
}

}  // namespace

void Console::useOutputs(BoundedOutput* error, BoundedOutput* output)
{
    std::lock_guard<std::timed_mutex> lock(mutex_);
    error_ = error;
    output_ = output;
}

void Console::reportFailure(int error)
{
    stderrFailed_ = true;
    const std::string line =
        kPrefix + std::string("cannot write standard error: ") + std::strerror(error) + "\n";
    if (output_ != nullptr) {
        output_->put(line);
    } else {
        writeAll(STDOUT_FILENO, line);
    }
    if (state_ != nullptr) {
        state_->fail();
    }
}

void Console::errorFailed(int error)
{
    std::lock_guard<std::timed_mutex> lock(mutex_);
    if (!stderrFailed_) {
        reportFailure(error);
    }
}

void Console::write(const std::string& line)
{
    if (!stderrFailed_) {
        if (error_ != nullptr) {
            error_->put(line);
            return;
        }
        if (writeAll(STDERR_FILENO, line)) {
            return;
        }
        // The line itself is not lost: once the failure is told, it falls through to standard
        // output below.
        reportFailure(errno);
    }
    if (output_ != nullptr) {
        output_->put(line);
    } else {
        writeAll(STDOUT_FILENO, line);
    }
}

void Console::say(const std::string& text)
{
    const std::string line = kPrefix + text + "\n";
    std::lock_guard<std::timed_mutex> lock(mutex_);
    write(line);
}

void Console::sayAtOnce(const std::string& text)
{
    const bool locked = mutex_.try_lock_for(std::chrono::milliseconds(200));
    writeSoon(locked && stderrFailed_ ? STDOUT_FILENO : STDERR_FILENO, kPrefix + text + "\n");
    if (locked) {
        mutex_.unlock();
    }
}
