/*
 * Text given to std::cout passes through overflow or xsputn into put, which appends it to pending_
 * under mutex_. On its own thread writeLoop swaps that buffer out whole, and writeOut feeds it to
 * descriptor 1 in small pieces. Both sides share one condition variable and the flags stalled_,
 * failed_ and quit_: either side sets stalled_ when the limit passes, and only a write that takes
 * bytes clears it. The thread has to be joined before std::cout gets its old buffer back.
 */
#include "stdout_watch.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string_view>
#include <utility>

#include "cancelled_read.h"

namespace {

using Clock = std::chrono::steady_clock;

// A write of at most this much after POLLOUT does not block on a pipe.
constexpr std::size_t kWriteSize = PIPE_BUF;
// Bounds each poll, so that a stall or quit_ is noticed within about this long even when the
// reader takes nothing.
constexpr int kPollMs = 100;
// How long the writer waits for more lines before it writes, and how much
// it writes without waiting.
constexpr std::chrono::milliseconds kLinger(20);
constexpr std::size_t kBatch = 64 * 1024;

// Text without a newline counts as one line, so a dropped fragment still shows: "a\nb\n" gives 2,
// "abc" gives 1.
std::size_t linesIn(const char* text, std::size_t size)
{
    const auto newlines = static_cast<std::size_t>(std::count(text, text + size, '\n'));
    return std::max<std::size_t>(newlines, 1);
}

}  // namespace

// The flushes come first so that earlier output stays ahead of what the thread writes. The stream
// is switched last: if the thread cannot start, std::cout still has its old buffer.
StdoutWatch::StdoutWatch(std::function<void(int)> onFailure, std::chrono::milliseconds stallLimit)
    : target_(std::cout.rdbuf()), onFailure_(std::move(onFailure)), stallLimit_(stallLimit)
{
    pending_.reserve(kCapacity);
    std::cout.flush();
    std::fflush(stdout);
    thread_ = std::thread(&StdoutWatch::writeLoop, this);
    std::cout.rdbuf(this);
}

StdoutWatch::~StdoutWatch()
{
    finish();
    std::cout.rdbuf(target_);
}

std::size_t StdoutWatch::dropped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

// May be called again, since a joined thread is no longer joinable. The lock is released before
// the join because the writer needs it to drain the buffer. Text that arrives after quit_ is set
// is dropped and counted.
std::size_t StdoutWatch::finish()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    pendingChanged_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    return dropped();
}

// No put area is ever set, so single characters arrive here one by one. An eof argument carries no
// character and is answered with success.
StdoutWatch::int_type StdoutWatch::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const char byte = traits_type::to_char_type(c);
    put(&byte, 1);
    return c;
}

// Claims the full size even for dropped text: a short count would set badbit on std::cout and
// silence later lines.
std::streamsize StdoutWatch::xsputn(const char* text, std::streamsize size)
{
    put(text, static_cast<std::size_t>(size));
    return size;
}

void StdoutWatch::drop(const char* text, std::size_t size)
{
    dropped_ += linesIn(text, size);
}

void StdoutWatch::put(const char* text, std::size_t size)
{
    // The next text clears the flag whatever it says, so only a message that directly follows is
    // swallowed, and it is not counted as dropped.
    if (cancelledReadPending) {
        cancelledReadPending = false;
        const std::string_view line(text, size);
        if (line == "send failed\n" || line == "receive failed\n") {
            return;
        }
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (failed_) {
        return;
    }
    // An empty buffer takes a text of any size; otherwise one longer than kCapacity could never
    // fit. With 1,048,000 bytes pending, 500 more fit and 600 do not.
    const auto fits = [&] { return pending_.empty() || pending_.size() + size <= kCapacity; };
    if (!stalled_ && !fits()) {
        if (!pendingChanged_.wait_for(lock, stallLimit_,
                                      [&] { return failed_ || stalled_ || fits(); })) {
            // Later callers see the flag and drop at once instead of each waiting out the limit.
            stalled_ = true;
        }
    }
    // Checked again because the wait released the mutex and the writer may have failed meanwhile.
    if (failed_) {
        return;
    }
    if (stalled_ || quit_) {
        drop(text, size);
        return;
    }
    // The writer waits for the first bytes, and lingers for a batch.
    const bool wake = (pending_.empty() && !writing_) ||
                      (pending_.size() < kBatch && pending_.size() + size >= kBatch);
    // The wake decision compares sizes before and after this append: 65,000 pending plus 600
    // crosses kBatch and wakes the lingering writer, the next 600 do not.
    pending_.append(text, size);
    lock.unlock();
    if (wake) {
        pendingChanged_.notify_all();
    }
}

void StdoutWatch::writeLoop()
{
    std::string chunk;
    chunk.reserve(kCapacity);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            writing_ = false;
            pendingChanged_.wait(lock, [this] { return quit_ || !pending_.empty(); });
            // Empty here means quit_ is set, so the thread ends only after taking everything
            // pending.
            if (pending_.empty()) {
                return;
            }
            // Lines of many devices come a few at a time: writing them
            // together costs one wake-up and one write, not one per line.
            pendingChanged_.wait_for(lock, kLinger,
                                     [this] { return quit_ || pending_.size() >= kBatch; });
            // The swap copies no bytes and hands pending_ the cleared chunk with its reserved
            // memory.
            chunk.swap(pending_);
            writing_ = true;
        }
        // Room in the buffer again.
        pendingChanged_.notify_all();
        const bool written = writeOut(chunk);
        chunk.clear();
        // A false without failed_ means the watch is quitting on a stalled reader: the loop goes
        // on, so that text still pending is also written or counted as dropped.
        if (!written) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (failed_) {
                return;
            }
        }
    }
}

bool StdoutWatch::writeOut(const std::string& chunk)
{
    Clock::time_point progress = Clock::now();
    std::size_t done = 0;
    while (done < chunk.size()) {
        pollfd ready{STDOUT_FILENO, POLLOUT, 0};
        const int polled = poll(&ready, 1, kPollMs);
        if (polled == 0 || (polled < 0 && errno == EINTR)) {
            const bool overdue = Clock::now() - progress >= stallLimit_;
            std::lock_guard<std::mutex> lock(mutex_);
            // While the watch runs, a stalled chunk is kept and tried again; only new text is
            // lost. When quitting, a stall already known ends the chunk at this poll, without
            // another full limit.
            if (quit_ && (overdue || stalled_)) {
                stalled_ = true;
                drop(chunk.data() + done, chunk.size() - done);
                return false;
            }
            if (overdue && !stalled_) {
                stalled_ = true;
                pendingChanged_.notify_all();
            }
            continue;
        }
        // Poll errors and a closed reader also lead here, so that write supplies the errno to
        // report.
        const ssize_t wrote =
            ::write(STDOUT_FILENO, chunk.data() + done, std::min(kWriteSize, chunk.size() - done));
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
            progress = Clock::now();
            std::lock_guard<std::mutex> lock(mutex_);
            stalled_ = false;
            continue;
        }
        if (wrote < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // A write of zero bytes sets no errno, so EIO is reported for it.
        const int error = wrote < 0 ? errno : EIO;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            failed_ = true;
        }
        pendingChanged_.notify_all();
        // Runs on the writer thread with mutex_ released: the callback may call dropped(), but not
        // finish(), which would join its own thread.
        onFailure_(error);
        return false;
    }
    return true;
}
