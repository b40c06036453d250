#include "futex_hash.h"

#include <sys/prctl.h>

namespace {

// From the kernel's prctl interface, which older headers lack.
constexpr int kFutexHash = 78;
constexpr unsigned long kSetSlots = 1;
constexpr std::size_t kFewestSlots = 16;
constexpr std::size_t kMostSlots = std::size_t(1) << 20;

}  // namespace

void sizeFutexHash(std::size_t threads)
{
    std::size_t slots = kFewestSlots;
    while (slots < threads && slots < kMostSlots) {
        slots *= 2;
    }
    // An older kernel refuses the option (EINVAL): its hash stays.
    prctl(kFutexHash, kSetSlots, static_cast<unsigned long>(slots), 0ul, 0ul);
}
