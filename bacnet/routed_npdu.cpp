#include "bacnet/routed_npdu.h"

#include <cstring>

#include "bacnet/constants.h"
#include "bacnet/npdu.h"

namespace bacnet {

std::size_t addDestination(const std::uint8_t* data, std::size_t size, const Route& route,
                           std::uint8_t* out, std::size_t capacity)
{
    Frame frame;
    if (!unwrapApdu(data, size, frame) || frame.hasDestination) {
        return 0;
    }
    // The NPDU's control octet follows the BVLC header (and a forwarded
    // datagram's origin); the source address, when there is one, follows it.
    const std::size_t control =
        frame.origin != nullptr ? kBvlcHeaderLength + kBipAddressLength + 1 : kBvlcHeaderLength + 1;
    const std::size_t source = frame.routed ? 3u + frame.sourceAddressLength : 0;
    const std::size_t added = 3u + route.addressLength + 1u;
    const std::size_t length = size + added;
    if (length > capacity || length > kMaxDatagramLength) {
        return 0;
    }
    std::memcpy(out, data, control);
    std::uint8_t* at = out + control;
    *at++ = static_cast<std::uint8_t>(frame.control | kNpduDestinationPresent);
    *at++ = static_cast<std::uint8_t>(route.network >> 8);
    *at++ = static_cast<std::uint8_t>(route.network);
    *at++ = route.addressLength;
    std::memcpy(at, route.address.data(), route.addressLength);
    at += route.addressLength;
    std::memcpy(at, data + control + 1, source);
    at += source;
    *at++ = kHopCount;
    std::memcpy(at, frame.apdu, frame.apduLength);
    out[2] = static_cast<std::uint8_t>(length >> 8);
    out[3] = static_cast<std::uint8_t>(length);
    return length;
}

}  // namespace bacnet
