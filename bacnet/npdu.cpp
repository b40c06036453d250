/*
 * Takes BACnet/IP datagrams apart and builds unicast ones. parseDatagram walks the bytes once,
 * from the BVLC header through the NPDU to the payload, and fills a Frame that points into the
 * caller's buffer, so the buffer must outlive the Frame. frameApdu narrows this to datagrams that
 * carry an APDU, and unwrapApdu and unwrapReply build on it; routerRefuses and answeredInvokeId
 * read a Frame already parsed. Parsing failures come back as false with a DatagramFault where the
 * caller passes one, while wrapUnicast throws.
 */
#include "bacnet/npdu.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "bacnet/byte_reader.h"

namespace bacnet {
namespace {

using Fault = DatagramFault::Kind;

DatagramFault truncated(std::size_t length)
{
    return {Fault::Truncated, 0, static_cast<std::uint32_t>(length)};
}

// Sets `out` and returns false. Faults go out through a parameter: the
// well-formed datagram, the usual one, then costs no fault at all.
bool refuse(DatagramFault& out, const DatagramFault& fault)
{
    out = fault;
    return false;
}

bool readBvlc(ByteReader& reader, std::size_t datagramLength, std::uint8_t& function,
              DatagramFault& fault)
{
    std::uint8_t type = 0;
    std::uint32_t declaredLength = 0;
    if (!reader.readByte(type)) {
        return refuse(fault, truncated(datagramLength));
    }
    if (type != kBvlcType) {
        return refuse(fault, {Fault::NotBvlc, type, 0});
    }
    if (!reader.readByte(function) || !reader.readBigEndian(2, declaredLength)) {
        return refuse(fault, truncated(datagramLength));
    }
    // The lengths must be equal: surplus bytes at the end are refused just as missing ones are.
    if (declaredLength != datagramLength) {
        return refuse(
            fault, {Fault::BvlcLength, declaredLength, static_cast<std::uint32_t>(datagramLength)});
    }
    switch (function) {
    case kBvlcOriginalUnicast:
    case kBvlcOriginalBroadcast:
        return true;
    case kBvlcForwardedNpdu:
        // A forwarded datagram has the originator's address between BVLC header and NPDU. It is
        // only stepped over here; parseDatagram later points `origin` at it.
        return reader.skip(kBipAddressLength) || refuse(fault, truncated(datagramLength));
    default:
        return refuse(fault, {Fault::BvlcFunction, function, 0});
    }
}

// DNET(2), DLEN(1), DADR(DLEN): a zero length is a broadcast.
bool skipDestination(ByteReader& reader)
{
    std::uint8_t addressLength = 0;
    return reader.skip(2) && reader.readByte(addressLength) && reader.skip(addressLength);
}

// SNET(2), SLEN(1, not zero), SADR(SLEN).
bool readSourceAddress(ByteReader& reader, std::uint32_t& network, std::uint8_t& addressLength)
{
    // A zero SLEN fails here and so reaches the caller as Truncated, the same as missing bytes.
    return reader.readBigEndian(2, network) && reader.readByte(addressLength) &&
           addressLength > 0 && reader.skip(addressLength);
}

}  // namespace

bool Frame::sourceIs(const Route& route) const
{
    // Unless both sides are routed there is no address to compare: two unrouted sides match, a
    // mixed pair does not.
    if (!routed || !route.routed()) {
        return routed == route.routed();
    }
    // The lengths are compared first, so the bytes are looked at only for addresses of equal
    // length.
    return sourceNetwork == route.network && sourceAddressLength == route.addressLength &&
           std::equal(sourceAddress, sourceAddress + sourceAddressLength, route.address.begin());
}

bool parseDatagram(const std::uint8_t* data, std::size_t length, Frame& frame, DatagramFault& fault)
{
    if (data == nullptr) {
        return refuse(fault, truncated(0));
    }
    ByteReader reader(data, length);
    std::uint8_t function = 0;
    if (!readBvlc(reader, length, function, fault)) {
        return false;
    }
    std::uint8_t version = 0;
    std::uint8_t control = 0;
    // Control is read only for the known version: a datagram that ends after a foreign version
    // octet is reported as NpduVersion, not as Truncated.
    if (!reader.readByte(version) || (version == kNpduVersion && !reader.readByte(control))) {
        return refuse(fault, truncated(length));
    }
    if (version != kNpduVersion) {
        return refuse(fault, {Fault::NpduVersion, version, 0});
    }
    if (control & kNpduReservedBits) {
        return refuse(fault, {Fault::NpduControl, control, 0});
    }
    const bool hasDestination = (control & kNpduDestinationPresent) != 0;
    const bool hasSource = (control & kNpduSourcePresent) != 0;
    std::uint32_t sourceNetwork = 0;
    std::uint8_t sourceAddressLength = 0;
    std::uint8_t hopCount = 0;
    // The reads must keep this order, which is that of the octets: destination, source, then the
    // hop count, which is there only with a destination.
    if ((hasDestination && !skipDestination(reader)) ||
        (hasSource && !readSourceAddress(reader, sourceNetwork, sourceAddressLength)) ||
        (hasDestination && !reader.readByte(hopCount))) {
        return refuse(fault, truncated(length));
    }
    // From here on the payload has at least one octet. routerRefuses and unwrapReply rely on this
    // when they read the first one without a check.
    if (reader.atEnd()) {
        return refuse(fault, {Fault::NoApdu, 0, 0});
    }
    // Written field by field, not copied: the frame lies on the receiving
    // thread's stack beside the datagram's buffer.
    const std::size_t apduLength = reader.remaining();
    // The payload is whatever the reader has not used. In a 20-octet original unicast without
    // addresses, 4 octets of BVLC and 2 of NPDU leave 14, so the APDU starts at data + 6.
    frame.apdu = data + (length - apduLength);
    frame.apduLength = apduLength;
    frame.bvlcFunction = function;
    frame.origin = function == kBvlcForwardedNpdu ? data + kBvlcHeaderLength : nullptr;
    frame.control = control;
    frame.networkMessage = (control & kNpduNetworkMessage) != 0;
    frame.expectingReply = (control & kNpduExpectingReply) != 0;
    frame.routed = hasSource;
    frame.sourceNetwork = static_cast<std::uint16_t>(sourceNetwork);
    frame.sourceAddressLength = sourceAddressLength;
    // SADR ends where the hop count (with DNET) or the payload begins.
    frame.sourceAddress =
        hasSource ? frame.apdu - (hasDestination ? 1 : 0) - sourceAddressLength : nullptr;
    frame.hasDestination = hasDestination;
    return true;
}

bool frameApdu(const std::uint8_t* data, std::size_t length, Frame& frame, DatagramFault& fault)
{
    if (!parseDatagram(data, length, frame, fault)) {
        return false;
    }
    if (frame.networkMessage) {
        // Saved before the reset wipes it, as the fault reports it. After the reset the caller
        // holds no pointers to a payload that is not an APDU.
        const std::uint8_t control = frame.control;
        frame = {};
        return refuse(fault, {Fault::NpduControl, control, 0});
    }
    return true;
}

bool unwrapApdu(const std::uint8_t* data, std::size_t length, Frame& frame)
{
    DatagramFault fault;
    return frameApdu(data, length, frame, fault);
}

bool answersRequest(std::uint8_t pduType)
{
    // The octet may carry flags beside the type; the mask drops them before the comparison.
    switch (pduType & kPduTypeMask) {
    case kSimpleAck:
    case kComplexAck:
    case kErrorPdu:
    case kRejectPdu:
    case kAbortPdu:
        return true;
    default:
        return false;
    }
}

// True if the frame is a router's notice that it rejects or is too busy for `network`. `reason` is
// set only for a rejection; for a busy router it keeps the caller's value, and on false both
// outputs do.
bool routerRefuses(const Frame& frame, std::uint16_t network, std::uint8_t& messageType,
                   std::uint8_t& reason)
{
    if (!frame.networkMessage) {
        return false;
    }
    ByteReader message(frame.apdu, frame.apduLength);
    std::uint8_t type = 0;
    std::uint8_t rejected = 0;
    std::uint32_t named = 0;
    message.readByte(type);
    if (type == kRejectMessageToNetwork) {
        if (!message.readByte(rejected) || !message.readBigEndian(2, named) || named != network) {
            return false;
        }
        messageType = type;
        reason = rejected;
        return true;
    }
    if (type != kRouterBusyToNetwork) {
        return false;
    }
    bool listed = message.atEnd();  // no network: busy for all
    // Two octets per listed network, up to the first match or the end of the list. For network 7
    // and the octets 00 05 00 07, the first round reads 5 and the second finds 7.
    while (!listed && message.readBigEndian(2, named)) {
        listed = named == network;
    }
    if (listed) {
        messageType = type;
    }
    return listed;
}

int answeredInvokeId(const Frame& frame)
{
    // The invoke id is the second octet of the PDU types that answersRequest accepts. -1 cannot be
    // mistaken for an id, since those run from 0 to 255.
    if (frame.networkMessage || frame.apduLength < 2 || !answersRequest(frame.apdu[0])) {
        return -1;
    }
    return frame.apdu[1];
}

// False has two meanings: a faulty datagram, which sets `fault`, or a sound one that does not
// answer this request, which leaves `fault` as it came in. To tell them apart the caller must pass
// a fresh fault each time. `reply` is written only on success.
bool unwrapReply(const std::uint8_t* data, std::size_t length, std::uint8_t invokeId,
                 ReplyApdu& reply, DatagramFault& fault)
{
    Frame frame;
    if (!frameApdu(data, length, frame, fault)) {
        return false;
    }
    if (frame.bvlcFunction == kBvlcOriginalBroadcast) {
        fault = {Fault::Broadcast, 0, 0};
        return false;
    }
    ByteReader body(frame.apdu, frame.apduLength);
    std::uint8_t pduType = 0;
    std::uint8_t id = 0;
    body.readByte(pduType);
    if (!answersRequest(pduType)) {
        // Requests of the peer's own (an I-Am, say) are no reply, but no fault.
        if (pduType >= kFirstReservedPduType) {
            fault = {Fault::PduType, pduType, 0};
        }
        return false;
    }
    if (!body.readByte(id)) {
        fault = truncated(length);
        return false;
    }
    if (id != invokeId) {
        return false;
    }
    reply.pduType = pduType;
    reply.apduLength = frame.apduLength;
    // The reader is handed over past the type and invoke id, so decoding goes on at the third
    // octet, while apduLength counts the whole APDU. It still reads from the caller's buffer.
    reply.body = body;
    return true;
}

bool unwrapReply(const std::uint8_t* data, std::size_t length, std::uint8_t invokeId,
                 ReplyApdu& reply)
{
    DatagramFault fault;
    return unwrapReply(data, length, invokeId, reply, fault);
}

std::vector<std::uint8_t> wrapUnicast(const std::vector<std::uint8_t>& apdu, bool expectingReply)
{
    // The length field counts the whole datagram, headers included: a 17-octet APDU makes 4 + 2 +
    // 17 = 23, written high octet first as 00 17.
    const std::size_t length = kBvlcHeaderLength + 2 + apdu.size();
    if (length > kMaxDatagramLength) {
        throw std::invalid_argument("APDU too long for a BACnet/IP datagram");
    }
    const std::uint8_t header[] = {
        kBvlcType,
        kBvlcOriginalUnicast,
        static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(length),
        kNpduVersion,
        expectingReply ? kNpduExpectingReply : std::uint8_t{0},
    };
    std::vector<std::uint8_t> out(length);
    std::copy(std::begin(header), std::end(header), out.begin());
    std::copy(apdu.begin(), apdu.end(), out.begin() + sizeof header);
    return out;
}

}  // namespace bacnet
