#include "bacnet/datagram_fault.h"

#include "bacnet/constants.h"
#include "bacnet/hex.h"

namespace bacnet {

std::string describe(const DatagramFault& fault)
{
    using Kind = DatagramFault::Kind;
    const std::string value = std::to_string(fault.value);
    switch (fault.kind) {
    case Kind::None:
        return "no fault";
    case Kind::Truncated:
        return "cut short at " + std::to_string(fault.count) + " octets";
    case Kind::NotBvlc:
        return "not BACnet/IP (first octet " + hexOctet(fault.value) + ")";
    case Kind::BvlcFunction:
        return "BVLC function " + hexOctet(fault.value) + " carries no reply";
    case Kind::BvlcLength:
        return "BVLC length " + value + " for a datagram of " + std::to_string(fault.count);
    case Kind::NpduVersion:
        return "NPDU version " + value;
    case Kind::NpduControl:
        return "NPDU control " + hexOctet(fault.value) + " (a network message or reserved bits)";
    case Kind::NoApdu:
        return "no APDU";
    case Kind::Broadcast:
        return "a broadcast, not a reply";
    case Kind::PduType:
        return "PDU type " + hexOctet(fault.value) + " does not answer a request";
    case Kind::Service:
        return "service " + value + " instead of ReadProperty (12)";
    case Kind::Echo:
        return "the reply names another object, property or array index";
    case Kind::Apdu:
        return "the APDU breaks the ReadProperty reply's grammar";
    case Kind::OtherRoute:
        return fault.value == 0 ? "a reply of the router itself, not of the routed device"
                                : "a reply from network " + value + ", not the routed device's";
    case Kind::Oversized:
        return "a datagram of " + std::to_string(fault.count) + " octets, longer than " +
               std::to_string(kReceiveBufferSize) + " (no BACnet/IP datagram is)";
    case Kind::Reflected:
        return "our own request, sent back";
    }
    return "no fault";
}

}  // namespace bacnet
