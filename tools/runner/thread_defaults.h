#pragma once

#include <cstddef>

// What the host process sets for the threads its plug-ins start: the
// default stack of a new thread (a device's sampling thread touches about
// 12 KiB; the default 8 MiB fills a 32-bit address space after a few
// hundred devices) and the number of malloc arenas (one per thread, 64 MiB
// of address space each, otherwise).
struct ThreadDefaults {
    std::size_t stackKiB = 256;
    int mallocArenas = 2;
};

// Applies them to the threads started from now on; throws std::runtime_error
// with the system's reason when the stack size is refused. The arena cap is
// advice that an allocator may ignore.
void applyThreadDefaults(const ThreadDefaults& defaults);
