/*
 * Blocks a thread on a semaphore private to the process, and resumes any wait that a signal
 * handler interrupts.
 */
#include "driver/sampling_wait.h"

#include <time.h>

#include <cerrno>

SamplingWait::SamplingWait()
{
    sem_init(&semaphore_, 0, 0);
}

SamplingWait::~SamplingWait()
{
    sem_destroy(&semaphore_);
}

void SamplingWait::wake()
{
    sem_post(&semaphore_);
}

void SamplingWait::wait()
{
    while (sem_wait(&semaphore_) != 0 && errno == EINTR) {
    }
}

void SamplingWait::waitFor(std::chrono::nanoseconds period)
{
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(period);
    until.tv_sec += static_cast<time_t>(seconds.count());
    until.tv_nsec += static_cast<long>((period - seconds).count());
    // sem_clockwait rejects nanoseconds of 1000000000 or more: 0.7 s plus 0.5 s carries to 1 s and
    // 200000000 ns. The deadline is absolute, so retries don't extend it.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    while (sem_clockwait(&semaphore_, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
    }
}
