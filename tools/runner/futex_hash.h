#pragma once

#include <cstddef>

// Gives the process a futex hash of its own with at least as many buckets
// as `threads`, where the kernel offers that (Linux 6.16 and later); says
// nothing and leaves the kernel's choice where it does not. Without it the
// kernel gives a process a few dozen buckets, so with thousands of device
// threads parked each futex wake walks a chain of hundreds of them.
void sizeFutexHash(std::size_t threads);
