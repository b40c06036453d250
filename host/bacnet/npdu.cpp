/*
 * Removes and adds the BVLC and NPDU headers around a BACnet/IP APDU. unwrapApdu() walks the
 * headers in wire order with one reader, unwrapReply() builds on it to match a reply to its invoke
 * id, and wrapUnicast() writes a fixed six-byte header without network addresses. Parsing returns
 * false for input it doesn't accept and fills its output only after the last check. A Frame points
 * into the caller's buffer, which must outlive it.
 */
#include "zozhost/bacnet/npdu.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "zozhost/bacnet/byte_reader.h"

namespace bacnet {
namespace {

constexpr std::uint8_t kBvlcType = 0x81;
constexpr std::size_t kBvlcHeaderLength = 4;
constexpr std::size_t kBipAddressLength = 6;  // IPv4 address and UDP port
constexpr std::size_t kMaxDatagramLength = 0xFFFF;

constexpr std::uint8_t kNpduVersion = 0x01;
constexpr std::uint8_t kNetworkLayerMessage = 0x80;
constexpr std::uint8_t kDestinationPresent = 0x20;
constexpr std::uint8_t kSourcePresent = 0x08;
constexpr std::uint8_t kExpectingReply = 0x04;
constexpr std::uint8_t kReservedControlBits = 0x50;

// The declared length counts the whole datagram, this header included, and must match exactly:
// length bytes 00 11 need 17 received bytes, so cut or padded datagrams are refused.
bool readBvlc(ByteReader& reader, std::size_t datagramLength, std::uint8_t& function)
{
    std::uint32_t declaredLength = 0;
    if (!reader.expectByte(kBvlcType) || !reader.readByte(function) ||
        !reader.readBigEndian(2, declaredLength) || declaredLength != datagramLength) {
        return false;
    }
    switch (function) {
    case kBvlcOriginalUnicast:
    case kBvlcOriginalBroadcast:
        return true;
    case kBvlcForwardedNpdu:
        // A forwarded NPDU carries the original sender's address between the BVLC header and the
        // NPDU.
        return reader.skip(kBipAddressLength);
    default:
        return false;
    }
}

// NET(2), address length(1), address. A zero length is a broadcast, valid
// for the destination only.
bool skipNetworkAddress(ByteReader& reader, bool allowBroadcast)
{
    std::uint8_t addressLength = 0;
    return reader.skip(2) && reader.readByte(addressLength) &&
           (addressLength > 0 || allowBroadcast) && reader.skip(addressLength);
}

}  // namespace

bool unwrapApdu(const std::uint8_t* data, std::size_t length, Frame& frame)
{
    if (data == nullptr) {
        return false;
    }
    ByteReader reader(data, length);
    std::uint8_t function = 0;
    std::uint8_t control = 0;
    // A network layer message carries no APDU, so it is refused together with frames that have
    // reserved control bits set.
    if (!readBvlc(reader, length, function) || !reader.expectByte(kNpduVersion) ||
        !reader.readByte(control) || (control & (kNetworkLayerMessage | kReservedControlBits))) {
        return false;
    }
    const bool hasDestination = (control & kDestinationPresent) != 0;
    const bool hasSource = (control & kSourcePresent) != 0;
    // The order is that of the wire: destination, source, then a hop count that is there only with
    // a destination. This is why hasDestination is tested twice.
    if ((hasDestination && !skipNetworkAddress(reader, true)) ||
        (hasSource && !skipNetworkAddress(reader, false)) || (hasDestination && !reader.skip(1))) {
        return false;
    }
    if (reader.atEnd()) {
        return false;
    }
    const std::size_t apduLength = reader.remaining();
    // The APDU is whatever the headers left over: in a 17-byte datagram with 6 header bytes it is
    // 11 bytes long and starts at offset 6.
    frame.apdu = data + (length - apduLength);
    frame.apduLength = apduLength;
    frame.bvlcFunction = function;
    frame.expectingReply = (control & kExpectingReply) != 0;
    frame.routed = hasSource;
    return true;
}

bool unwrapReply(const std::uint8_t* data, std::size_t length, std::uint8_t invokeId,
                 ReplyApdu& reply)
{
    Frame frame;
    // A broadcast can't be the answer to a single request; a forwarded NPDU still passes.
    if (!unwrapApdu(data, length, frame) || frame.bvlcFunction == kBvlcOriginalBroadcast) {
        return false;
    }
    ByteReader body(frame.apdu, frame.apduLength);
    std::uint8_t pduType = 0;
    if (!body.readByte(pduType) || !body.expectByte(invokeId)) {
        return false;
    }
    // The body stands after the PDU type and invoke id, while apduLength still counts those two
    // bytes.
    reply.pduType = pduType;
    reply.apduLength = frame.apduLength;
    reply.body = body;
    return true;
}

std::vector<std::uint8_t> wrapUnicast(const std::vector<std::uint8_t>& apdu, bool expectingReply)
{
    const std::size_t length = kBvlcHeaderLength + 2 + apdu.size();
    // Checked before the length is split into two bytes, which would drop higher bits. The longest
    // APDU that fits is 65529 bytes.
    if (length > kMaxDatagramLength) {
        throw std::invalid_argument("APDU too long for a BACnet/IP datagram");
    }
    const std::uint8_t header[] = {
        kBvlcType,
        kBvlcOriginalUnicast,
        static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(length),
        kNpduVersion,
        expectingReply ? kExpectingReply : std::uint8_t{0},
    };
    std::vector<std::uint8_t> out(length);
    std::copy(std::begin(header), std::end(header), out.begin());
    std::copy(apdu.begin(), apdu.end(), out.begin() + sizeof header);
    return out;
}

}  // namespace bacnet
