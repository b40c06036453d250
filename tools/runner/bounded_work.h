#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

// Runs work(0) to work(count - 1), each once, on the calling thread and on a
// few helper threads. A helper that cannot be started is done without, so the
// work never fails for want of threads.
class BoundedWork {
public:
    BoundedWork(std::size_t count, std::function<void(std::size_t)> work);
    // Joins the helpers (finish() first when not called).
    ~BoundedWork();
    BoundedWork(const BoundedWork&) = delete;
    BoundedWork& operator=(const BoundedWork&) = delete;

    // Starts up to `helpers` threads, which take items at once; returns how
    // many started.
    std::size_t startHelpers(std::size_t helpers);

    // Takes items on the calling thread until none is left, then joins the
    // helpers.
    void finish();

private:
    void takeItems();

    std::size_t count_;
    std::function<void(std::size_t)> work_;
    std::atomic<std::size_t> next_{0};
    std::vector<std::thread> helpers_;
};
