/*
 * Edits and inspects the NPDU header inside a BACnet/IP datagram, so that requests can be sent
 * through a router and replies traced to the device behind it. Each function first locates the
 * NPDU through the BVLC header and gives up, with 0 or false, when there is none. addDestination
 * writes a longer copy for the way out, while readSource extracts the originating network and
 * address on the way in.
 */
#include "bacnet/routed_npdu.h"

#include <cstring>

#include "bacnet/byte_reader.h"
#include "bacnet/constants.h"

namespace bacnet {
namespace {

constexpr std::size_t kBvlcHeaderLength = 4;
constexpr std::size_t kBipAddressLength = 6;
constexpr std::size_t kMaxDatagramLength = 0xFFFF;

// The offset of the NPDU: after the BVLC header, and the originating address
// of a Forwarded-NPDU. 0 for anything that is not BACnet/IP.
std::size_t npduOffset(const std::uint8_t* data, std::size_t length)
{
    if (length < kBvlcHeaderLength || data[0] != kBvlcType) {
        return 0;
    }
    switch (data[1]) {
    case kBvlcOriginalUnicast:
    case kBvlcOriginalBroadcast:
        return kBvlcHeaderLength;
    case kBvlcForwardedNpdu:
        return kBvlcHeaderLength + kBipAddressLength;
    default:
        return 0;
    }
}

}  // namespace

std::size_t addDestination(const std::uint8_t* data, std::size_t size, const Route& route,
                           std::uint8_t* out, std::size_t capacity)
{
    const std::size_t npdu = npduOffset(data, size);
    // Two octets, version and control, must be present. A datagram that already has a destination,
    // or carries a network layer message, is refused rather than rewritten.
    if (npdu == 0 || size < npdu + 2 || data[npdu] != kNpduVersion ||
        (data[npdu + 1] & (kNpduDestinationPresent | kNpduNetworkMessage)) != 0) {
        return 0;
    }
    const std::uint8_t control = data[npdu + 1];
    // What follows the control octet and comes before the hop count: the
    // source address, when the datagram carries one.
    std::size_t source = 0;
    if ((control & kNpduSourcePresent) != 0) {
        // The source is a two-octet network, a length octet at npdu + 4 and the address. The first
        // test makes sure that the length octet exists before the second one reads it.
        if (size < npdu + 5 || size < npdu + 5 + data[npdu + 4]) {
            return 0;
        }
        source = 3u + data[npdu + 4];
    }
    // Network (2), address length (1), the address and the hop count (1). A one-octet address adds
    // 5, so a 17-octet datagram becomes 22.
    const std::size_t added = 3u + route.addressLength + 1u;
    const std::size_t length = size + added;
    // The second limit comes from the BVLC length field, which has only 16 bits.
    if (length > capacity || length > kMaxDatagramLength) {
        return 0;
    }
    // Copies everything up to and including the version octet; the control octet is rewritten with
    // the destination bit set. As the later parts are copied from data to shifted positions, out
    // must not overlap data.
    std::memcpy(out, data, npdu + 1);
    std::uint8_t* at = out + npdu + 1;
    *at++ = static_cast<std::uint8_t>(control | kNpduDestinationPresent);
    *at++ = static_cast<std::uint8_t>(route.network >> 8);
    *at++ = static_cast<std::uint8_t>(route.network);
    *at++ = route.addressLength;
    std::memcpy(at, route.address.data(), route.addressLength);
    at += route.addressLength;
    std::memcpy(at, data + npdu + 2, source);
    at += source;
    *at++ = Route::kHopCount;
    const std::size_t rest = npdu + 2 + source;
    std::memcpy(at, data + rest, size - rest);
    // The BVLC length, high octet first, covers the whole datagram and so has to grow with it.
    out[2] = static_cast<std::uint8_t>(length >> 8);
    out[3] = static_cast<std::uint8_t>(length);
    return length;
}

bool isNetworkMessage(const std::uint8_t* data, std::size_t length)
{
    const std::size_t npdu = data == nullptr ? 0 : npduOffset(data, length);
    return npdu != 0 && length >= npdu + 2 && data[npdu] == kNpduVersion &&
           (data[npdu + 1] & kNpduNetworkMessage) != 0;
}

bool readSource(const std::uint8_t* data, std::size_t length, Route& source)
{
    const std::size_t npdu = data == nullptr ? 0 : npduOffset(data, length);
    if (npdu == 0) {
        return false;
    }
    ByteReader reader(data + npdu, length - npdu);
    std::uint8_t version = 0;
    std::uint8_t control = 0;
    if (!reader.readByte(version) || version != kNpduVersion || !reader.readByte(control)) {
        return false;
    }
    std::uint8_t addressLength = 0;
    // The destination precedes the source, so its network, length and address must be stepped over
    // to reach it.
    if ((control & kNpduDestinationPresent) != 0 &&
        (!reader.skip(2) || !reader.readByte(addressLength) || !reader.skip(addressLength))) {
        return false;
    }
    Route found;
    if ((control & kNpduSourcePresent) != 0) {
        std::uint32_t network = 0;
        // The length is checked before the loop below, which would otherwise write past the end of
        // found.address.
        if (!reader.readBigEndian(2, network) || !reader.readByte(found.addressLength) ||
            found.addressLength > Route::kMaxAddressLength) {
            return false;
        }
        for (std::size_t i = 0; i < found.addressLength; ++i) {
            if (!reader.readByte(found.address[i])) {
                return false;
            }
        }
        found.network = static_cast<std::uint16_t>(network);
    }
    // Without a source the result is still true, with a default Route: true means that the header
    // could be read, not that the sender is routed. On failure the caller's source is unchanged.
    source = found;
    return true;
}

}  // namespace bacnet
