/*
 * Sets the process-wide default stack size for new threads, then caps the malloc arenas.
 */
#include "thread_defaults.h"

#include <malloc.h>
#include <pthread.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "zozhost/system_error.h"

void applyThreadDefaults(const ThreadDefaults& defaults)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        throw std::runtime_error("cannot set the default thread stack");
    }
    // KiB to bytes: 256 becomes 262144. These calls return the error number, so it is kept in
    // error.
    int error = pthread_attr_setstacksize(&attributes, defaults.stackKiB * 1024);
    if (error == 0) {
        error = pthread_setattr_default_np(&attributes);
    }
    // Released before the check, so the throwing path frees it too.
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        throw std::runtime_error(zozhost::systemError(
            "cannot set a thread stack of " + std::to_string(defaults.stackKiB) + " KiB", error));
    }
    // Advice only: an allocator without arenas (a sanitizer's, say) refuses it.
    mallopt(M_ARENA_MAX, defaults.mallocArenas);
}
