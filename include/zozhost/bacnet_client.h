#pragma once

#include <cstdint>
#include <string>

namespace host {

// Why a read failed, as codes; describe() turns it into the readable text.
struct BacnetFailure {
    enum class Kind : std::uint8_t {
        None,         // no failure recorded (or the client keeps no reasons)
        Timeout,      // code: attempts made, detail: time-out of each in ms
        Error,        // code: error class, detail: error code
        Reject,       // code: reject reason
        Abort,        // code: abort reason
        Type,         // code: application tag number of the value received
        Unreachable,  // code: attempts made, each refused (ICMP port unreachable)
        Send,         // code: errno of the failed call (0: no request was sent),
                      // detail: kReceiving when the call was a receive
        Cancelled,    // the client was cancelled
    };
    static constexpr std::uint32_t kReceiving = 1;

    Kind kind = Kind::None;
    std::uint32_t code = 0;
    std::uint32_t detail = 0;
    // The object and property of the read.
    std::uint16_t objectType = 0;
    std::uint32_t instance = 0;
    std::uint32_t property = 0;
};

// "timeout", "error", ..., "cancelled"; "none" for Kind::None.
const char* kindName(BacnetFailure::Kind kind);

// One line of readable text: "time-out after 4 attempts of 3000 ms",
// "Error object/unknown-object", "value is Unsigned, expected REAL", ...
std::string describe(const BacnetFailure& failure);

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

}  // namespace host
