#pragma once

#include <chrono>

namespace bacnet {

// Whole milliseconds until the deadline, rounded up; 0 once it has passed.
inline int millisLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace bacnet
