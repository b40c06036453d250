#pragma once

#include <cstdint>

#include "bacnet/read_outcome.h"

namespace zozhost {

// Why a read failed: the BACnet library's outcome of the read, of which the
// host's BacnetFailure event is made.
using BacnetFailure = bacnet::ReadOutcome;

// The BACnet client behind ZOZBacNetDevice: one ReadProperty request and its
// reply at a time. The device's bacnetMutex_ serialises its callers; cancel()
// alone may be called from any thread at any time.
class BacnetClient {
public:
    virtual ~BacnetClient() = default;

    // Sends a ReadProperty request for a new invoke id. Returns 0 on failure.
    virtual int sendReadProperty(std::uint16_t objectType, std::uint32_t instance,
                                 std::uint32_t property, std::uint32_t arrayIndex) = 0;

    // Waits for the reply to the request last sent. Returns 0 on failure;
    // otherwise stores the REAL present value in `value` and returns 1.
    virtual int receive(float& value) = 0;

    // Why the last sendReadProperty or receive that returned 0 failed.
    virtual BacnetFailure lastFailure() const = 0;

    // Wakes a receive or resend wait in progress at once and fails it, and
    // every later call, with Kind::Cancelled. For a host that is stopping.
    virtual void cancel() = 0;
};

}  // namespace zozhost
