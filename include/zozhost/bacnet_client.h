#pragma once

#include <cstdint>

namespace host {

// The BACnet client behind ZOZBacNetDevice: one ReadProperty request and its
// reply at a time. The device's bacnetMutex_ serialises its callers.
class BacnetClient {
public:
    virtual ~BacnetClient() = default;

    // Sends a ReadProperty request for a new invoke id. Returns 0 on failure.
    virtual int sendReadProperty(std::uint16_t objectType, std::uint32_t instance,
                                 std::uint32_t property, std::uint32_t arrayIndex) = 0;

    // Waits for the reply to the request last sent. Returns 0 on failure;
    // otherwise stores the REAL present value in `value` and returns 1.
    virtual int receive(float& value) = 0;
};

}  // namespace host
