#pragma once

#include <semaphore.h>

#include <chrono>

// What the sampling thread waits on between rounds: a wake, or the end of a
// period. It is a semaphore, not a condition variable: a wait that times
// out makes no system call on its way out (a condition variable's retakes
// its mutex as contended, so the next unlock wakes nobody at a cost that
// grows with the parked threads of the process), and a wake that comes
// before the wait is kept for it.
class SamplingWait {
public:
    SamplingWait();
    ~SamplingWait();
    SamplingWait(const SamplingWait&) = delete;
    SamplingWait& operator=(const SamplingWait&) = delete;

    // Ends the wait in progress, or the next one, at once; each wake ends
    // one wait.
    void wake();
    // Waits for a wake.
    void wait();
    // Waits for a wake, at most `period` (on the monotonic clock).
    void waitFor(std::chrono::nanoseconds period);

private:
    sem_t semaphore_;
};
