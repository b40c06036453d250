#pragma once

#include <cstdint>
#include <string>

// Why a datagram from the peer was not a usable reply, as numbers: cheap to
// keep for every datagram, turned into text only when a read fails.
namespace bacnet {

struct DatagramFault {
    enum class Kind : std::uint8_t {
        None,
        Truncated,     // count: the datagram's length
        NotBvlc,       // value: the first octet (0x81 expected)
        BvlcFunction,  // value: the BVLC function
        BvlcLength,    // value: the length the BVLC says, count: the datagram's
        NpduVersion,   // value: the version octet
        NpduControl,   // value: the control octet (reserved bits or a network message)
        NoApdu,        // the NPDU carries no APDU
        Broadcast,     // a broadcast never answers a request
        PduType,       // value: the PDU type octet
        Service,       // value: the service choice
        Echo,          // the reply names another object, property or index
        Apdu,          // the APDU breaks the reply's grammar
        OtherRoute,    // value: the source network (0: the router itself), not the route's
        Oversized,     // count: the datagram's length, above the receive buffer
        Reflected,     // our own request, sent back to us
    };
    Kind kind = Kind::None;
    std::uint32_t value = 0;
    std::uint32_t count = 0;

    explicit operator bool() const { return kind != Kind::None; }
};

// "BVLC length 10 for a datagram of 17", "NPDU version 2", ...
std::string describe(const DatagramFault& fault);

}  // namespace bacnet
