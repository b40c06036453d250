#include "bacnet/invoke_id_pool.h"

namespace bacnet {

InvokeIdPool::InvokeIdPool()
{
    for (std::size_t id = 0; id < kIds; ++id) {
        free(static_cast<std::uint8_t>(id));
    }
}

int InvokeIdPool::take(Clock::time_point now)
{
    // Held ids are looked at only when no other is free: they stay held the
    // longer, and a claim costs no scan while ids are plenty.
    if (count_ == 0) {
        releaseExpired(now);
    }
    if (count_ == 0) {
        return kNone;
    }
    const std::uint8_t id = free_[first_];
    first_ = (first_ + 1) % kIds;
    --count_;
    return id;
}

void InvokeIdPool::free(std::uint8_t id)
{
    free_[(first_ + count_) % kIds] = id;
    ++count_;
}

void InvokeIdPool::hold(std::uint8_t id, Clock::time_point until)
{
    held_[id] = true;
    heldUntil_[id] = until;
    ++heldCount_;
}

InvokeIdPool::Clock::time_point InvokeIdPool::nextRelease() const
{
    Clock::time_point first = Clock::time_point::max();
    for (std::size_t id = 0; id < kIds && heldCount_ > 0; ++id) {
        if (held_[id] && heldUntil_[id] < first) {
            first = heldUntil_[id];
        }
    }
    return first;
}

void InvokeIdPool::releaseExpired(Clock::time_point now)
{
    for (std::size_t id = 0; id < kIds && heldCount_ > 0; ++id) {
        if (held_[id] && heldUntil_[id] <= now) {
            held_[id] = false;
            --heldCount_;
            free(static_cast<std::uint8_t>(id));
        }
    }
}

}  // namespace bacnet
