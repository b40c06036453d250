#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace bacnet {

// The 256 invoke ids of one local port. Each is in flight at most once; a
// freed id goes to the back of the line, so the one handed out is the one
// freed longest ago; an id whose request may still draw a late reply is held
// back until then. Not thread-safe: its owner locks.
class InvokeIdPool {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kNone = -1;

    InvokeIdPool();

    // The free id freed longest ago, or kNone when all are in flight or held
    // at `now`.
    int take(Clock::time_point now);
    // `id`, taken before, is free again at once.
    void free(std::uint8_t id);
    // `id`, taken before, is free again at `until`.
    void hold(std::uint8_t id, Clock::time_point until);
    // Whether an id is free now, held ones aside.
    bool hasFree() const { return count_ > 0; }
    // When the first held id comes free; Clock::time_point::max() when none
    // is held.
    Clock::time_point nextRelease() const;

private:
    static constexpr std::size_t kIds = 256;

    void releaseExpired(Clock::time_point now);

    std::array<std::uint8_t, kIds> free_{};  // a ring: first_, count_
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    std::array<bool, kIds> held_{};
    std::array<Clock::time_point, kIds> heldUntil_{};
    std::size_t heldCount_ = 0;
};

}  // namespace bacnet
