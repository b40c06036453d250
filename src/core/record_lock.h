#pragma once

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

// Serialises the writes of a device's record, each with the RoundDone that
// follows it, on the caller's own thread: a restore, a round and a settings
// entry take it in turn and wait for nothing but the work in progress.
//
// A call that comes back on the thread that holds it (a host service called
// from that thread's RoundDone restores or configures the same device) would
// deadlock on the mutex, and running it at once would nest a second
// RoundDone inside the first. Its work is deferred instead and run on the
// same thread, in the order it came, once the running work has returned and
// before the outer call returns.
class RecordLock {
public:
    // Runs `work` under the lock, then the work deferred while it ran; an
    // exception of `work` leaves after that, to this caller. On the thread
    // that holds the lock, defers `work` and returns.
    template <class Work>
    void run(Work&& work);

private:
    struct Owner {
        std::atomic<std::thread::id>& owner;
        ~Owner() { owner.store(std::thread::id(), std::memory_order_relaxed); }
    };

    // Runs the deferred work in order, all of it: each was accepted by a
    // call that has returned. `failure` keeps the first exception; a later
    // one cannot also leave and is logged.
    void runDeferred(std::exception_ptr& failure);

    std::mutex mutex_;
    // The thread that holds mutex_: only that thread can ever read its own
    // id here, so a relaxed load is enough to tell a call that came back.
    std::atomic<std::thread::id> owner_{};
    // Touched only by the owner.
    std::deque<std::function<void()>> deferred_;
};

template <class Work>
void RecordLock::run(Work&& work)
{
    const std::thread::id self = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == self) {
        deferred_.emplace_back(std::forward<Work>(work));
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    owner_.store(self, std::memory_order_relaxed);
    const Owner owner{owner_};
    std::exception_ptr failure;
    try {
        work();
    } catch (...) {
        failure = std::current_exception();
    }
    runDeferred(failure);
    if (failure) {
        std::rethrow_exception(failure);
    }
}
